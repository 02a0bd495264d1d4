#pragma once

// CPU time of every thread of this process, for the benchmarks to print beside their timings: on a
// shared machine the wall time says little alone, the work each thread did says more.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::bench {

struct ThreadTime {
    long id = 0;
    std::string name;
    double seconds = 0; // user + system
};

// Every live thread of this process with its CPU time so far (from /proc/self/task).
inline std::vector<ThreadTime> threadTimes() {
    std::vector<ThreadTime> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "tid (name) state …": fields after the closing parenthesis; utime and stime are the 12th
        // and 13th of them.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i) {
            if (i == 12)
                utime = std::stod(field);
            else if (i == 13)
                stime = std::stod(field);
        }
        out.push_back({std::stol(line.substr(0, open)), line.substr(open + 1, close - open - 1),
                       (utime + stime) / tick});
    }
    return out;
}

// One line: "CPU per thread: name 1.23 s, name 0.40 s, …" (threads under 10 ms left out), counted
// from `since` (an earlier threadTimes()) when given.
inline std::string threadTimesLine(const std::vector<ThreadTime>& since = {}) {
    std::string line = "CPU per thread:";
    char part[96];
    bool any = false;
    for (const ThreadTime& t : threadTimes()) {
        double seconds = t.seconds;
        for (const ThreadTime& earlier : since)
            if (earlier.id == t.id)
                seconds -= earlier.seconds;
        if (seconds < 0.01)
            continue;
        std::snprintf(part, sizeof part, "%s %s %.2f s", any ? "," : "", t.name.c_str(), seconds);
        line += part;
        any = true;
    }
    return line;
}

} // namespace kelvo::bench
