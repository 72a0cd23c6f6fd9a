// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming benchmarks: the real window, under its real event loop (exec), fed by
// bench_fake_tool as the trace tool, against a bare QProcess reader of the same fake tool in
// the same run. Each measurement runs in a fresh child process of this program.
//   bench_streaming [all|latency|flood|rows|early] [RUNS]   (all, 3 unless told)
// Latency, flood and rows run RUNS pairs of children, bare reader and window in turn; each
// figure is the median over the runs, and the window's range over them is printed beside it.
// Figures are printed as ratios against the bare reader; see bench/README.md.

#include "bench_support.h"
#include "engine/owners/location_database.h"
#include "engine/tools/traceroute_worker.h"
#include "window/frame/vantorra.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kPacedLines = 500;
constexpr int kPacedIntervalUs = 4000;
constexpr int kFloodLines = 100000;
constexpr int kRowsLines = 150000;
constexpr int kRowsNear = 25000;
constexpr int kEarlyLines = 5;
constexpr int kEarlyPauseMs = 2000;
constexpr int kSettleMs = 500;

void set_tool_env(const QString &mode, int lines, int pace, const QString &times) {
    qputenv("BENCH_MODE", mode.toLatin1());
    qputenv("BENCH_LINES", QByteArray::number(lines));
    qputenv("BENCH_INTERVAL_US", QByteArray::number(pace));
    qputenv("BENCH_PAUSE_MS", QByteArray::number(pace));
    qputenv("BENCH_TIMES", times.toLocal8Bit());
}

// Points in a stream of rows (or lines) at which the GUI thread's CPU time and the wall time
// are noted: row 1, row kRowsNear, and the last kRowsNear rows of kRowsLines.
struct RowMarks {
    std::vector<int> at{1, kRowsNear, kRowsLines - kRowsNear, kRowsLines};
    std::vector<long long> cpu, wall;
    void reached(int count) {
        while (cpu.size() < at.size() && count >= at[cpu.size()]) {
            cpu.push_back(thread_cpu_ns());
            wall.push_back(monotonic_ns());
        }
    }
    void put_figures() const {
        if (cpu.size() < at.size())
            return;
        const double near_rows = at[1] - at[0], far_rows = at[3] - at[2];
        put("cpu_near_us", (cpu[1] - cpu[0]) / 1e3 / near_rows);
        put("cpu_far_us", (cpu[3] - cpu[2]) / 1e3 / far_rows);
        put("wall_near_us", (wall[1] - wall[0]) / 1e3 / near_rows);
        put("wall_far_us", (wall[3] - wall[2]) / 1e3 / far_rows);
    }
};

// Write-to-arrival latencies of the hops whose write times the fake tool saved.
void put_latency(const std::vector<long long> &arrivals, const QString &times_path) {
    const std::vector<long long> written = read_times(times_path);
    std::vector<double> ms;
    for (size_t i = 0; i < written.size() && i < arrivals.size(); ++i)
        ms.push_back((arrivals[i] - written[i]) / 1e6);
    put("hops", static_cast<double>(ms.size()));
    put("median_ms", median(ms));
    put("p99_ms", percentile(ms, 0.99));
    put("max_ms", percentile(ms, 1.0));
}

