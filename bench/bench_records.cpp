// SPDX-License-Identifier: GPL-3.0-or-later
// Records: the real window, under its real event loop (exec), runs ROUNDS rounds back to back of
// bench_fake_tool printing a 30-hop path (a router of its own at each hop), recording the series
// as it runs; then a fresh window opens that record. Each side runs in a fresh child process of
// this program.
//   bench_records [ROUNDS]   (10000 unless told; BENCH_RECORDS_KEEP=DIR keeps the record there)
//   bench_records FILE.jsonl (that record opened, against the bare reader, and nothing else)
// Figures: the record's bytes per round; the cost of writing a round's line (making it and
// writing it, measured in the same process by writing every round of the record again through
// a recorder) against the GUI thread's CPU time per round of the live series; the time to open
// the record (read, and shown in the window) against a bare reader that reads the file and
// parses each line as JSON and nothing more; and the resident memory of the window that opened
// it against the one that ran the series live. See bench/README.md.

#include "bench_support.h"
#include "engine/records/opened_results.h"
#include "engine/records/series_recorder.h"
#include "engine/run/trace_run.h"
#include "window/frame/vantorra.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <cstdio>

namespace {

constexpr int kHops = 30;

QString record_in(const QString &folder) {
    QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files);
    return it.hasNext() ? it.next() : QString();
}

double mib(long long kib) {
    return kib / 1024.0;
}

// The series, live and recorded, until `rounds` have ended; then, in the same process, every
// round of its record written again through a recorder, timed.
int live_child(int argc, char **argv, int rounds, const QString &folder) {
    QApplication app(argc, argv);
    qputenv("BENCH_MODE", "paced");
    qputenv("BENCH_ROUTE", "distinct");
    qputenv("BENCH_LINES", QByteArray::number(kHops));
    qputenv("BENCH_INTERVAL_US", "0");
    FakeToolOnPath tool;
    Vantorra window(QStringLiteral("linux"));
    window.show();
    window.round_interval_ms = 0;
    window.name_lookup = [](const QString &) { return QString(); };
    window.rounds_spin->setValue(0); // until stopped, at `rounds`
    window.ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window.target_input->setText(QStringLiteral("127.0.0.1"));
    TraceRun *run = window.findChild<TraceRun *>();
    run->set_record_folder(folder);

    long long started_cpu = 0;
    QObject::connect(run, &TraceRun::round_ended, &window, [&](int number) {
        if (number == rounds)
            window.stop_traceroute();
    });
    QObject::connect(run, &TraceRun::finished, &window, [&] {
        const double gui_cpu_round_ms = (thread_cpu_ns() - started_cpu) / 1e6 / rounds;
        put("gui_cpu_round_ms", gui_cpu_round_ms);
        put("live_mib", mib(status_kib("VmRSS")));
        put("live_hwm_mib", mib(status_kib("VmHWM")));
        const QString path = record_in(folder);
        const OpenedResults opened = open_results(path);
        if (!opened.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error));
            app.exit(1);
            return;
        }
        put("rounds_recorded", double(opened.round_count()));
        QFile f(path);
        const qint64 size = f.size();
        // The first and last lines apart: the rounds' lines alone.
        f.open(QIODevice::ReadOnly);
        const qint64 header = f.readLine().size();
        put("record_bytes", double(size));
        put("bytes_per_round", double(size - header) / double(opened.round_count()));

        // Each round's line made and written as the run does it, to a record of its own.
        QTemporaryDir again;
        SeriesRecorder recorder(again.path());
        recorder.begin(opened.settings, opened.tool, opened.started, opened.series_start);
        std::vector<RecordedRound> rounds;
        for_each_round(opened, [&rounds](RecordedRound &round) { rounds.push_back(std::move(round)); });
        const long long write_started = thread_cpu_ns();
        const long long write_wall = monotonic_ns();
        for (const RecordedRound &round : rounds)
            recorder.write_round(round);
        const double write_ms = (thread_cpu_ns() - write_started) / 1e6 / double(opened.round_count());
        put("write_cpu_round_ms", write_ms);
        put("write_wall_round_ms", (monotonic_ns() - write_wall) / 1e6 / double(opened.round_count()));
        app.quit();
    });
    QTimer::singleShot(200, [&] {
        started_cpu = thread_cpu_ns();
        window.start_traceroute();
    });
    return app.exec();
}

