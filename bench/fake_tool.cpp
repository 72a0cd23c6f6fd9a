// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in trace tool for the benchmarks, run as the tool by the window (on PATH under the
// tool's name) and directly by the bare reader. It ignores its arguments but one: asked
// `--version` (as the window's worker asks which tool it runs), it answers as the Linux tool
// and writes nothing else. Every mode writes a header line and then BENCH_LINES hop lines
// numbered 1, 2, 3, ...
//   BENCH_MODE=paced   one hop line every BENCH_INTERVAL_US microseconds
//   BENCH_MODE=flood   the hop lines as fast as the pipe takes them, in 64 KiB writes
//   BENCH_MODE=early   each hop line written without its line end, which follows
//                      BENCH_PAUSE_MS later (a real tool does this while it waits for the
//                      next hop's probes)
// With BENCH_TIMES set (paced and early), the CLOCK_MONOTONIC time at which each hop line's
// first byte was written goes to that file, one number of nanoseconds per line, hop 1 first.
// The file is complete before the tool's output ends.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

long long env_number(const char *name, long long fallback) {
    const char *value = std::getenv(name);
    return value ? std::atoll(value) : fallback;
}

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void write_all(const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0)
            std::exit(1);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// A hop line as the Unix tool prints it, address and name both the loopback address, so
// that the destination is reached whichever hop is last. With BENCH_ROUTE=distinct, as a
// round of a real path prints it: a router of its own at each hop (10.0.HOP.1), one probe of a
// time that varies from run to run, and the loopback address, the destination, at the last.
std::string hop_line(long long hop) {
    const char *route = std::getenv("BENCH_ROUTE");
    if (route && std::strcmp(route, "distinct") == 0) {
        static const long long last = std::getenv("BENCH_LINES") ? std::atoll(std::getenv("BENCH_LINES")) : 500;
        static unsigned seed = static_cast<unsigned>(getpid());
        seed = seed * 1103515245u + 12345u;
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f", 0.4 * static_cast<double>(hop) + (seed >> 16) % 1000 / 1000.0);
        const std::string address =
            hop >= last ? std::string("127.0.0.1") : "10.0." + std::to_string(hop) + ".1";
        return " " + std::to_string(hop) + "  " + address + " (" + address + ")  " + ms + " ms";
    }
    return " " + std::to_string(hop) + "  127.0.0.1 (127.0.0.1)  1.234 ms  1.456 ms  1.789 ms";
}

void save_times(const std::vector<long long> &times) {
    const char *path = std::getenv("BENCH_TIMES");
    if (!path)
        return;
    FILE *file = std::fopen(path, "w");
    if (!file)
        std::exit(1);
    for (const long long t : times)
        std::fprintf(file, "%lld\n", t);
    std::fclose(file);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        write_all("Modern traceroute for Linux, version 2.1.2\n");
        return 0;
    }
    const std::string mode = std::getenv("BENCH_MODE") ? std::getenv("BENCH_MODE") : "paced";
    const long long lines = env_number("BENCH_LINES", 500);
    write_all("traceroute to 127.0.0.1 (127.0.0.1), 64 hops max, 60 byte packets\n");

    if (mode == "flood") {
        std::string out;
        for (long long i = 1; i <= lines; ++i) {
            out += hop_line(i) + "\n";
            if (out.size() >= 65536) {
                write_all(out);
                out.clear();
            }
        }
        write_all(out);
        return 0;
    }

    std::vector<long long> times;
    times.reserve(static_cast<size_t>(lines));
    if (mode == "early") {
        const long long pause_ms = env_number("BENCH_PAUSE_MS", 2000);
        for (long long i = 1; i <= lines; ++i) {
            times.push_back(monotonic_ns());
            write_all(hop_line(i));
            usleep(static_cast<useconds_t>(pause_ms * 1000));
            write_all("\n");
        }
        save_times(times);
        return 0;
    }

    const long long interval_us = env_number("BENCH_INTERVAL_US", 4000);
    for (long long i = 1; i <= lines; ++i) {
        times.push_back(monotonic_ns());
        write_all(hop_line(i) + "\n");
        usleep(static_cast<useconds_t>(interval_us));
    }
    save_times(times);
    return 0;
}
