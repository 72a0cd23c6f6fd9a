// SPDX-License-Identifier: GPL-3.0-or-later
// How long ten rounds take through the namespace lab, beside one run of the bare tool.
//
// Run inside the lab, as root:
//   tests/lab/run-in-lab.sh build/bench/bench_lab_rounds
// Two paths: every hop answering; and router 2 silent with the target dropping every probe (a
// firewall). For each, one run of the bare tool (`traceroute -4 -n -q 1 -w 5 -m 30 target.lab`,
// the same command a round runs) and ten rounds of a trace run (a round a second, -w 5),
// timed from start to verdict under the real event loop. Each figure is the median of three.

#include "bench_support.h"
#include "engine/trace_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 10;
constexpr int kTimeout = 5;
constexpr int kRuns = 3;

QString env(const char *name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

bool lab(const QString &command, const QStringList &args = {}) {
    return QProcess::execute(env("LAB_SCRIPT"), QStringList{command, env("LAB_PREFIX")} + args) ==
           0;
}

double bare_tool_ms() {
    QElapsedTimer clock;
    clock.start();
    QProcess tool;
    tool.start(QStringLiteral("traceroute"),
               {QStringLiteral("-4"), QStringLiteral("-n"), QStringLiteral("-q"),
                QStringLiteral("1"), QStringLiteral("-w"), QString::number(kTimeout),
                QStringLiteral("-m"), QStringLiteral("30"), QStringLiteral("target.lab")});
    tool.waitForFinished(-1);
    return double(clock.nsecsElapsed()) / 1e6;
}

double rounds_ms(QString *verdict) {
    TraceRun run;
    TraceSettings settings;
    settings.target = QStringLiteral("target.lab");
    settings.ip_version = QStringLiteral("IPv4");
    settings.timeout = kTimeout;
    settings.resolve = false;
    settings.rounds = kRounds;
    settings.platform = QStringLiteral("linux");
    QEventLoop loop;
    QObject::connect(&run, &TraceRun::finished, &loop, [&](bool, const QString &text) {
        *verdict = text;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    if (!run.start(settings))
        return -1;
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

void measure(const char *path) {
    std::vector<double> bare, series;
    QString verdict;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(bare_tool_ms());
        series.push_back(rounds_ms(&verdict));
    }
    const double b = median(bare);
    const double s = median(series);
    std::printf("%s\n", path);
    std::printf("  bare tool, one run:  %8.0f ms  (%.0f..%.0f)\n", b,
                *std::min_element(bare.begin(), bare.end()),
                *std::max_element(bare.begin(), bare.end()));
    std::printf("  %d rounds:           %8.0f ms  (%.0f..%.0f)  ratio %.2f\n", kRounds, s,
                *std::min_element(series.begin(), series.end()),
                *std::max_element(series.begin(), series.end()), s / b);
    std::printf("  verdict: %s\n", qPrintable(verdict));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (env("LAB_PREFIX").isEmpty()) {
        std::fprintf(stderr, "run inside the lab: tests/lab/run-in-lab.sh %s\n", argv[0]);
        return 2;
    }
    std::printf("Machine: %s\n", qPrintable(cores_text()));
    measure("every hop answering");
    if (!lab(QStringLiteral("silence"), {QStringLiteral("2")}) ||
        !lab(QStringLiteral("unreachable"))) {
        std::fprintf(stderr, "the lab did not take the silent router and the firewall\n");
        return 1;
    }
    measure("router 2 silent, target firewalled");
    lab(QStringLiteral("speak"), {QStringLiteral("2")});
    lab(QStringLiteral("reachable"));
    return 0;
}
