// SPDX-License-Identifier: GPL-3.0-or-later
// Routes: what following the route costs the GUI thread. A TraceRun, under its real event loop
// (exec), runs 10,000 rounds back to back (no pacing) of bench_fake_tool printing a 30-hop
// trace whose route changes every 50 rounds among three (hops 10 to 20) and whose hop 5 is
// silent every seventh round: the paths, the changes and their pane lines come as in a series
// that sees them. The baseline is the same run with the route tracker off (track_routes), as the
// run was before it. The two sides take turns in fresh child processes (off, on, off, on, ...).
//   bench_routes [ROUNDS [PAIRS]]   (10000 rounds, 2 pairs unless told)
// Figures: the GUI thread's CPU time per round, on / off (the median of the pairs) and the
// difference in microseconds; the wall time per round; the paths and changes found; and the
// tracker's own cost per round, fed the same rounds outside the run; see bench/README.md.

#include "bench_support.h"
#include "engine/reading/route_tracker.h"
#include "engine/run/trace_run.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kHops = 30;
constexpr int kRouteEvery = 50;

int run_child_side(int argc, char **argv, int rounds, bool tracked) {
    QCoreApplication app(argc, argv);
    QTemporaryDir counter;
    set_route_tool_env(counter, kHops, kRouteEvery);
    FakeToolOnPath tool;
    TraceRun run;
    run.track_routes = tracked;
    run.name_lookup = [](const QString &) { return QString(); };
    TraceSettings settings;
    settings.target = QStringLiteral("127.0.0.1");
    settings.ip_version = QStringLiteral("IPv4");
    settings.rounds = rounds;
    settings.interval_ms = 0;
    settings.resolve = false;
    settings.max_hops = kHops + 2;
    settings.platform = QStringLiteral("linux");
    long long started = 0;
    long long started_cpu = 0;
    int paragraphs = 0;
    QObject::connect(&run, &TraceRun::paragraph, [&paragraphs] { ++paragraphs; });
    QObject::connect(&run, &TraceRun::finished, [&](bool success, const QString &) {
        put("round_ms", (monotonic_ns() - started) / 1e6 / rounds);
        put("gui_cpu_round_us", (thread_cpu_ns() - started_cpu) / 1e3 / rounds);
        put("rounds_run", run.round_history().latest_round());
        put("hops", run.report().statistics.size());
        put("paths", run.routes().paths().size());
        put("changes", run.routes().changes().size());
        put("alternations", run.routes().alternations().size());
        put("paragraphs", paragraphs);
        put("done", success ? 1 : 0);
        app.quit();
    });
    QTimer::singleShot(200, [&] {
        started = monotonic_ns();
        started_cpu = thread_cpu_ns();
        if (!run.start(settings))
            app.exit(1);
    });
    return app.exec();
}

// The tracker alone, fed `rounds` rounds like those of the fake tool: its CPU time per round.
double tracker_alone_us(int rounds) {
    QList<RouteRound> fed;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < rounds; ++n) {
        RouteRound round{n + 1, start.addMSecs(n), {}, 1.234};
        const int route = n / kRouteEvery % 3;
        for (int hop = 1; hop <= kHops; ++hop) {
            round.responders << (hop == 5 && n % 7 == 6 ? QString()
                                 : hop == kHops
                                     ? QStringLiteral("127.0.0.1")
                                     : QStringLiteral("10.%1.0.%2")
                                           .arg(hop >= 10 && hop <= 20 ? route : 0)
                                           .arg(hop));
        }
        fed.append(round);
    }
    RouteTracker tracker;
    const long long begun = thread_cpu_ns();
    for (const RouteRound &round : fed)
        tracker.add_round(round);
    return (thread_cpu_ns() - begun) / 1e3 / rounds;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "child")
        return run_child_side(argc, argv, QByteArray(argv[3]).toInt(), QByteArray(argv[2]) == "on");
    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? QByteArray(argv[1]).toInt() : 10000;
    const int pairs = argc >= 3 ? QByteArray(argv[2]).toInt() : 2;
    std::printf("bench_routes: %s\n", qPrintable(cores_text()));
    std::printf("routes: %d rounds of a %d-hop trace, back to back, %d pairs (off, on)\n", rounds,
                kHops, pairs);
    Repeated off;
    Repeated on;
    for (int i = 0; i < pairs; ++i) {
        off.add(run_child({QStringLiteral("off"), QString::number(rounds)}));
        on.add(run_child({QStringLiteral("on"), QString::number(rounds)}));
    }
    const Figures a = on.medians();
    const Figures b = off.medians();
    if (on.runs() != pairs || off.runs() != pairs || a.value("done") != 1 || b.value("done") != 1) {
        std::fprintf(stderr, "a side did not complete its rounds\n");
        return 1;
    }
    std::printf("  rounds run: %.0f, hops: %.0f; tracked: %.0f paths, %.0f changes, %.0f "
                "alternations, %.0f pane paragraphs (untracked: %.0f)\n",
                a.value("rounds_run"), a.value("hops"), a.value("paths"), a.value("changes"),
                a.value("alternations"), a.value("paragraphs"), b.value("paragraphs"));
    std::printf("  GUI CPU per round, on: %s us, off: %s us (ranges over the pairs)\n",
                qPrintable(on.range(QStringLiteral("gui_cpu_round_us"), 1)),
                qPrintable(off.range(QStringLiteral("gui_cpu_round_us"), 1)));
    print_figure("routes: GUI thread CPU per round, tracker on / off", "us",
                 a.value("gui_cpu_round_us"), "off", b.value("gui_cpu_round_us"));
    std::printf("  difference: %.1f us a round\n",
                a.value("gui_cpu_round_us") - b.value("gui_cpu_round_us"));
    print_figure("routes: time per round, tracker on / off", "ms", a.value("round_ms"), "off",
                 b.value("round_ms"));
    const double alone = tracker_alone_us(rounds);
    print_figure("routes: the tracker alone per round / the run's GUI CPU per round (off)", "us",
                 alone, "off", b.value("gui_cpu_round_us"));
    return 0;
}
