// SPDX-License-Identifier: GPL-3.0-or-later
// A series until Stop of 10.0.0.9 (the fake tool first on PATH), recorded in the folder given,
// that says on standard output where its record is ("record PATH") and, after each round, the
// hops its table shows as a report has them ("round N [...]"), for a test to kill mid-way.
#include "engine/run/trace_run.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TraceRun run;
    run.set_record_folder(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&run, &TraceRun::record_started, &run, [](const QString &path) {
        std::printf("record %s\n", qPrintable(path));
        std::fflush(stdout);
    });
    QObject::connect(&run, &TraceRun::round_ended, &run, [&run](int number) {
        const QJsonObject report =
            QJsonDocument::fromJson(write_report(run.report(), ReportFormat::Json)).object();
        const QByteArray hops =
            QJsonDocument(report.value(QStringLiteral("hops")).toArray()).toJson(QJsonDocument::Compact);
        std::printf("round %d %s\n", number, hops.constData());
        std::fflush(stdout);
    });
    QObject::connect(&run, &TraceRun::finished, &app, &QCoreApplication::quit);
    TraceSettings s;
    s.target = QStringLiteral("10.0.0.9");
    s.ip_version = QStringLiteral("IPv4");
    s.rounds = 0;
    s.interval_ms = 0;
    s.resolve = false;
    s.platform = QStringLiteral("linux");
    if (!run.start(s))
        return 2;
    return app.exec();
}
