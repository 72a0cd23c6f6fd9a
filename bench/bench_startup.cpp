// Start-up: time from process start to the main window being exposed, and idle memory, for
// Vantorra (with its splash pauses reported apart), for its main window alone, and for a
// minimal Qt Widgets window.
//   bench_startup [RUNS]     (5 unless told; each kind runs as a fresh child process)

#include "bench_support.h"
#include "window/entry.h"
#include "window/vantorra.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Reports once `window` is exposed, then once more after it has idled, and quits.
void report_when_exposed(QWidget &window, long long splash_ns) {
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [&window, poll, splash_ns] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll->stop();
        const long long exposed = monotonic_ns();
        QTimer::singleShot(500, [exposed, splash_ns] {
            std::printf("%lld %lld %lld\n", exposed, splash_ns, status_kib("VmRSS"));
            QCoreApplication::quit();
        });
    });
    poll->start(1);
}

int child(int argc, char **argv, const QString &kind) {
    QApplication app(argc, argv);
    if (kind == QLatin1String("minimal")) {
        QMainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
        window.resize(1000, 800);
        window.show();
        report_when_exposed(window, 0);
        return app.exec();
    }
    if (kind == QLatin1String("window")) {
        Vantorra window;
        window.show();
        report_when_exposed(window, 0);
        return app.exec();
    }
    long long splash_ns = 0;
    const auto window = start_up(&splash_ns);
    report_when_exposed(*window, splash_ns);
    return app.exec();
}

} // namespace

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && QByteArray(argv[1]) == "child")
        return child(argc, argv, QString::fromLatin1(argv[2]));

    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Figures {
        std::vector<double> startup_ms, splash_ms, rss_mib;
    };
    Figures vantorra, window_only, minimal;
    for (int r = 0; r < runs; ++r) {
        for (const char *kind : {"vantorra", "window", "minimal"}) {
            QProcess process;
            const long long spawned = monotonic_ns();
            process.start(QString::fromLocal8Bit(argv[0]),
                          {QStringLiteral("child"), QString::fromLatin1(kind)});
            process.waitForFinished(60000);
            const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
            if (fields.size() != 3) {
                std::printf("child %s gave no figures\n", kind);
                return 1;
            }
            const QByteArray name(kind);
            Figures &f = name == "minimal" ? minimal : name == "window" ? window_only : vantorra;
            f.startup_ms.push_back((fields[0].toLongLong() - spawned) / 1e6);
            f.splash_ms.push_back(fields[1].toLongLong() / 1e6);
            f.rss_mib.push_back(fields[2].toLongLong() / 1024.0);
        }
    }
    const double v_start = median(vantorra.startup_ms), v_splash = median(vantorra.splash_ms);
    const double m_start = median(minimal.startup_ms);
    const double v_rss = median(vantorra.rss_mib), m_rss = median(minimal.rss_mib);
    std::printf("start-up, median of %d runs each (QT_QPA_PLATFORM=%s)\n", runs,
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default"
                                                     : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf(
        "  Vantorra: %.1f ms to exposed window, of which %.1f ms splash; %.1f ms beyond it\n",
        v_start, v_splash, v_start - v_splash);
    std::printf("  minimal window: %.1f ms to exposed window\n", m_start);
    std::printf("  extra start-up beyond the splash: %.1f ms\n", v_start - v_splash - m_start);
    std::printf("  idle resident memory: Vantorra %.1f MiB, minimal %.1f MiB, ratio %.2f\n", v_rss,
                m_rss, m_rss > 0 ? v_rss / m_rss : 0.0);
    const double w_rss = median(window_only.rss_mib);
    std::printf("  (the main window alone, without the splash: %.1f ms, %.1f MiB, ratio %.2f)\n",
                median(window_only.startup_ms), w_rss, m_rss > 0 ? w_rss / m_rss : 0.0);
    return 0;
}
