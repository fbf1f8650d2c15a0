// A classmate in a process of its own, for the tests that kill or freeze it: logs in over the broker
// named by VANTREL_BROKER, joins the channel, prints "ready", then each event as it comes, one a
// line, until it is killed.
// Arguments: user token channel

#include "rtmmember.h"

#include <csignal>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    // A test may freeze this process; were its process group orphaned meanwhile, the kernel would
    // end it with a hang-up.
    std::signal(SIGHUP, SIG_IGN);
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
    for (size_t printed = 0;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        const std::vector<std::string> events = member.events();
        for (; printed < events.size(); ++printed)
            std::printf("%s\n", events[printed].c_str());
        std::fflush(stdout);
    }
}