// The window, started on the fake tool from its idle state, until its verdict: the status bar's
// "✓ "/"✗ " message or the start button enabled again.
class WindowRun : public QObject {
public:
    WindowRun(const QString &mode, int lines, int pace)
        : mode(mode), lines(lines), window(QStringLiteral("linux")) {
        set_tool_env(mode, lines, pace, times_path());
        window.show();
        QObject::connect(window.results_table->model(), &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex &, int, int last) { on_rows(last + 1); });
        QObject::connect(window.status_bar, &QStatusBar::messageChanged,
                         [this](const QString &message) {
                             if (message.startsWith(QStringLiteral("\u2713 ")) ||
                                 message.startsWith(QStringLiteral("\u2717 ")))
                                 on_verdict();
                         });
        window.start_btn->installEventFilter(this);
        QTimer::singleShot(kSettleMs, [this] { start(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::EnabledChange && window.start_btn->isEnabled())
            on_verdict();
        return QObject::eventFilter(watched, event);
    }

private:
    QString times_path() const { return QDir(dir.path()).filePath(QStringLiteral("times")); }

    void start() {
        rss_before = status_kib("VmRSS");
        window.ip_version_combo->setCurrentIndex(
            window.ip_version_combo->findText(QStringLiteral("IPv4")));
        window.target_input->setText(QStringLiteral("127.0.0.1"));
        arrivals.reserve(static_cast<size_t>(lines));
        started = true;
        started_cpu_ns = thread_cpu_ns();
        started_ns = monotonic_ns();
        // Its 1 ms timer would keep the GUI thread awake: only the flood reports stalls.
        if (mode == QLatin1String("flood"))
            stalls.start();
        window.start_traceroute();
    }

    void on_rows(int count) {
        const long long now = monotonic_ns();
        while (static_cast<int>(arrivals.size()) < count)
            arrivals.push_back(now);
        marks.reached(count);
    }

    void on_verdict() {
        if (!started || done)
            return;
        done = true;
        const double verdict_ms = (monotonic_ns() - started_ns) / 1e6;
        const double stall_ms = stalls.stop_ms();
        put("rows", window.results_table->rowCount());
        if (mode == QLatin1String("flood")) {
            put("verdict_ms", verdict_ms);
            put("gui_cpu_ms", (thread_cpu_ns() - started_cpu_ns) / 1e6);
            put("stall_ms", stall_ms);
            put("rss_before_mib", rss_before / 1024.0);
            put("rss_verdict_mib", status_kib("VmRSS") / 1024.0);
            // Clear from the event loop, as a click would, and let the loop settle.
            QTimer::singleShot(0, [this] {
                window.clear_results();
                QTimer::singleShot(kSettleMs, [] {
                    // The peak of the whole run: the pane takes its text after the verdict.
                    put("hwm_mib", status_kib("VmHWM") / 1024.0);
                    put("rss_cleared_mib", status_kib("VmRSS") / 1024.0);
                    QCoreApplication::quit();
                });
            });
            return;
        }
        if (mode == QLatin1String("rows"))
            marks.put_figures();
        else
            put_latency(arrivals, times_path());
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }

    const QString mode;
    const int lines;
    QTemporaryDir dir;
    FakeToolOnPath tool;
    Vantorra window;
    StallMeter stalls;
    RowMarks marks;
    std::vector<long long> arrivals;
    long long rss_before = 0, started_ns = 0, started_cpu_ns = 0;
    bool started = false, done = false;
};

// The baseline: a bare QProcess reader of the same fake tool in the GUI thread, splitting its
// output into lines and noting when each line's first bytes arrived. Its verdict is the
// process's end.
class BareRun {
public:
    BareRun(const QString &mode, int lines, int pace) : mode(mode) {
        set_tool_env(mode, lines, pace, times_path());
        QObject::connect(&process, &QProcess::readyRead, [this] { on_ready_read(); });
        QObject::connect(&process, &QProcess::finished, [this] { on_finished(); });
        QTimer::singleShot(kSettleMs, [this, lines] {
            rss_before = status_kib("VmRSS");
            line_starts.reserve(static_cast<size_t>(lines) + 1);
            started_ns = monotonic_ns();
            if (this->mode == QLatin1String("flood"))
                stalls.start();
            process.start(fake_tool_path(), {});
        });
    }

private:
    QString times_path() const { return QDir(dir.path()).filePath(QStringLiteral("times")); }

    void on_ready_read() {
        const long long now = monotonic_ns();
        const QByteArray chunk = process.readAll();
        qsizetype from = 0;
        while (from < chunk.size()) {
            if (partial.isEmpty())
                line_starts.push_back(now);
            const qsizetype end = chunk.indexOf('\n', from);
            if (end < 0) {
                partial += chunk.mid(from);
                break;
            }
            const QByteArray line = partial + chunk.mid(from, end - from);
            partial.clear();
            ++complete_lines;
            if (line.isEmpty())
                ++empty_lines;                 // keeps the split from being optimised away
            marks.reached(complete_lines - 1); // the header is not a hop
            from = end + 1;
        }
    }

