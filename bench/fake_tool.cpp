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
// With BENCH_ROUTE_FILE set (paced), the hops before the last are routers 10.R.0.N (N the hop)
// instead of the loopback address, the last the loopback address: R is which of three routes
// this run takes, changing every BENCH_ROUTE_EVERY runs (counted in that file) at hops 10 to
// 20, and hop 5 is silent in every seventh run.
// With BENCH_TIMES set (paced and early), the CLOCK_MONOTONIC time at which each hop line's
// first byte was written goes to that file, one number of nanoseconds per line, hop 1 first.
// The file is complete before the tool's output ends. BENCH_ADDRESSES=distinct gives each hop
// an address of its own rather than the loopback address.

#include <algorithm>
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

// A hop's address: the loopback address, so that the destination is reached whichever hop is
// last; with BENCH_ADDRESSES=distinct, an address of its own, spread over the public IPv4
// space (for the look-ups of each responder's owner).
std::string hop_address(long long hop) {
    static const bool distinct = [] {
        const char *value = std::getenv("BENCH_ADDRESSES");
        return value && std::strcmp(value, "distinct") == 0;
    }();
    if (!distinct)
        return "127.0.0.1";
    // A multiplier coprime to 2^32 visits every address once; the first octet is kept public.
    const unsigned long long a =
        (static_cast<unsigned long long>(hop) * 2654435761ULL) & 0xffffffffULL;
    const unsigned first = 1 + static_cast<unsigned>((a >> 24) % 222);
    return std::to_string(first) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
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
    const std::string address = hop_address(hop);
    return " " + std::to_string(hop) + "  " + address + " (" + address +
           ")  1.234 ms  1.456 ms  1.789 ms";
}

// The number of this run, from 0, counted in the file at `path`.
long long next_run(const char *path) {
    long long n = 0;
    if (FILE *file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%lld", &n) != 1)
            n = 0;
        std::fclose(file);
    }
    if (FILE *file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld\n", n + 1);
        std::fclose(file);
    }
    return n;
}

// Hop `hop` of `lines` on route `route`, silent when `silent`.
std::string routed_line(long long hop, long long lines, long long route, bool silent) {
    if (silent)
        return " " + std::to_string(hop) + "  *";
    if (hop == lines)
        return hop_line(hop);
    const std::string address = "10." + std::to_string(hop >= 10 && hop <= 20 ? route : 0) +
                                ".0." + std::to_string(hop);
    return " " + std::to_string(hop) + "  " + address + " (" + address + ")  1.234 ms";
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
    const char *route_file = std::getenv("BENCH_ROUTE_FILE");
    const long long run = route_file ? next_run(route_file) : 0;
    const long long route = run / std::max(1LL, env_number("BENCH_ROUTE_EVERY", 50)) % 3;
    for (long long i = 1; i <= lines; ++i) {
        times.push_back(monotonic_ns());
        write_all((route_file ? routed_line(i, lines, route, i == 5 && run % 7 == 6)
                              : hop_line(i)) +
                  "\n");
        usleep(static_cast<useconds_t>(interval_us));
    }
    save_times(times);
    return 0;
}
