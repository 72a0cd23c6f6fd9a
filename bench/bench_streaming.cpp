// Streaming benchmarks against the real window, with bench_fake_tool as the trace tool.
//   bench_streaming latency [LINES] [INTERVAL_US]   write-to-row latency in the GUI thread
//   bench_streaming flood [LINES]                   time to verdict, event-loop stalls, memory

#include "bench_support.h"
#include "engine/traceroute_worker.h"
#include "window/vantorra.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void start_trace(Vantorra &window) {
    window.ip_version_combo->setCurrentIndex(0);
    window.target_input->setText(QStringLiteral("bench.lab"));
    window.start_traceroute();
}

bool wait_for_verdict(Vantorra &window, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!window.start_btn->isEnabled() && clock.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return window.start_btn->isEnabled();
}

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
    return sorted[index];
}

int latency(Vantorra &window, int lines, int interval_us) {
    qputenv("BENCH_MODE", "latency");
    qputenv("BENCH_LINES", QByteArray::number(lines));
    qputenv("BENCH_INTERVAL_US", QByteArray::number(interval_us));
    window.max_hops_spin->setValue(64);

    std::vector<long long> arrival;
    arrival.reserve(static_cast<size_t>(lines));
    // rowsInserted fires inside on_hop_result, as the row is appended.
    QObject::connect(window.results_table->model(), &QAbstractItemModel::rowsInserted,
                     [&arrival] { arrival.push_back(monotonic_ns()); });
    start_trace(window);
    if (!wait_for_verdict(window, 120000)) {
        std::printf("no verdict\n");
        return 1;
    }
    std::vector<double> ms;
    for (int row = 0; row < window.results_table->rowCount(); ++row) {
        const long long written = window.results_table->item(row, 2)->text().mid(1).toLongLong();
        ms.push_back((arrival[static_cast<size_t>(row)] - written) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("streaming latency, %zu hop lines, one every %d us\n", ms.size(), interval_us);
    std::printf("  median %.3f ms   p99 %.3f ms   max %.3f ms\n", percentile(ms, 0.5),
                percentile(ms, 0.99), ms.empty() ? 0.0 : ms.back());
    return 0;
}

int flood(Vantorra &window, int lines) {
    qputenv("BENCH_MODE", "flood");
    qputenv("BENCH_LINES", QByteArray::number(lines));

    const long long rss_before = status_kib("VmRSS");
    // A 10 ms timer's worst lateness is the longest the event loop was kept from running.
    QElapsedTimer tick_clock;
    qint64 worst_lateness = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { worst_lateness = std::max(worst_lateness, tick_clock.restart() - 10); });

    QElapsedTimer clock;
    clock.start();
    tick_clock.start();
    ticker.start(10);
    start_trace(window);
    const bool done = wait_for_verdict(window, 120000);
    const qint64 to_verdict = clock.elapsed();
    ticker.stop();
    const long long rss_verdict = status_kib("VmRSS");
    const long long peak = status_kib("VmHWM");

    window.clear_results();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const long long rss_cleared = status_kib("VmRSS");

    std::printf("flood, %d lines (half of them hop lines)%s\n", lines, done ? "" : " - NO VERDICT");
    std::printf("  time to verdict %lld ms   worst event-loop stall %lld ms\n",
                static_cast<long long>(to_verdict), static_cast<long long>(worst_lateness));
    std::printf("  resident memory: before %lld MiB, at verdict %lld MiB, peak %lld MiB, after "
                "Clear %lld MiB\n",
                rss_before / 1024, rss_verdict / 1024, peak / 1024, rss_cleared / 1024);
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1, QStringLiteral("latency"));
    FakeToolOnPath tool(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/bench_fake_tool"));

    Vantorra window(QStringLiteral("linux"));
    window.show();
    QCoreApplication::processEvents();
    if (mode == QLatin1String("flood"))
        return flood(window, args.value(2, QStringLiteral("100000")).toInt());
    return latency(window, args.value(2, QStringLiteral("500")).toInt(),
                   args.value(3, QStringLiteral("4000")).toInt());
}