    void on_finished() {
        const double verdict_ms = (monotonic_ns() - started_ns) / 1e6;
        const double stall_ms = stalls.stop_ms();
        put("rows", complete_lines - 1 - empty_lines);
        if (mode == QLatin1String("flood")) {
            put("verdict_ms", verdict_ms);
            put("stall_ms", stall_ms);
            put("rss_before_mib", rss_before / 1024.0);
            put("hwm_mib", status_kib("VmHWM") / 1024.0);
            put("rss_cleared_mib", status_kib("VmRSS") / 1024.0);
        } else if (mode == QLatin1String("rows")) {
            marks.put_figures();
        } else {
            // Hop n is line n; line 0 is the header.
            put_latency(std::vector<long long>(line_starts.begin() + 1, line_starts.end()),
                        times_path());
        }
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }

    const QString mode;
    QTemporaryDir dir;
    QProcess process;
    QByteArray partial;
    StallMeter stalls;
    RowMarks marks;
    std::vector<long long> line_starts;
    int complete_lines = 0, empty_lines = 0;
    long long rss_before = 0, started_ns = 0;
};

int child(int argc, char **argv) {
    QApplication app(argc, argv);
    // BENCH_OWNERS=off: no location database, so that no responder's owner is looked up.
    if (qEnvironmentVariable("BENCH_OWNERS") == QLatin1String("off"))
        set_default_location_databases({});
    const QStringList args = QCoreApplication::arguments();
    const QString who = args.value(2), mode = args.value(3);
    const int lines = args.value(4).toInt(), pace = args.value(5).toInt();
    if (who == QLatin1String("window")) {
        WindowRun run(mode, lines, pace);
        return app.exec();
    }
    BareRun run(mode, lines, pace);
    return app.exec();
}

struct Pair {
    Figures window, bare;
    Repeated window_runs, bare_runs;
    bool ok() const { return !window.isEmpty() && !bare.isEmpty(); }
    // The window's lowest and highest value of a figure over the runs.
    void print_range(const char *what, const char *figure, const char *unit) const {
        std::printf("  %s over %d runs: window %s %s\n", what, window_runs.runs(),
                    qPrintable(window_runs.range(QLatin1String(figure))), unit);
    }
};

int g_runs = 3;

// `runs` pairs, the bare reader and the window in turn, so that a slow spell of the machine
// falls on both; each figure is the median of its runs.
Pair run_pair(const QString &mode, int lines, int pace, int runs = g_runs) {
    const QStringList args{mode, QString::number(lines), QString::number(pace)};
    Pair pair;
    for (int r = 0; r < runs; ++r) {
        pair.bare_runs.add(run_child(QStringList{QStringLiteral("bare")} + args));
        pair.window_runs.add(run_child(QStringList{QStringLiteral("window")} + args));
    }
    pair.bare = pair.bare_runs.medians();
    pair.window = pair.window_runs.medians();
    if (!pair.ok() || pair.window_runs.runs() < runs || pair.bare_runs.runs() < runs)
        std::printf("  %s: a child failed\n", qPrintable(mode));
    return pair;
}

void rows_seen(const Pair &p, int expected) {
    std::printf("  rows seen: window %.0f, bare reader %.0f (of %d hop lines)\n",
                p.window.value("rows"), p.bare.value("rows"), expected);
}

void latency() {
    std::printf("line->row latency: %d hop lines, one every %d us; window = tool write to the "
                "table's rowsInserted, bare reader = tool write to the line's first bytes in "
                "readyRead\n",
                kPacedLines, kPacedIntervalUs);
    const Pair p = run_pair(QStringLiteral("paced"), kPacedLines, kPacedIntervalUs);
    if (!p.ok())
        return;
    rows_seen(p, kPacedLines);
    p.print_range("line->row p99", "p99_ms", "ms");
    for (const char *f : {"median_ms", "p99_ms", "max_ms"}) {
        const QByteArray name =
            QByteArray("line->row ") + QByteArray(f).chopped(3) + " / bare reader";
        print_figure(name.constData(), "ms", p.window.value(f), "bare", p.bare.value(f));
    }
}

void flood() {
    std::printf("flood: %d hop lines (and one header line) as fast as the pipe takes them\n",
                kFloodLines);
    const Pair p = run_pair(QStringLiteral("flood"), kFloodLines, 0);
    if (!p.ok())
        return;
    rows_seen(p, kFloodLines);
    std::printf("  resident before the flood: window %.1f MiB, bare reader %.1f MiB\n",
                p.window.value("rss_before_mib"), p.bare.value("rss_before_mib"));
    // Whether the window waited for the worker or the worker for the window.
    std::printf("  window's GUI thread CPU time up to the verdict: %.0f ms\n",
                p.window.value("gui_cpu_ms"));
    p.print_range("time to verdict", "verdict_ms", "ms");
    p.print_range("peak resident", "hwm_mib", "MiB");
    print_figure("flood: time to verdict / bare reader", "ms", p.window.value("verdict_ms"), "bare",
                 p.bare.value("verdict_ms"));
    print_figure("flood: worst GUI stall / bare reader", "ms", p.window.value("stall_ms"), "bare",
                 p.bare.value("stall_ms"));
    print_figure("flood: peak resident (VmHWM) / bare reader", "MiB", p.window.value("hwm_mib"),
                 "bare", p.bare.value("hwm_mib"));
    print_figure("flood: resident after Clear / bare reader at end", "MiB",
                 p.window.value("rss_cleared_mib"), "bare", p.bare.value("rss_cleared_mib"));
    print_figure("flood: resident after Clear / window before", "MiB",
                 p.window.value("rss_cleared_mib"), "win0", p.window.value("rss_before_mib"));
}

void rows() {
    std::printf("cost per row: one flood of %d hop lines; GUI thread CPU time per row for rows "
                "%d-%d and for rows %d-%d\n",
                kRowsLines, kRowsLines - kRowsNear, kRowsLines, 1, kRowsNear);
    const Pair p = run_pair(QStringLiteral("rows"), kRowsLines, 0);
    if (!p.ok())
        return;
    rows_seen(p, kRowsLines);
    p.print_range("GUI CPU per row at 150k", "cpu_far_us", "us");
    print_figure("cost per row (GUI CPU) at 150k / at 25k", "us", p.window.value("cpu_far_us"),
                 "25k ", p.window.value("cpu_near_us"));
    print_figure("  same, wall time", "us", p.window.value("wall_far_us"), "25k ",
                 p.window.value("wall_near_us"));
    print_figure("  bare reader: CPU per line at 150k / at 25k", "us", p.bare.value("cpu_far_us"),
                 "25k ", p.bare.value("cpu_near_us"));
    print_figure("GUI CPU per row at 150k / bare reader's per line", "us",
                 p.window.value("cpu_far_us"), "bare", p.bare.value("cpu_far_us"));
}

void early() {
    std::printf("early row: %d hop lines, each written without its line end, which follows %d ms "
                "later; window = write to rowsInserted, bare reader = write to the first bytes\n",
                kEarlyLines, kEarlyPauseMs);
    // One pair: the figure is the settle time, and each child waits out its pauses.
    const Pair p = run_pair(QStringLiteral("early"), kEarlyLines, kEarlyPauseMs, 1);
    if (!p.ok())
        return;
    rows_seen(p, kEarlyLines);
    print_figure("early row: write->row median / bare reader", "ms", p.window.value("median_ms"),
                 "bare", p.bare.value("median_ms"));
    print_figure("early row: write->row p99 / bare reader", "ms", p.window.value("p99_ms"), "bare",
                 p.bare.value("p99_ms"));
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 2 && QByteArray(argv[1]) == "child")
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const QString which = app.arguments().value(1, QStringLiteral("all"));
    g_runs = std::max(1, app.arguments().value(2, QStringLiteral("3")).toInt());
    std::printf("bench_streaming: QT_QPA_PLATFORM=%s, %s; %d runs of each pair\n",
                qPrintable(platform_text()), qPrintable(cores_text()), g_runs);
    const std::vector<std::pair<QString, std::function<void()>>> parts{
        {QStringLiteral("latency"), latency},
        {QStringLiteral("flood"), flood},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("early"), early}};
    for (const auto &[name, run] : parts) {
        if (which == QLatin1String("all") || which == name)
            run();
    }
    return 0;
}
