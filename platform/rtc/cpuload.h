#pragma once

// The processor load of this program and of the whole machine since the previous sample, in
// percent, from /proc/stat and /proc/self/stat. The first sample covers the time since the machine
// (or the program) started.

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace rtcsdk {

class CpuLoad
{
public:
    void sample(double &appPercent, double &totalPercent)
    {
        unsigned long long busy = 0, all = 0;
        {
            std::ifstream stat("/proc/stat");
            std::string cpu;
            unsigned long long v[8] = {};
            stat >> cpu >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> v[7];
            for (unsigned long long x : v)
                all += x;
            busy = all - v[3] - v[4]; // idle and iowait
        }
        unsigned long long self = 0;
        {
            std::ifstream stat("/proc/self/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // Fields after the command name (which may hold blanks) start past the last ')'.
            size_t close = text.rfind(')');
            if (close != std::string::npos) {
                std::istringstream rest(text.substr(close + 2));
                std::string field;
                unsigned long long utime = 0, stime = 0;
                for (int i = 3; i <= 15 && rest >> field; ++i) {
                    if (i == 14)
                        utime = std::stoull(field);
                    else if (i == 15)
                        stime = std::stoull(field);
                }
                self = utime + stime;
            }
        }
        const unsigned long long dAll = all - m_all, dBusy = busy - m_busy, dSelf = self - m_self;
        m_all = all;
        m_busy = busy;
        m_self = self;
        totalPercent = dAll ? 100.0 * double(dBusy) / double(dAll) : 0;
        // /proc/stat sums every processor; the program's share is of the whole machine too.
        appPercent = dAll ? 100.0 * double(dSelf) / double(dAll) : 0;
        if (appPercent > totalPercent)
            appPercent = totalPercent;
    }

private:
    unsigned long long m_all = 0, m_busy = 0, m_self = 0;
};

} // namespace rtcsdk
