// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <unistd.h>
#include <vector>

// Shared by the benchmark programs: clocks, memory figures, the fake tool, the stall meter,
// fresh child processes and the printed figures.

inline long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// CPU time of the calling thread.
inline long long thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A field of a process's /proc status in KiB ("VmRSS", "VmHWM"); this process's by default.
inline long long status_kib(const char *field, const QString &process = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

inline double median(const std::vector<double> &values) {
    return percentile(values, 0.5);
}

// The numbers, one a line, that the fake tool wrote to its BENCH_TIMES file.
inline std::vector<long long> read_times(const QString &path) {
    std::vector<long long> times;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                times.push_back(line.toLongLong());
        }
    }
    return times;
}

inline QString fake_tool_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_fake_tool");
}

// Puts the fake tool first on PATH under the tool's name, for the window's worker.
class FakeToolOnPath {
public:
    FakeToolOnPath() {
        QFile::link(fake_tool_path(), QDir(dir.path()).filePath(QStringLiteral("traceroute")));
        qputenv("PATH", (dir.path() + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
    }

private:
    QTemporaryDir dir;
};

// The fake tool prints `hops` hop lines a run, back to back, its route among three changing
// every `every` runs (counted in a file of `counter`'s) and its hop 5 silent every seventh run.
inline void set_route_tool_env(const QTemporaryDir &counter, int hops, int every) {
    qputenv("BENCH_MODE", "paced");
    qputenv("BENCH_LINES", QByteArray::number(hops));
    qputenv("BENCH_INTERVAL_US", "0");
    qputenv("BENCH_ROUTE_FILE", counter.filePath(QStringLiteral("runs")).toLocal8Bit());
    qputenv("BENCH_ROUTE_EVERY", QByteArray::number(every));
    qunsetenv("BENCH_TIMES");
}

// The longest gap between ticks of a 1 ms timer in the calling thread's event loop: how long
// that loop was kept from running.
class StallMeter {
public:
    StallMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const long long now = monotonic_ns();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start() {
        last = monotonic_ns();
        worst = 0;
        timer.start(1);
    }
    double stop_ms() {
        timer.stop();
        worst = std::max(worst, monotonic_ns() - last);
        return worst / 1e6;
    }

private:
    QTimer timer;
    long long last = 0;
    long long worst = 0;
};

// How many cores the machine has, and how many this process may run on (taskset).
inline QString cores_text() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    return QStringLiteral("%1 cores online, %2 usable by this process")
        .arg(sysconf(_SC_NPROCESSORS_ONLN))
        .arg(usable);
}

inline QString platform_text() {
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    return qpa.isEmpty() ? QStringLiteral("default") : QString::fromLocal8Bit(qpa);
}

// A child's figures: it prints "name value" lines on its standard output.
using Figures = QMap<QString, double>;

inline void put(const char *name, double value) {
    std::printf("%s %.6f\n", name, value);
    std::fflush(stdout);
}

// Runs this program again with `args` in a fresh process and reads the figures it prints.
// Empty when the child failed; its standard error passes through.
inline Figures run_child(const QStringList &args) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("child")} + args);
    child.waitForFinished(-1);
    Figures figures;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(args.join(QLatin1Char(' '))));
        return figures;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            figures.insert(QString::fromLatin1(fields[0]), fields[1].toDouble());
    }
    return figures;
}

// The figures of several fresh runs of one child: each figure's median and its range.
class Repeated {
public:
    void add(const Figures &figures) {
        if (figures.isEmpty())
            return;
        ++count;
        for (auto it = figures.begin(); it != figures.end(); ++it)
            all[it.key()].push_back(it.value());
    }
    int runs() const { return count; }
    Figures medians() const {
        Figures out;
        for (auto it = all.begin(); it != all.end(); ++it)
            out.insert(it.key(), median(it.value()));
        return out;
    }
    // "lowest-highest" of one figure over the runs.
    QString range(const QString &name, int decimals = 2) const {
        const std::vector<double> values = all.value(name);
        if (values.empty())
            return QStringLiteral("-");
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return QStringLiteral("%1-%2").arg(*low, 0, 'f', decimals).arg(*high, 0, 'f', decimals);
    }

private:
    QMap<QString, std::vector<double>> all;
    int count = 0;
};

// One printed figure: the window's value, its baseline's, and their ratio. Also printed as a
// tab-separated "FIG" line that bench/run-all.sh gathers into one table.
inline void print_figure(const char *figure, const char *unit, double value, const char *baseline,
                         double base_value) {
    const double ratio = base_value != 0 ? value / base_value : 0;
    std::printf("  %-48s %10.3f %-4s  %s %10.3f %-4s  ratio %8.2f\n", figure, value, unit, baseline,
                base_value, unit, ratio);
    std::printf("FIG\t%s\t%.2f (%.4g / %.4g %s)\n", figure, ratio, value, base_value, unit);
    std::fflush(stdout);
}
