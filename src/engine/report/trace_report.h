// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_history.h"
#include "engine/figures/hop_statistics.h"
#include "engine/owners/as_path.h"
#include "engine/owners/location_database.h"
#include "engine/owners/network_owner.h"
#include "engine/parse/hop_detail.h"
#include "engine/reading/route_tracker.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QFileDevice;
class QJsonObject;

// A trace as it leaves the program: what was asked, when, how it ended, and every hop.
struct TraceReport {
    QString target;
    QString family; // "IPv4" or "IPv6", as the trace ran; as asked until it runs
    int max_hops = 0;
    int timeout = 0; // per-probe wait in seconds
    bool resolve = true;
    QString method = QStringLiteral("UDP"); // how it probed: "UDP", "ICMP" or "TCP"
    int port = 0;                           // the TCP method's port; 0 for the others
    QDateTime started;                      // written in UTC whatever zone it was taken in
    QString verdict;                        // "running" while the trace runs
    QList<HopDetail> hops;                  // over rounds: each hop's latest line
    // Over rounds: how many ran and every hop's figures with its responders; 0 and none for
    // a single trace, whose report stays as it was.
    int rounds = 0;
    QList<HopStats> statistics;
    // Over rounds: each hop's rounds, when each began, its RTT or a loss, its responder.
    RoundHistory history;
    // Over rounds: the hop the destination answered at (0: it never did), the distinct paths
    // and the route changes.
    int destination_hop = 0;
    QList<RoutePath> paths;
    QList<RouteChange> route_changes;
    // The responders' owners by address, and the database they come from (none without one).
    QHash<QString, NetworkOwner> owners;
    std::optional<OwnersSource> owners_source;
};

// The ASes of the report's route (as_path), each hop by the responder the report names it by:
// over rounds its most frequent one, else its line's.
QList<AsPathStep> report_as_path(const TraceReport &report);

enum class ReportFormat { Text, Csv, Json };

// The save dialog's filters, in the order it offers them.
inline const QString kTextReportFilter = QStringLiteral("Text report (*.txt)");
inline const QString kCsvReportFilter = QStringLiteral("CSV (*.csv)");
inline const QString kJsonReportFilter = QStringLiteral("JSON (*.json)");
// The three joined for QFileDialog.
QString report_filters();

// The format a save writes: the file name's extension when it is .txt, .csv or .json (any
// case), otherwise the chosen filter; nothing when neither is known.
std::optional<ReportFormat> format_for(const QString &selected_filter, const QString &file_name);

// The file name with the chosen filter's extension appended when it has none of the three
// report extensions ("route.example.net" becomes "route.example.net.csv"); unchanged when it
// has one or the filter is not one of the three.
QString with_report_extension(const QString &file_name, const QString &selected_filter);

// The lost probes of a hop.
qsizetype lost_probes(const HopDetail &hop);

// A probe time in ms as every report writes it: its shortest exact decimal form ("0.512").
QString probe_ms_text(double ms);

// A figure worked out over rounds as every report carries it: a time in ms to 3 decimals
// ("0.037", "3.000"), a percentage to 1 ("33.3"). JSON writes the figure's number, which
// QJsonDocument gives in its shortest form (0.037, 3, 33.3).
QString report_ms(double ms);
QString report_percent(double percent);

// The format of a JSON report, its first key's value (docs/vantorra-report-1.schema.json).
inline const QString kReportSchema = QStringLiteral("vantorra-report/1");

// `object` as JSON, "schema": `schema` its first key (QJsonObject writes its keys in the order
// of their names): whoever reads the file knows what it is from its first line.
QByteArray json_with_schema_first(const QJsonObject &object, const QString &schema,
                                  bool indented);

