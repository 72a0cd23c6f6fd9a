// SPDX-License-Identifier: GPL-3.0-or-later
// Idle memory and time to the first exposed frame: the main window, shown and idle, against an
// empty 1000x800 QMainWindow, shown. Each run of each is a fresh child process under the real
// event loop (exec). The program as shipped (the vantorra executable beside bench/, when built)
// is measured from outside, its resident memory read after it has idled. A third window shows
// what text alone costs: an empty one with a menu bar and a label, the least a window with a
// menu and a word of text holds.
//   bench_startup [RUNS]     (5 unless told)

#include "bench_support.h"
#include "window/frame/vantorra.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kIdleMs = 1000;
// The shipped program's splash holds it for under 2 s; read its memory well after.
constexpr int kProgramIdleMs = 4000;

// Once the window's first frame is exposed, notes the time; after kIdleMs idle, prints the
// time and the resident memory and quits.
class ReportWhenExposed : public QObject {
public:
    explicit ReportWhenExposed(QWidget &widget) {
        widget.show();
        widget.windowHandle()->installEventFilter(this);
        window = widget.windowHandle();
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && !seen && window->isExposed()) {
            seen = true;
            const long long exposed = monotonic_ns();
            QTimer::singleShot(kIdleMs, [exposed] {
                put("exposed_ns", static_cast<double>(exposed));
                put("rss_mib", status_kib("VmRSS") / 1024.0);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow *window = nullptr;
    bool seen = false;
};

int child(int argc, char **argv, const QByteArray &kind) {
    QApplication app(argc, argv);
    if (kind == "empty") {
        QMainWindow window;
        window.resize(1000, 800);
        ReportWhenExposed report(window);
        return app.exec();
    }
    if (kind == "label") {
        QMainWindow window;
        window.resize(1000, 800);
        window.menuBar()->addMenu(QStringLiteral("&File"));
        window.setCentralWidget(new QLabel(QStringLiteral("Ready")));
        ReportWhenExposed report(window);
        return app.exec();
    }
    Vantorra window(QStringLiteral("linux"));
    ReportWhenExposed report(window);
    return app.exec();
}

// Spawn to exposed (ms) and idle resident memory (MiB), medians over `runs` fresh children.
struct Idle {
    double exposed_ms = 0, rss_mib = 0;
};

Idle measure(const char *kind, int runs) {
    std::vector<double> exposed, rss;
    for (int r = 0; r < runs; ++r) {
        const long long spawned = monotonic_ns();
        const Figures f = run_child({QString::fromLatin1(kind)});
        if (f.isEmpty())
            continue;
        exposed.push_back((f.value("exposed_ns") - spawned) / 1e6);
        rss.push_back(f.value("rss_mib"));
    }
    return {median(exposed), median(rss)};
}

double shipped_program_rss(const QString &program, int runs) {
    std::vector<double> rss;
    for (int r = 0; r < runs; ++r) {
        QProcess process;
        process.start(program, {});
        if (!process.waitForStarted(-1))
            return 0;
        // Nothing to wait on from outside but the clock: the program only idles by now.
        QThread::msleep(kProgramIdleMs);
        rss.push_back(status_kib("VmRSS", QString::number(process.processId())) / 1024.0);
        process.kill();
        process.waitForFinished(-1);
    }
    return median(rss);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && QByteArray(argv[1]) == "child")
        return child(argc, argv, QByteArray(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("bench_startup: QT_QPA_PLATFORM=%s, %s\n", qPrintable(platform_text()),
                qPrintable(cores_text()));
    std::printf("idle: %d fresh processes each, medians; resident memory %d ms after the first "
                "exposed frame\n",
                runs, kIdleMs);
    const Idle window = measure("window", runs);
    const Idle empty = measure("empty", runs);
    const Idle label = measure("label", runs);
    print_figure("idle resident: window / empty QMainWindow", "MiB", window.rss_mib, "empty",
                 empty.rss_mib);
    print_figure("idle resident: menu bar and label / empty", "MiB", label.rss_mib, "empty",
                 empty.rss_mib);
    print_figure("idle resident: window / menu bar and label", "MiB", window.rss_mib, "label",
                 label.rss_mib);
    print_figure("spawn to exposed: window / empty QMainWindow", "ms", window.exposed_ms, "empty",
                 empty.exposed_ms);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../vantorra");
    if (QFile::exists(program)) {
        print_figure("idle resident: shipped program / empty", "MiB",
                     shipped_program_rss(program, runs), "empty", empty.rss_mib);
    }
    return 0;
}
