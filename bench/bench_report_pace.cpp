// SPDX-License-Identifier: GPL-3.0-or-later
// Report mode with several targets in rounds: whether every target's rounds keep their pace
// while the others run beside them. Runs the shipped program (`vantorra --report=json -n -c
// ROUNDS` with TARGETS literal addresses, bench_fake_tool first on PATH as the tool: ten hop
// lines 20 ms apart, a round of about 200 ms) and, as the baseline, the same with one target,
// each in a fresh process. Reads every round's start from the report it writes.
//   bench_report_pace [TARGETS [ROUNDS]]   (20 and 30 unless told)

#include "bench_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Run {
    bool ok = false;
    double wall_ms = 0;
    double peak_mib = 0;    // the program's peak resident memory (ru_maxrss)
    double worst_late = 0;  // ms: the latest any round began after its second
    double p99_late = 0;    // ms
    double first_spread = 0; // ms: from the first target's first round to the last's
    int rounds_seen = 0;
};

// Every round of every report in the document, as ms since the epoch, a list per target.
QList<std::vector<double>> round_starts(const QByteArray &document) {
    const QJsonObject root = QJsonDocument::fromJson(document).object();
    const QJsonArray reports =
        root.contains("reports") ? root.value("reports").toArray() : QJsonArray{root};
    QList<std::vector<double>> out;
    for (const auto &report : reports) {
        std::vector<double> starts;
        const QJsonArray hops = report.toObject().value("hops").toArray();
        for (const auto &round : hops.at(0).toObject().value("rounds").toArray())
            starts.push_back(double(QDateTime::fromString(round.toObject().value("time").toString(),
                                                          Qt::ISODateWithMs)
                                        .toMSecsSinceEpoch()));
        out << starts;
    }
    return out;
}

// Its status: 0 or 1 (the fake hops are no target), never 2.
Run run_report(int targets, int rounds) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("report.json")).toLocal8Bit();
    const QByteArray program =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/../vantorra")).toLocal8Bit();
    std::vector<QByteArray> words{program, "--report=json", "-n", "-c",
                                  QByteArray::number(rounds), "-o", path};
    for (int i = 0; i < targets; ++i)
        words.push_back("10.0." + QByteArray::number(i / 250) + '.' +
                        QByteArray::number(i % 250 + 1));
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    Run run;
    const long long begun = monotonic_ns();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return run;
    run.wall_ms = double(monotonic_ns() - begun) / 1e6;
    run.peak_mib = double(usage.ru_maxrss) / 1024.0;

    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return run;
    const QList<std::vector<double>> starts = round_starts(file.readAll());
    if (starts.size() != targets)
        return run;
    // Each round's second counts from the first round of all: a target that began late is late
    // in every round.
    double origin = std::numeric_limits<double>::infinity();
    double last_first = -std::numeric_limits<double>::infinity();
    for (const std::vector<double> &s : starts) {
        if (s.size() != size_t(rounds))
            return run;
        origin = std::min(origin, s.front());
        last_first = std::max(last_first, s.front());
    }
    std::vector<double> late;
    late.reserve(size_t(targets) * size_t(rounds));
    for (const std::vector<double> &s : starts) {
        for (size_t k = 0; k < s.size(); ++k)
            late.push_back(s[k] - (origin + 1000.0 * double(k)));
    }
    run.worst_late = *std::max_element(late.begin(), late.end());
    run.p99_late = percentile(late, 0.99);
    run.first_spread = last_first - origin;
    run.rounds_seen = int(late.size());
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int targets = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 30;
    qputenv("BENCH_MODE", "paced");
    qputenv("BENCH_LINES", "10");
    qputenv("BENCH_INTERVAL_US", "20000");
    const FakeToolOnPath tool;
    std::printf("bench_report_pace: %d targets, %d rounds; %s\n", targets, rounds,
                qPrintable(cores_text()));
    const Run one = run_report(1, rounds);
    const Run many = run_report(targets, rounds);
    if (!one.ok || !many.ok) {
        std::fprintf(stderr, "a report run failed\n");
        return 1;
    }
    std::printf("  rounds read: %d and %d\n", one.rounds_seen, many.rounds_seen);
    // A late figure of 0 would make no ratio: 1 ms is the report's resolution.
    print_figure("worst round start past its second", "ms", many.worst_late, "one target",
                 std::max(1.0, one.worst_late));
    print_figure("p99 round start past its second", "ms", many.p99_late, "one target",
                 std::max(1.0, one.p99_late));
    print_figure("last target's first round after the first's", "ms", many.first_spread,
                 "one round's interval", 1000.0);
    print_figure("wall time", "ms", many.wall_ms, "one target", one.wall_ms);
    print_figure("peak resident", "MiB", many.peak_mib, "one target", one.peak_mib);
    print_figure("peak resident per further target", "MiB",
                 (many.peak_mib - one.peak_mib) / double(targets - 1), "one target", one.peak_mib);
    return 0;
}
