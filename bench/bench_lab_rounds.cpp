// SPDX-License-Identifier: GPL-3.0-or-later
// How long ten rounds take through the namespace lab, beside one run of the bare tool.
//
// Run inside the lab, as root:
//   tests/lab/run-in-lab.sh build/bench/bench_lab_rounds
// Two paths: every hop answering; and router 2 silent with the target dropping every probe (a
// firewall). For each, one run of the bare tool (`traceroute -4 -n -q 1 -w 5 -m 30 target.lab`,
// the same command a round runs) and ten rounds of a trace run (a round a second, -w 5),
// timed from start to verdict under the real event loop. Each figure is the median of three.
//
// Then ICMP with names on, router 2 dropping one in three of its time-exceeded replies and
// router 3 all of them (every router at Linux's default ICMP rate limit), with names from the
// hosts file and with a name server that never answers (lab.sh mutedns): `mtr --json -4 -c 10
// target.lab` as the baseline, then `vantorra --report=json -4 -M icmp -c 10 target.lab`, the
// program built here and, given `--before PROGRAM`, an earlier build of it. One run each, one
// after the other: wall time, the destination's loss, and over the hops that answered the
// highest average and the worst time (mtr's from `mtr --json`).
//   tests/lab/run-in-lab.sh build/bench/bench_lab_rounds [--before PROGRAM]

#include "bench_support.h"
#include "engine/run/trace_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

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

// One run's figures: wall time, the destination's loss in percent, and over the hops that
// answered the highest average and the worst time, in ms; ok false when the run failed.
struct IcmpRun {
    bool ok = false;
    double wall_ms = 0;
    double destination_loss = 0;
    double highest_avg_ms = 0;
    double worst_ms = 0;
    qsizetype rows = 0;
    QString verdict;
};

// Each hop's loss, average and worst time under these keys, the destination last.
void take_hops(IcmpRun &out, const QJsonArray &hops, const QString &loss, const QString &avg,
               const QString &worst) {
    for (const QJsonValue &hop : hops) {
        const QJsonObject o = hop.toObject();
        out.destination_loss = o.value(loss).toDouble();
        if (o.value(avg).isDouble() && o.value(loss).toDouble() < 100.0) {
            out.highest_avg_ms = std::max(out.highest_avg_ms, o.value(avg).toDouble());
            out.worst_ms = std::max(out.worst_ms, o.value(worst).toDouble());
        }
    }
    out.rows = hops.size();
    out.ok = !hops.isEmpty();
}

IcmpRun run_mtr(const QString &mtr) {
    IcmpRun out;
    QElapsedTimer clock;
    clock.start();
    QProcess program;
    program.start(mtr, {QStringLiteral("--json"), QStringLiteral("-4"), QStringLiteral("-c"),
                        QString::number(kRounds), QStringLiteral("target.lab")});
    program.waitForFinished(-1);
    out.wall_ms = double(clock.nsecsElapsed()) / 1e6;
    const QJsonObject root = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    take_hops(
        out,
        root.value(QStringLiteral("report")).toObject().value(QStringLiteral("hubs")).toArray(),
        QStringLiteral("Loss%"), QStringLiteral("Avg"), QStringLiteral("Wrst"));
    return out;
}

IcmpRun run_program(const QString &path) {
    IcmpRun out;
    QElapsedTimer clock;
    clock.start();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), QString());
    program.setProcessEnvironment(environment);
    program.start(path, {QStringLiteral("--report=json"), QStringLiteral("-4"),
                         QStringLiteral("-M"), QStringLiteral("icmp"), QStringLiteral("-c"),
                         QString::number(kRounds), QStringLiteral("target.lab")});
    program.waitForFinished(-1);
    out.wall_ms = double(clock.nsecsElapsed()) / 1e6;
    const QJsonObject root = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    out.verdict = root.value(QStringLiteral("verdict")).toString();
    QJsonArray statistics;
    for (const QJsonValue &hop : root.value(QStringLiteral("hops")).toArray())
        statistics.append(hop.toObject().value(QStringLiteral("statistics")));
    take_hops(out, statistics, QStringLiteral("loss_pct"), QStringLiteral("avg_ms"),
              QStringLiteral("worst_ms"));
    return out;
}

void print_icmp(const char *name, const IcmpRun &run, const IcmpRun &mtr) {
    if (!run.ok) {
        std::printf("  %-16s failed\n", name);
        return;
    }
    std::printf("  %-16s %8.0f ms (%5.2f)  %2lld rows  dest. loss %5.1f %%  highest avg %9.3f ms "
                "(%8.2f)  worst %9.3f ms (%8.2f)\n",
                name, run.wall_ms, run.wall_ms / mtr.wall_ms, static_cast<long long>(run.rows),
                run.destination_loss,
                run.highest_avg_ms, run.highest_avg_ms / mtr.highest_avg_ms, run.worst_ms,
                run.worst_ms / mtr.worst_ms);
    if (!run.verdict.isEmpty())
        std::printf("  %-16s verdict: %s\n", "", qPrintable(run.verdict));
}

void measure_icmp_names(const char *path, const QString &mtr, const QString &before) {
    std::printf("%s\n", path);
    const IcmpRun baseline = run_mtr(mtr);
    if (!baseline.ok) {
        std::printf("  mtr gave no report\n");
        return;
    }
    std::printf("  %-16s %8.0f ms          %2lld rows  dest. loss %5.1f %%  highest avg %9.3f ms"
                "             worst %9.3f ms\n",
                "mtr (baseline)", baseline.wall_ms, static_cast<long long>(baseline.rows),
                baseline.destination_loss,
                baseline.highest_avg_ms, baseline.worst_ms);
    if (!before.isEmpty())
        print_icmp("before", run_program(before), baseline);
    print_icmp("now", run_program(QStringLiteral(VANTORRA_PROGRAM)), baseline);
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

    const QString mtr = QStandardPaths::findExecutable(QStringLiteral("mtr"));
    if (mtr.isEmpty()) {
        std::printf("mtr is not installed here: the ICMP runs with names on are skipped\n");
        return 0;
    }
    QString before;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--before")); at >= 0)
        before = args.value(at + 1);
    bool ready = lab(QStringLiteral("thin"), {QStringLiteral("2")}) &&
                 lab(QStringLiteral("silence"), {QStringLiteral("3")});
    for (int k = 1; ready && k <= env("LAB_ROUTERS").toInt(); ++k)
        ready = lab(QStringLiteral("ratelimit"), {QString::number(k)});
    if (!ready) {
        std::fprintf(stderr, "the lab did not take the thinned and the silent router\n");
        return 1;
    }
    measure_icmp_names("ICMP, names from the hosts file (ratio: to mtr's)", mtr, before);
    if (!lab(QStringLiteral("mutedns"))) {
        std::fprintf(stderr, "the lab did not take the silent name server\n");
        return 1;
    }
    measure_icmp_names("ICMP, a name server that never answers (ratio: to mtr's)", mtr, before);
    lab(QStringLiteral("filesdns"));
    for (int k = 1; k <= env("LAB_ROUTERS").toInt(); ++k)
        lab(QStringLiteral("speak"), {QString::number(k)});
    return 0;
}
