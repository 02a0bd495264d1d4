#pragma once

// What the speed benchmarks print beside their timings, and how they make their big model files.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace kelvo::bench {

// Largest resident memory of this process so far, in MiB.
inline double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Resident memory of this process now, in MiB.
inline double currentRssMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Processor time of the whole process (all threads), user and system.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The machine's one-minute load average (other work competing for the cores), or -1 when unknown.
inline double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// Makes `path` with `write` unless it exists. The writing runs in a child process, so the memory it
// takes does not count towards this process's peak, and goes to a ".partial" file renamed at the end,
// so an interrupted run never leaves a truncated file that a later run would take as complete.
inline bool writeFileInChild(const std::string& path, const std::function<void(const std::string&)>& write) {
    if (std::filesystem::exists(path))
        return true;
    std::printf("writing %s …\n", path.c_str());
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        try {
            const std::string partial = path + ".partial";
            write(partial);
            std::filesystem::rename(partial, path);
            _exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), e.what());
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kelvo::bench
