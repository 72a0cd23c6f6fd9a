// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/fake_tools.h"

#include <QList>
#include <QString>
#include <QStringList>

// Why the files do not hold to the program's JSON Schemas (docs/*.schema.json), checked by
// support/validate_json.py with python3-jsonschema: a record (.jsonl) line by line, a report
// whole; empty when they do.
QString schema_fault(const QStringList &paths);

// Installs the platform's trace tool as one that prints a header for `target` and, in its
// k-th run, the hop lines of rounds[k - 1] (the last one's from then on), each after
// `pause_ms`, then exits 0.
void install_round_tool(FakeTools &tools, const QString &target, const QList<QStringList> &rounds,
                        int pause_ms = 0);
