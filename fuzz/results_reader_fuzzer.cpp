// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for reading a report or a record back: whatever the bytes, the reader gives
// the file's figures or one line naming its first fault; what it gives shows and reports
// without fault; and every round it read writes back to the same round.

#include "engine/records/opened_results.h"
#include "engine/run/trace_run.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void violated(const char *what, const QString &detail = QString()) {
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::abort();
}

bool same(const RecordedRound &a, const RecordedRound &b) {
    if (a.number != b.number || a.started != b.started || a.counted != b.counted ||
        a.success != b.success || a.message != b.message || a.events.size() != b.events.size())
        return false;
    for (size_t i = 0; i < a.events.size(); ++i) {
        if (a.events[i].kind != b.events[i].kind || !(a.events[i].detail == b.events[i].detail) ||
            a.events[i].text != b.events[i].text)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const OpenedResults opened = read_results(bytes, QStringLiteral("input"));
    if (!opened.ok()) {
        if (!opened.error.startsWith(QLatin1String("input: ")) || opened.error.contains('\n') ||
            opened.fault.isEmpty())
            violated("a fault that is not one line naming the file:", opened.error);
        return 0;
    }
    if (opened.partial_tail && bytes.endsWith('\n'))
        violated("a partial last line in a file that ends a line");
    for_each_round(opened, [](RecordedRound &round) {
        const std::optional<RecordedRound> again = round_from_json(record_round_json(round, {}));
        if (!again || !same(*again, round))
            violated("a round that does not write back to itself, round",
                     QString::number(round.number));
    });
    TraceRun run;
    if (!run.show_opened(opened) || run.running())
        violated("a file that opened did not show");
    const TraceReport report = run.report();
    for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Csv, ReportFormat::Json})
        (void)write_report(report, format);
    return 0;
}