// The report in UTF-8.
//
// Text: a header block ("Target:", "Family:", "Max hops:", "Timeout:", "Resolve:", "Method:"
// ("TCP port 443" for TCP), "Started:", "Verdict:"), a blank line, then one row per hop in columns
// aligned by character (code point) count: Hop, Address, Hostname, RTT, Probe 1..n (ms, "*" when
// lost, lined up on the decimal point), Lost, Note (the annotation). A hop answered by several
// responders is followed by one line per responder with its address, its name and the times of the
// probes it answered. Control characters in any field are shown as spaces so that a row stays one
// line. LF line ends. With statistics, "Rounds:" follows "Verdict:", the hops' table (each hop's
// latest line) is titled "Latest round", and a second table follows it: Hop, Address, Hostname,
// Loss %, Sent, Last, Avg, Best, Worst, StDev (the most frequent responder, times to 3 decimals,
// the loss to 1), and under a hop with several responders one line per responder with its
// answers in the Sent column and its own times. Over rounds the header ends with "Loss:", the
// series' reading of its loss (loss_summary, "Loss:      none to the destination; hop 2
// (10.0.0.2) limits its replies"), and after the statistics come two sections: "Paths" (Rounds,
// First, Last, Loss %, Avg at the path's end, its Hops joined by " > ") and "Route changes"
// (Round, Time in UTC, Hop, From, To; a line per hop that changed; "none" when the route
// never changed).
// With owners (owners_source), "Owners:" (the
// database's vendor, date and path) and "AS path:" follow in the header, and both tables have
// the columns AS (NetworkOwner::as_text) and Country (the code) after Hostname; without, the
// report is as it was.
//
// CSV (RFC 4180, CRLF line ends): a header row, then one row per hop with the columns
//   hop, address, hostname, asn, as_name, country, network (the address's owner, empty where
//   unknown), rtt, probe_1_ms..probe_n_ms (n: the most probes of any hop; a lost
//   or missing probe is empty), lost, annotation,
//   responder_1_address, responder_1_hostname..responder_m_* (m: the most responders of any
//   hop that has several; present only then, empty for hops with one),
//   with statistics: loss_pct (1 decimal), sent, last_ms, avg_ms, best_ms, worst_ms, stdev_ms
//   (3 decimals, empty for a hop without answers), responders (their addresses in the order
//   first seen, separated by spaces), carried_loss_pct (1 decimal: the least loss of the hop
//   and every later hop that answered; empty for a hop that never answered),
//   target, family, max_hops, timeout_s, resolve (true/false), method, port (empty unless
//   TCP), started, verdict, and with
//   statistics rounds.
// With statistics a row's address and hostname are the hop's most frequent responder's ("*" when
// none ever answered); its rtt, probe, lost, annotation and responder_k columns are its latest
// round's line. The trace's columns repeat on every row so that each row stands alone; a
// report without hops has one row whose hop columns are empty.
//
// JSON: one object with the keys
//   schema ("vantorra-report/1", the first), target, family (strings), max_hops, timeout_s (numbers), resolve (bool), method (string),
//   port (number; null unless TCP),
//   started (ISO 8601 UTC string, null when unknown), verdict (string),
//   hops: array of { hop (number), owner (of the address below, null while unknown: network,
//                    asn, as_name, country, country_name, flags (array of "anycast",
//                    "satellite", "anonymous-proxy", "drop"), class (of an address no
//                    database holds: "private", ... "unlisted"; null for one it holds), each
//                    null where unknown), then for a single trace the hop's line:
//                    address, hostname, rtt (strings),
//                    probes_ms (array of numbers, null for a lost probe), lost (number),
//                    annotation (string, null when none),
//                    responders (array of { address, hostname }, in the order they answered;
//                                one entry for most hops, none for a timeout);
//                    with statistics instead: address, hostname (the most frequent
//                      responder's, "*" when none ever answered), latest (the latest round's
//                      line, with the keys above), statistics { sent, lost (numbers), loss_pct,
//                      last_ms, avg_ms, best_ms, worst_ms, stdev_ms (numbers, null without
//                      answers), responders (array of { address, hostname, answers, avg_ms,
//                      best_ms, worst_ms, owner }, in the order first seen) }, rounds (array) },
//   with statistics: rounds (number), and beside each hop's statistics carried_loss_pct
//   (number; null for a hop that never answered); loss_origin ({ hop, address,
//   to_destination_pct }: where loss that carries to the last hop that answered begins; null
//   when none does), paths (array of { hops (array of addresses, "*" for a hop none of its
//   rounds answered), rounds, first_round, last_round, loss_pct, avg_ms (at the path's end;
//   null when none of its rounds answered there) }, in the order first seen), route_changes
//   (array of { round, time (ISO 8601 UTC to the millisecond), changes (array of { hop, from,
//   to }) }, oldest first).
//   as_path: array of { asn, as_name (null without one), first_hop, last_hop } (report_as_path),
//   owners_source: { path, vendor, created (ISO 8601 UTC) } or null without a database.
//
// Probe times are written in their shortest exact decimal form ("0.512", "12"); figures over
// rounds as report_ms() and report_percent() give them, in JSON as numbers (0.037, 33.3).
QByteArray write_report(const TraceReport &report, ReportFormat format);

// Writes bytes to path through QSaveFile: afterwards the file holds all of them or is as it
// was. On failure returns false and sets *error (when given) to the system's reason. A path
// that names a device, a pipe or a socket is written in place, never replaced.
bool save_report(const QString &path, const QByteArray &bytes, QString *error);

// Why save_report could not write to path, found without writing to it: the system's reason,
// or empty when it may.
QString save_refusal(const QString &path);

// Writes every byte to a file opened unbuffered; false when a write fails, the file's
// errorString() then the system's reason.
bool write_all(QFileDevice &file, const QByteArray &bytes);
