// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the hop line parser: every input, under both dialects and under each
// route tool's dialect, must give either nothing or a record that keeps the parser's promises.

#include "engine/parse/hop_parser.h"
#include "engine/tools/tool_dialects.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void violated(const char *what, const QString &line, const QString &system) {
    std::fprintf(stderr, "%s: [%s] %s\n", what, qPrintable(system), qPrintable(line));
    std::abort();
}

// One parser behind both calls: the record is always the detail's.
void check_same(const QString &line, const QString &system) {
    const auto detail = parse_hop_detail(line, system);
    const auto record = parse_hop_line(line, system);
    if (detail.has_value() != record.has_value() || (record && detail->record != *record))
        violated("record differs from the detail's", line, system);
}

void check(const std::optional<HopDetail> &detail, const QString &line, const QString &system) {
    if (!detail)
        return;
    const HopRecord *record = &detail->record;
    if (record->address.isEmpty() || record->hostname.isEmpty() || record->rtt.isEmpty())
        violated("empty field", line, system);
    if (record->rtt != QLatin1String("* * *")) {
        // "v1 / v2 / v3 ms", then on Unix the hop's annotation ("!N") once: values hold no
        // space (a value may itself be "/"), so the words alternate between values and
        // separators and end in "ms".
        QStringList words = record->rtt.split(QLatin1Char(' '));
        if (system != QLatin1String("windows") && !detail->annotation.isEmpty()) {
            if (words.last() != detail->annotation ||
                !detail->annotation.startsWith(QLatin1Char('!')))
                violated("annotation not at the end of the round-trip text", line, system);
            words.removeLast();
        }
        if (words.size() % 2 != 0 || words.last() != QLatin1String("ms"))
            violated("round-trip text not ending in ms", line, system);
        if (words.size() > 6)
            violated("more than three times", line, system);
        for (qsizetype i = 0; i + 1 < words.size(); ++i) {
            if (words.at(i).isEmpty() || (i % 2 == 1 && words.at(i) != QLatin1String("/")))
                violated("malformed round-trip text", line, system);
        }
    }
    // The hop number is the line's leading number.
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    qsizetype end = i;
    while (end < line.size() && line.at(end) >= QLatin1Char('0') &&
           line.at(end) <= QLatin1Char('9'))
        ++end;
    bool ok = false;
    const long long leading = line.mid(i, end - i).toLongLong(&ok);
    if (!ok || leading != record->hop)
        violated("hop number is not the leading number", line, system);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The worker hands the parser trimmed, non-empty lines.
    const QString line =
        QString::fromLocal8Bit(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))
            .trimmed();
    if (line.isEmpty())
        return 0;
    for (const QString &system : {QStringLiteral("linux"), QStringLiteral("windows")}) {
        check_same(line, system);
        check(parse_hop_detail(line, system), line, system);
    }
    for (const ToolKind kind : {ToolKind::Inetutils, ToolKind::Tracepath}) {
        const auto detail = parse_tool_line(kind, line, QStringLiteral("linux"));
        check(detail, line, QStringLiteral("linux, ") + tool_display_name(kind));
    }
    return 0;
}
