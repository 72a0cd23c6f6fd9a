// SPDX-License-Identifier: GPL-3.0-or-later
// Rounds: the real window, under its real event loop (exec), runs 10,000 rounds back to back
// (no pacing) of bench_fake_tool printing a 30-hop trace, against a bare reader that runs the
// same fake tool 10,000 times from a QProcess in the GUI thread. Each side runs in a fresh
// child process of this program. The window runs twice: with the history column and the chart
// shown, as a user sees them, and with both hidden.
//   bench_rounds [ROUNDS]   (10000 unless told)
// Figures: resident memory after the last round against after round 100, the worst GUI
// stall and the time per round against the bare reader's, and the GUI thread's CPU time per
// round with the history shown against without it; see bench/README.md.

#include "bench_support.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>

namespace {

constexpr int kHops = 30;
constexpr int kEarlyRound = 100;
// By then the pane holds all the lines it keeps.
constexpr int kFullRound = 1000;

void set_tool_env() {
    qputenv("BENCH_MODE", "paced");
    qputenv("BENCH_LINES", QByteArray::number(kHops));
    qputenv("BENCH_INTERVAL_US", "0");
    qunsetenv("BENCH_TIMES");
}

double mib(long long kib) {
    return kib / 1024.0;
}

// The window: rounds one after the other; the status bar names each round's end. Without
// `history`, the history column and the chart are hidden as the trace starts.
int window_child(int argc, char **argv, int rounds, bool history) {
    QApplication app(argc, argv);
    set_tool_env();
    FakeToolOnPath tool;
    Vantorra window(QStringLiteral("linux"));
    window.show();
    window.round_interval_ms = 0;
    // Names off the machine's resolver: the fake tool's responder is looked up by nobody.
    window.name_lookup = [](const QString &) {
        return QString();
    };
    window.rounds_spin->setValue(rounds);
    window.ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window.target_input->setText(QStringLiteral("127.0.0.1"));

    StallMeter stall;
    long long started = 0;
    long long started_cpu = 0;
    double early_kib = 0;
    double full_kib = 0;
    // The resident size as round 101 (1001) begins, that is after round 100 (1000), read from
    // the progress text ("Round k of N") at each change of the round.
    QTimer rounds_seen;
    QObject::connect(&rounds_seen, &QTimer::timeout, [&] {
        const int round = window.progress_bar->text().section(QLatin1Char(' '), 1, 1).toInt();
        if (round > kEarlyRound && early_kib == 0)
            early_kib = status_kib("VmRSS");
        if (round > kFullRound && full_kib == 0)
            full_kib = status_kib("VmRSS");
    });
    rounds_seen.start(5);
    QObject::connect(window.status_bar, &QStatusBar::messageChanged, [&](const QString &message) {
        if (window.start_btn->isEnabled()) {
            const double total_ms = (monotonic_ns() - started) / 1e6;
            put("stall_ms", stall.stop_ms());
            put("early_mib", mib(static_cast<long long>(early_kib)));
            put("full_mib", mib(static_cast<long long>(full_kib)));
            put("last_mib", mib(status_kib("VmRSS")));
            put("round_ms", total_ms / rounds);
            put("gui_cpu_round_ms", (thread_cpu_ns() - started_cpu) / 1e6 / rounds);
            put("chart_points",
                window.history_chart ? window.history_chart->chart().points.size() : -1);
            // The rounds counted: the Rounds box stops at 9,999.
            put("rounds_run", window.report().history.latest_round());
            put("pane_blocks", window.raw_output->document()->blockCount());
            put("done", message.contains(QStringLiteral("Completed")) ? 1 : 0);
            app.quit();
        }
    });
    QTimer::singleShot(200, [&] {
        started = monotonic_ns();
        started_cpu = thread_cpu_ns();
        stall.start();
        window.start_traceroute();
        if (!history && window.history_chart) {
            window.results_table->setColumnHidden(Vantorra::HistoryColumn, true);
            window.history_chart->parentWidget()->hide();
        }
    });
    return app.exec();
}

// The bare reader: the same tool, run and read to its end, then run again.
int bare_child(int argc, char **argv, int rounds) {
    QApplication app(argc, argv);
    set_tool_env();
    QProcess process;
    int done = 0;
    long long lines = 0;
    StallMeter stall;
    long long started = 0;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        while (process.canReadLine()) {
            process.readLine();
            ++lines;
        }
    });
    QObject::connect(&process, &QProcess::finished, [&] {
        process.readAll();
        if (++done < rounds) {
            process.start(fake_tool_path(), {});
            return;
        }
        put("stall_ms", stall.stop_ms());
        put("round_ms", (monotonic_ns() - started) / 1e6 / rounds);
        put("lines", static_cast<double>(lines));
        app.quit();
    });
    QTimer::singleShot(200, [&] {
        started = monotonic_ns();
        stall.start();
        process.start(fake_tool_path(), {});
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "child") {
        const int rounds = QByteArray(argv[3]).toInt();
        const QByteArray side(argv[2]);
        if (side == "bare")
            return bare_child(argc, argv, rounds);
        return window_child(argc, argv, rounds, side == "window");
    }
    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? QByteArray(argv[1]).toInt() : 10000;
    std::printf("bench_rounds: %s, QPA %s\n", qPrintable(cores_text()),
                qPrintable(platform_text()));
    std::printf("rounds: %d rounds of a %d-hop trace, back to back\n", rounds, kHops);
    const Figures bare = run_child({QStringLiteral("bare"), QString::number(rounds)});
    const Figures window = run_child({QStringLiteral("window"), QString::number(rounds)});
    const Figures plain = run_child({QStringLiteral("plain"), QString::number(rounds)});
    if (window.value("done") != 1 || plain.value("done") != 1) {
        std::fprintf(stderr, "the window did not complete its rounds\n");
        return 1;
    }
    std::printf("  rounds run: %.0f (the Rounds box goes up to 9999)\n",
                window.value("rounds_run"));
    std::printf("  pane blocks at the end: %.0f\n", window.value("pane_blocks"));
    print_figure("rounds: resident after the last round / round 100", "MiB",
                 window.value("last_mib"), "round 100", window.value("early_mib"));
    std::printf("  difference: %.1f MiB\n", window.value("last_mib") - window.value("early_mib"));
    if (window.value("full_mib") > 0) {
        print_figure("rounds: resident after the last round / round 1000 (pane full)", "MiB",
                     window.value("last_mib"), "round 1000", window.value("full_mib"));
        std::printf("  difference: %.1f MiB\n",
                    window.value("last_mib") - window.value("full_mib"));
    }
    print_figure("rounds: worst GUI stall / bare reader", "ms", window.value("stall_ms"), "bare",
                 bare.value("stall_ms"));
    print_figure("rounds: time per round / bare reader", "ms", window.value("round_ms"), "bare",
                 bare.value("round_ms"));
    std::printf("  the chart's points at the end: %.0f\n", window.value("chart_points"));
    print_figure("rounds: GUI thread CPU per round, history shown / hidden", "ms",
                 window.value("gui_cpu_round_ms"), "hidden", plain.value("gui_cpu_round_ms"));
    print_figure("rounds: worst GUI stall, history shown / hidden", "ms", window.value("stall_ms"),
                 "hidden", plain.value("stall_ms"));
    print_figure("rounds: time per round, history shown / hidden", "ms", window.value("round_ms"),
                 "hidden", plain.value("round_ms"));
    print_figure("rounds: resident after the last round, history shown / hidden", "MiB",
                 window.value("last_mib"), "hidden", plain.value("last_mib"));
    return 0;
}
