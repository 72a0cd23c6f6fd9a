// SPDX-License-Identifier: GPL-3.0-or-later
// Tabs: one window traces many targets at once, a tab each, in rounds until Stop, a second
// apart, each round of bench_fake_tool printing a trace of BENCH_LINES hops; the overview is
// the tab shown, as a user watching them all would have it. The same window with one target,
// for the same time, is the baseline. Each side runs in a fresh child process of this program,
// under its real event loop.
//   bench_tabs [SECONDS [TARGETS]]   (600 and 20 unless told)
// Figures: the GUI thread's CPU time per second, on average and in the worst second; the worst
// stall of the event loop; the resident memory, and how much more each further target costs;
// and every round's lateness: how long after its second (round k of a target is due k - 1
// seconds after its round 1) it began. See bench/README.md.

#include "bench_support.h"
#include "engine/cli/command_line.h"
#include "engine/run/trace_run.h"
#include "window/frame/vantorra.h"
#include "window/start/entry.h"
#include "window/tabs/trace_tabs.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <cstdio>
#include <memory>

namespace {

constexpr int kHops = 15;
constexpr int kHopIntervalUs = 20000; // a round of the tool lasts about 0.3 s
constexpr int kIntervalMs = 1000;

// One target's rounds: when its first began, and its latest round's lateness.
struct Pace {
    long long first_ns = 0;
    double worst_late_ms = 0;
    int rounds = 0;
};

int window_child(int argc, char **argv, int seconds, int targets) {
    QApplication app(argc, argv);
    qputenv("BENCH_MODE", "paced");
    qputenv("BENCH_LINES", QByteArray::number(kHops));
    qputenv("BENCH_INTERVAL_US", QByteArray::number(kHopIntervalUs));
    qunsetenv("BENCH_TIMES");
    FakeToolOnPath tool;
    Vantorra window(QStringLiteral("linux"));
    auto *tabs = new TraceTabs(&window);
    window.round_interval_ms = kIntervalMs;
    // Names off the machine's resolver: the fake tool's responders are looked up by nobody.
    window.name_lookup = [](const QString &) {
        return QString();
    };
    window.ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window.show();
    // The targets as the command line gives them: a tab each with the first's settings,
    // started in turn, the overview shown.
    QStringList arguments{QStringLiteral("vantorra"), QStringLiteral("-c"), QStringLiteral("0")};
    for (int i = 0; i < targets; ++i)
        arguments << QStringLiteral("127.0.0.%1").arg(i + 1);

    std::vector<Pace> paces(static_cast<size_t>(targets));
    StallMeter stall;
    long long started = 0;
    long long started_cpu = 0;
    long long second_cpu = 0;
    double worst_second_ms = 0;
    // The GUI thread's CPU time in each second of the run.
    QTimer seconds_clock;
    QObject::connect(&seconds_clock, &QTimer::timeout, [&] {
        const long long now = thread_cpu_ns();
        worst_second_ms = std::max(worst_second_ms, (now - second_cpu) / 1e6);
        second_cpu = now;
    });
    // With BENCH_SHOW_STALLS set, each stall over 15 ms and when it came, on standard error.
    QTimer probe;
    long long probe_last = 0;
    if (qEnvironmentVariableIsSet("BENCH_SHOW_STALLS")) {
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const long long now = monotonic_ns();
            if (probe_last && now - probe_last > 15000000)
                std::fprintf(stderr, "stall %.1f ms at %.2f s\n", (now - probe_last) / 1e6,
                             (now - started) / 1e9);
            probe_last = now;
        });
        probe.start(1);
    }
    // As the program does before its event loop runs: the tabs made, their starts queued.
    apply_command_line(window, parse_command_line(arguments));
    const QList<Vantorra *> open = tabs->traces();
    for (int i = 0; i < open.size() && i < targets; ++i) {
        QObject::connect(open[i]->trace_run(), &TraceRun::round_started, [&paces, i](int number) {
            Pace &pace = paces[static_cast<size_t>(i)];
            const long long now = monotonic_ns();
            if (number == 1)
                pace.first_ns = now;
            const double due = pace.first_ns + (number - 1) * kIntervalMs * 1e6;
            pace.worst_late_ms = std::max(pace.worst_late_ms, (now - due) / 1e6);
            pace.rounds = number;
        });
    }
    started = monotonic_ns();
    started_cpu = second_cpu = thread_cpu_ns();
    QTimer::singleShot(0, [&] {
        stall.start();
        seconds_clock.start(1000);
    });
    QTimer::singleShot(seconds * 1000, [&] {
        const double wall_s = (monotonic_ns() - started) / 1e9;
        put("stall_ms", stall.stop_ms());
        put("cpu_ms_per_s", (thread_cpu_ns() - started_cpu) / 1e6 / wall_s);
        put("worst_second_cpu_ms", worst_second_ms);
        put("rss_mib", status_kib("VmRSS") / 1024.0);
        double worst_late = 0;
        int fewest = paces.empty() ? 0 : paces.front().rounds;
        for (const Pace &pace : paces) {
            worst_late = std::max(worst_late, pace.worst_late_ms);
            fewest = std::min(fewest, pace.rounds);
        }
        put("worst_late_ms", worst_late);
        put("fewest_rounds", fewest);
        put("tabs", tabs->count());
        window.close();
        app.quit();
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 5 && QByteArray(argv[1]) == "child")
        return window_child(argc, argv, QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    const int seconds = argc >= 2 ? QByteArray(argv[1]).toInt() : 600;
    const int targets = argc >= 3 ? QByteArray(argv[2]).toInt() : 20;
    std::printf("bench_tabs: %s, QPA %s\n", qPrintable(cores_text()), qPrintable(platform_text()));
    std::printf("tabs: %d targets against 1, in rounds until Stop a second apart, %d s each, "
                "a %d-hop trace a round\n",
                targets, seconds, kHops);
    const QString time = QString::number(seconds);
    // The extra argument keeps the child's arguments apart from Qt's own.
    const Figures one = run_child({time, QStringLiteral("1"), QStringLiteral("-")});
    const Figures many = run_child({time, QString::number(targets), QStringLiteral("-")});
    if (one.isEmpty() || many.value("tabs") != targets) {
        std::fprintf(stderr, "a child did not run its tabs\n");
        return 1;
    }
    std::printf("  rounds of the slowest target: %.0f of %d (one target: %.0f)\n",
                many.value("fewest_rounds"), seconds, one.value("fewest_rounds"));
    print_figure("tabs: GUI thread CPU per second, average", "ms", many.value("cpu_ms_per_s"),
                 "one target", one.value("cpu_ms_per_s"));
    print_figure("tabs: GUI thread CPU in the worst second", "ms",
                 many.value("worst_second_cpu_ms"), "one target", one.value("worst_second_cpu_ms"));
    print_figure("tabs: worst event-loop stall", "ms", many.value("stall_ms"), "one target",
                 one.value("stall_ms"));
    print_figure("tabs: resident memory", "MiB", many.value("rss_mib"), "one target",
                 one.value("rss_mib"));
    std::printf("  more per further target: %.2f MiB\n",
                (many.value("rss_mib") - one.value("rss_mib")) / std::max(1, targets - 1));
    print_figure("tabs: latest round start after its second, worst of all targets", "ms",
                 many.value("worst_late_ms"), "one target", one.value("worst_late_ms"));
    return 0;
}
