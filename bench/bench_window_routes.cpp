// SPDX-License-Identifier: GPL-3.0-or-later
// Window routes: what showing the route costs the window's GUI thread. The real window, under
// its real event loop (exec), runs 10,000 rounds asked (the Rounds box stops at 9,999) back to
// back of bench_fake_tool printing a 30-hop trace whose route changes every 50 rounds among
// three (hops 10 to 20) and whose hop 5 is silent every seventh round. Three sides, in fresh
// child processes, taking turns (off, chart, paths, off, ...):
//   off    the run's route tracker off: no paths, no changes, nothing for the Paths tab or the
//          chart's marks (the baseline: the window as it was before it followed the route);
//   chart  the tracker on, the chart shown with its change marks, the Paths tab behind it;
//   paths  the tracker on, the Paths tab shown, filled at every round.
//   bench_window_routes [ROUNDS [TURNS]]   (10000 rounds, 1 turn unless told)
// Figures: the GUI thread's CPU time per round, and the wall time per round, of each side
// against off's; see bench/README.md.

#include "bench_support.h"
#include "engine/run/trace_run.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"
#include "window/paths/paths_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kHops = 30;
constexpr int kRouteEvery = 50;

int window_child(int argc, char **argv, int rounds, const QByteArray &side) {
    QApplication app(argc, argv);
    QTemporaryDir counter;
    set_route_tool_env(counter, kHops, kRouteEvery);
    FakeToolOnPath tool;
    Vantorra window(QStringLiteral("linux"));
    window.resize(1000, 800);
    window.show();
    window.round_interval_ms = 0;
    window.name_lookup = [](const QString &) { return QString(); };
    window.rounds_spin->setValue(rounds);
    window.max_hops_spin->setValue(kHops + 2);
    window.resolve_check->setChecked(false);
    window.ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window.target_input->setText(QStringLiteral("127.0.0.1"));
    auto *run = window.findChild<TraceRun *>();
    if (!run)
        return 1;
    run->track_routes = side != "off";

    long long started = 0;
    long long started_cpu = 0;
    QObject::connect(window.status_bar, &QStatusBar::messageChanged, [&](const QString &message) {
        if (!window.start_btn->isEnabled())
            return;
        put("round_ms", (monotonic_ns() - started) / 1e6 / rounds);
        put("gui_cpu_round_us", (thread_cpu_ns() - started_cpu) / 1e3 / rounds);
        put("rounds_run", window.report().history.latest_round());
        put("paths", window.paths_view ? window.paths_view->rowCount() : -1);
        put("marks", window.history_chart ? window.history_chart->change_marks().size() : -1);
        put("done", message.contains(QStringLiteral("Completed")) ? 1 : 0);
        app.quit();
    });
    QTimer::singleShot(200, [&] {
        started = monotonic_ns();
        started_cpu = thread_cpu_ns();
        window.start_traceroute();
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("history_tabs"));
        if (tabs && side == "paths")
            tabs->setCurrentWidget(window.paths_view);
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "child")
        return window_child(argc, argv, QByteArray(argv[3]).toInt(), QByteArray(argv[2]));
    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? QByteArray(argv[1]).toInt() : 10000;
    const int turns = argc >= 3 ? QByteArray(argv[2]).toInt() : 1;
    std::printf("bench_window_routes: %s, platform %s\n", qPrintable(cores_text()),
                qPrintable(platform_text()));
    std::printf("window routes: %d rounds asked of a %d-hop trace, back to back, %d turns (off, "
                "chart, paths)\n",
                rounds, kHops, turns);
    const QStringList sides{QStringLiteral("off"), QStringLiteral("chart"),
                            QStringLiteral("paths")};
    QMap<QString, Repeated> runs;
    for (int i = 0; i < turns; ++i) {
        for (const QString &side : sides)
            runs[side].add(run_child({side, QString::number(rounds)}));
    }
    for (const QString &side : sides) {
        if (runs[side].runs() != turns || runs[side].medians().value("done") != 1) {
            std::fprintf(stderr, "the %s side did not complete its rounds\n", qPrintable(side));
            return 1;
        }
    }
    const Figures off = runs[QStringLiteral("off")].medians();
    const Figures chart = runs[QStringLiteral("chart")].medians();
    const Figures paths = runs[QStringLiteral("paths")].medians();
    std::printf("  rounds run: %.0f; paths listed: %.0f (off: %.0f); change marks on the chart: "
                "%.0f (off: %.0f)\n",
                chart.value("rounds_run"), paths.value("paths"), off.value("paths"),
                chart.value("marks"), off.value("marks"));
    for (const QString &side : sides)
        std::printf("  GUI CPU per round, %s: %s us (range over the turns)\n", qPrintable(side),
                    qPrintable(runs[side].range(QStringLiteral("gui_cpu_round_us"), 1)));
    print_figure("window routes: GUI CPU per round, chart / off", "us",
                 chart.value("gui_cpu_round_us"), "off", off.value("gui_cpu_round_us"));
    print_figure("window routes: GUI CPU per round, paths / off", "us",
                 paths.value("gui_cpu_round_us"), "off", off.value("gui_cpu_round_us"));
    print_figure("window routes: time per round, chart / off", "ms", chart.value("round_ms"),
                 "off", off.value("round_ms"));
    print_figure("window routes: time per round, paths / off", "ms", paths.value("round_ms"),
                 "off", off.value("round_ms"));
    return 0;
}
