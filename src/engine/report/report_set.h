// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/report/trace_report.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What a document of several reports says it is, as its first key in JSON.
inline const QString kReportSchema = QStringLiteral("vantorra-report/1");

// The reports of several traces as one document, in the order given:
// - text: each report as write_report() writes it, one after another, a line of "=" and a blank
//   line before every one but the first;
// - CSV: one table, its first column `target`, then the hops' columns of write_report()'s table
//   but its own `target`, wide enough for every report (a trace's rounds count empty when it
//   has none); then, when any report has rounds, a blank line and one rounds table, `target`
//   first, then write_report()'s rounds columns;
// - JSON: {"schema": kReportSchema, "reports": [each report's object]}.
// A single report is written as write_report() writes it, whatever the format.
QByteArray write_reports(const QList<TraceReport> &reports, ReportFormat format);
