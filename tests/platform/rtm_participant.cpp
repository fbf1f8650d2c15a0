// A classmate in a process of its own, for the tests that kill it: logs in over the broker named by
// VANTREL_BROKER, joins the channel, prints "ready" and waits to be killed.
// Arguments: user token channel

#include "rtmmember.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    RtmMember member;
    member.login(argv[1], argv[2]);
    for (int i = 0; i < 1000 && !member.has("login"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    member.join(argv[3]);
    for (int i = 0; i < 1000 && !member.has("joined"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!member.has("joined"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
