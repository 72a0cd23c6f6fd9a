// A stand-in trace tool for the benchmarks, installed under the tool's name on PATH.
//   BENCH_MODE=latency  BENCH_LINES hop lines, one every BENCH_INTERVAL_US microseconds, each
//                       carrying the CLOCK_MONOTONIC time it was written (as "t<ns>")
//   BENCH_MODE=flood    BENCH_LINES lines as fast as possible, every other one a hop line

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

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

} // namespace

int main() {
    const std::string mode = std::getenv("BENCH_MODE") ? std::getenv("BENCH_MODE") : "latency";
    const long long lines = env_number("BENCH_LINES", 500);
    if (mode == "flood") {
        std::string out;
        for (long long i = 1; i <= lines; ++i) {
            if (i % 2 == 0)
                out += " " + std::to_string(i) + "  hop-" + std::to_string(i) +
                       ".example (10.0.0.1)  1.234 ms  1.456 ms  1.789 ms\n";
            else
                out += "noise line " + std::to_string(i) + ": nothing to parse here at all\n";
            if (out.size() > 60000) {
                write_all(out);
                out.clear();
            }
        }
        write_all(out);
        return 0;
    }
    const long long interval_us = env_number("BENCH_INTERVAL_US", 4000);
    write_all("traceroute to bench.lab (10.0.0.1), 64 hops max, 60 byte packets\n");
    for (long long i = 1; i <= lines; ++i) {
        write_all(" " + std::to_string(i) + "  t" + std::to_string(monotonic_ns()) +
                  " (10.0.0.1)  1.000 ms  1.000 ms  1.000 ms\n");
        usleep(static_cast<useconds_t>(interval_us));
    }
    return 0;
}
