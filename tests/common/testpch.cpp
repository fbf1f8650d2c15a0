// Makes the precompiled header that the client's tests share (see vantrel_test_pch).
int main()
{
    return 0;
}
