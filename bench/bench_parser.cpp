// SPDX-License-Identifier: GPL-3.0-or-later
// Hop line parser throughput on recorded tool output, per dialect.

#include "engine/parse/hop_parser.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// Every trimmed, non-empty line of the fixtures whose names start with `prefix`.
QStringList recorded_lines(const QString &prefix) {
    QStringList lines;
    const QDir dir(QStringLiteral(FIXTURE_DIR));
    for (const QString &name : dir.entryList({prefix + QStringLiteral("*.txt")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        // A fixture that cannot be opened is skipped, which shows only as a smaller "lines"
        // counter.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            // Splitting at '\n' leaves the '\r' of a CRLF file on the line; trimming removes it.
            const QString line = QString::fromLocal8Bit(raw).trimmed();
            if (!line.isEmpty())
                lines << line;
        }
    }
    return lines;
}

void parse_lines(benchmark::State &state, const QString &prefix, const QString &system) {
    // Read before the timed loop, so disk access and decoding stay out of the figure.
    const QStringList lines = recorded_lines(prefix);
    int hops = 0;
    for (auto _ : state) {
        for (const QString &line : lines) {
            const auto record = parse_hop_line(line, system);
            hops += record ? 1 : 0;
            // Keeps the compiler from dropping a parse whose result is otherwise barely used.
            benchmark::DoNotOptimize(record);
        }
    }
    // An item is a line, whether or not it parsed as a hop: 200 lines over 1000 iterations count
    // as 200000.
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.counters["lines"] = static_cast<double>(lines.size());
    benchmark::DoNotOptimize(hops);
}

void BM_unix_dialect(benchmark::State &state) {
    // The prefix picks the fixtures and the last argument the parser's dialect, so the two must
    // agree.
    parse_lines(state, QStringLiteral("linux_"), QStringLiteral("linux"));
}
void BM_windows_dialect(benchmark::State &state) {
    parse_lines(state, QStringLiteral("windows_"), QStringLiteral("windows"));
}

} // namespace

BENCHMARK(BM_unix_dialect);
BENCHMARK(BM_windows_dialect);
BENCHMARK_MAIN();
