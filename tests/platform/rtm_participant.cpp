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
    // Each step waits for the one before it however long the machine takes: the test that started
    // this process bounds the wait and kills it.
    RtmMember member;
    member.login(argv[1], argv[2]);
    while (!member.has("login"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    member.join(argv[3]);
    while (!member.has("joined"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
