// SPDX-License-Identifier: GPL-3.0-or-later
// Per-line cost of the round statistics, and their memory over a long series of rounds.
//
// Feeds 10,000 rounds of a 10-hop trace (a lossy hop, a hop with two responders taking turns,
// a continuation line, a silent hop, a hop missing every fifth round) line by line. The
// baseline is the same loop building the same HopDetail values without the statistics: what a
// line costs before it reaches them. Every figure is the best of three runs.

#include "bench_support.h"
#include "engine/figures/hop_statistics.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 10000;
constexpr int kHops = 10;
constexpr int kRuns = 3;

// A steady stream of plausible times, the same in every run.
class Times {
public:
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return 1.0 + double(state >> 40) / double(1ULL << 24) * 20.0;
    }

private:
    unsigned long long state = 42;
};

Probe answer(const char *address, double ms) {
    const QString a = QString::fromLatin1(address);
    return {a, a, ms, {}};
}

// The lines of one round, each handed to `take` as (hop line or continuation, detail).
template <class Take> void one_round(int round, Times &times, Take &&take) {
    static const char *const addresses[kHops + 1] = {
        "",          "10.77.1.1", "10.77.2.2", "10.77.3.3", "10.77.4.4",  "10.77.5.5",
        "10.77.6.6", "10.77.7.7", "10.77.8.8", "10.77.9.9", "10.77.10.10"};
    for (int number = 1; number <= kHops; ++number) {
        if (number == 7 && round % 5 == 0)
            continue; // the line never came this round
        HopDetail line;
        line.record.hop = number;
        const char *address = addresses[number];
        if (number == 6 && round % 2)
            address = "10.77.66.6"; // the other router of a load-balanced pair
        if (number == 8) {
            line.probes = {Probe{}, Probe{}, Probe{}};
        } else if (number == 4) {
            line.probes = {Probe{}, answer(address, times.next()), answer(address, times.next())};
        } else if (number == 5) {
            line.probes = {answer(address, times.next())};
            take(false, line);
            HopDetail more;
            more.probes = {answer("10.77.55.5", times.next()), answer("10.77.55.5", times.next())};
            take(true, more);
            continue;
        } else {
            line.probes = {answer(address, times.next()), answer(address, times.next()),
                           answer(address, times.next())};
        }
        take(false, line);
    }
}

struct Run {
    long long ns = 0;
    long long lines = 0;
    long long rss_round_100 = -1;
    long long rss_round_last = -1;
};

// Builds every line; with `stats`, feeds them too, and with `rows` makes the row's texts after
// each line as the window would.
Run run(RoundStatistics *stats, bool rows) {
    Times times;
    Run result;
    volatile double sink = 0;
    const long long start = monotonic_ns();
    for (int round = 1; round <= kRounds; ++round) {
        if (stats)
            stats->begin_round();
        one_round(round, times, [&](bool continuation, const HopDetail &line) {
            ++result.lines;
            if (!stats) {
                sink = sink + double(line.probes.size());
                return;
            }
            if (continuation)
                stats->add_continuation(line.probes);
            else
                stats->add_hop(line);
            if (rows) {
                const HopStats *hop = stats->hop(line.record.hop);
                if (hop) {
                    const HopRowTexts texts = hop_row_texts(*hop);
                    sink = sink + double(texts.avg.size() + responders_tooltip(*hop).size());
                }
            }
        });
        if (stats)
            stats->end_round();
        if (round == 100)
            result.rss_round_100 = status_kib("VmRSS");
    }
    result.ns = monotonic_ns() - start;
    result.rss_round_last = status_kib("VmRSS");
    return result;
}

} // namespace

int main() {
    Run baseline, fed, with_rows;
    baseline.ns = fed.ns = with_rows.ns = -1;
    for (int i = 0; i < kRuns; ++i) {
        const Run b = run(nullptr, false);
        RoundStatistics stats;
        const Run f = run(&stats, false);
        RoundStatistics stats_rows;
        const Run r = run(&stats_rows, true);
        if (baseline.ns < 0 || b.ns < baseline.ns)
            baseline = b;
        if (fed.ns < 0 || f.ns < fed.ns)
            fed = f;
        if (with_rows.ns < 0 || r.ns < with_rows.ns)
            with_rows = r;
        if (i == 0) {
            std::printf("rounds %d, hops %d, lines %lld per run\n", kRounds, kHops, f.lines);
            std::printf("resident memory with statistics: after round 100 %lld KiB, after round "
                        "%d %lld KiB (difference %lld KiB)\n",
                        f.rss_round_100, kRounds, f.rss_round_last,
                        f.rss_round_last - f.rss_round_100);
            std::printf("statistics: %lld hops kept\n", (long long)stats.hops().size());
        }
    }
    const double per_line = double(baseline.ns) / double(baseline.lines);
    const double stats_line = double(fed.ns - baseline.ns) / double(fed.lines);
    const double rows_line = double(with_rows.ns - fed.ns) / double(with_rows.lines);
    std::printf("baseline (building the HopDetail of a line): %.1f ns per line\n", per_line);
    std::printf("statistics update: %.1f ns per line, %.2f x baseline\n", stats_line,
                stats_line / per_line);
    std::printf("row texts and tooltip of the line's hop: %.1f ns per line, %.2f x baseline\n",
                rows_line, rows_line / per_line);
    return 0;
}
