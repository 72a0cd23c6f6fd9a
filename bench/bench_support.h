#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <ctime>

// Shared by the benchmark programs: clocks, memory figures and the fake tool on PATH.

inline long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long long status_kib(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Puts the fake tool first on PATH under the name "traceroute".
class FakeToolOnPath {
public:
    explicit FakeToolOnPath(const QString &fake_tool) {
        QFile::link(fake_tool, QDir(dir.path()).filePath(QStringLiteral("traceroute")));
        qputenv("PATH", (dir.path() + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
    }

private:
    QTemporaryDir dir;
};