// A fresh window, shown and idle, opens the record: read, shown, and the event loop back.
int open_child(int argc, char **argv, const QString &path) {
    QApplication app(argc, argv);
    Vantorra window(QStringLiteral("linux"));
    window.show();
    TraceRun *run = window.findChild<TraceRun *>();
    QTimer::singleShot(500, [&] {
        put("idle_mib", mib(status_kib("VmRSS")));
        const long long t0 = monotonic_ns();
        const OpenedResults opened = open_results(path);
        const long long t1 = monotonic_ns();
        if (!opened.ok() || !run->show_opened(opened)) {
            std::fprintf(stderr, "%s did not open\n", qPrintable(path));
            app.exit(1);
            return;
        }
        const long long t2 = monotonic_ns();
        put("read_ms", (t1 - t0) / 1e6);
        put("show_ms", (t2 - t1) / 1e6);
        // Until the window has painted what it was told and its event loop runs again.
        QTimer::singleShot(0, [&, t0] {
            window.repaint();
            put("open_ms", (monotonic_ns() - t0) / 1e6);
            QTimer::singleShot(500, [&] {
                put("opened_mib", mib(status_kib("VmRSS")));
                put("opened_hwm_mib", mib(status_kib("VmHWM")));
                put("rows_rounds", run->round_history().latest_round());
                app.quit();
            });
        });
    });
    return app.exec();
}

// The bare reader: the file read and each line parsed as JSON, nothing kept.
int bare_child(int argc, char **argv, const QString &path) {
    QCoreApplication app(argc, argv);
    const long long t0 = monotonic_ns();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    qsizetype objects = 0;
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        objects += QJsonDocument::fromJson(bytes.mid(from, end - from)).isObject() ? 1 : 0;
        from = end + 1;
    }
    put("bare_ms", (monotonic_ns() - t0) / 1e6);
    put("lines", double(objects));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "child") {
        const QByteArray side(argv[2]);
        if (side == "live")
            return live_child(argc, argv, QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
        if (side == "open")
            return open_child(argc, argv, QString::fromLocal8Bit(argv[3]));
        return bare_child(argc, argv, QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    std::printf("bench_records: %s, QPA %s\n", qPrintable(cores_text()),
                qPrintable(platform_text()));
    const QString given = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (given.endsWith(QLatin1String(".jsonl"))) {
        const Figures bare = run_child({QStringLiteral("bare"), given});
        const Figures opened = run_child({QStringLiteral("open"), given});
        if (opened.isEmpty())
            return 1;
        print_figure("records: opening the record in the window / bare reader", "ms",
                     opened.value("open_ms"), "bare", bare.value("bare_ms"));
        std::printf("  of which read %.1f ms, shown %.1f ms; rounds shown %.0f\n",
                    opened.value("read_ms"), opened.value("show_ms"), opened.value("rows_rounds"));
        return 0;
    }
    const int rounds = argc >= 2 ? given.toInt() : 10000;
    std::printf("records: %d rounds of a %d-hop path, back to back\n", rounds, kHops);
    QTemporaryDir temporary;
    const QString folder = qEnvironmentVariableIsSet("BENCH_RECORDS_KEEP")
                               ? qEnvironmentVariable("BENCH_RECORDS_KEEP")
                               : temporary.path();
    const Figures live = run_child({QStringLiteral("live"), QString::number(rounds), folder});
    const QString path = record_in(folder);
    if (live.isEmpty() || path.isEmpty()) {
        std::fprintf(stderr, "the live series left no record\n");
        return 1;
    }
    const Figures bare = run_child({QStringLiteral("bare"), path});
    const Figures opened = run_child({QStringLiteral("open"), path});
    if (opened.isEmpty())
        return 1;
    std::printf("  rounds recorded: %.0f; the record: %.1f MiB\n", live.value("rounds_recorded"),
                live.value("record_bytes") / 1048576.0);
    std::printf("  bytes per round (30 hops): %.0f\n", live.value("bytes_per_round"));
    print_figure("records: writing a round's line / the round's GUI thread CPU", "ms",
                 live.value("write_cpu_round_ms"), "GUI CPU per round",
                 live.value("gui_cpu_round_ms"));
    std::printf("  writing a round's line, wall time: %.4f ms\n", live.value("write_wall_round_ms"));
    print_figure("records: opening the record in the window / bare reader", "ms",
                 opened.value("open_ms"), "bare", bare.value("bare_ms"));
    std::printf("  of which read %.1f ms, shown %.1f ms; rounds shown %.0f\n",
                opened.value("read_ms"), opened.value("show_ms"), opened.value("rows_rounds"));
    print_figure("records: resident after opening / after the series live", "MiB",
                 opened.value("opened_mib"), "live", live.value("live_mib"));
    print_figure("records: peak resident, opening / the series live", "MiB",
                 opened.value("opened_hwm_mib"), "live", live.value("live_hwm_mib"));
    std::printf("  resident of the fresh window before opening: %.1f MiB\n",
                opened.value("idle_mib"));
    return 0;
}
