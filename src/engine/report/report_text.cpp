// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_writer.h"

#include "common/app_info.h"
#include "engine/reading/carried_loss.h"

#include <QStringList>

#include <algorithm>

namespace report_writer {
namespace {

// What a terminal or a mail shows as one character: a code point, not a UTF-16 unit.
qsizetype char_count(const QString &s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!s.at(i).isLowSurrogate()) {
            ++n;
        }
    }
    return n;
}

// A field on one line: a name with a line break or a tab would tear the columns apart.
QString one_line(QString s) {
    for (QChar &c : s) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    return s;
}

// Decimal: right-aligned on the decimal point, so that times of one column compare at a glance.
enum class Align { Left, Right, Decimal };

qsizetype fraction_length(const QString &s) {
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : s.size() - dot;
}

// Pads the cells of a decimal column (below its title) on the right to a common fraction.
void align_decimals(QList<QStringList> &rows, qsizetype c) {
    qsizetype widest = 0;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        widest = std::max(widest, fraction_length(rows.at(r).at(c)));
    }
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QString &cell = rows[r][c];
        if (!cell.isEmpty()) {
            cell += QString(widest - fraction_length(cell), QLatin1Char(' '));
        }
    }
}

// Rows (the first one the titles) in columns aligned by character count.
QString aligned(QList<QStringList> rows, const QList<Align> &aligns) {
    QString out;
    for (qsizetype c = 0; c < aligns.size(); ++c) {
        if (aligns.at(c) == Align::Decimal) {
            align_decimals(rows, c);
        }
    }
    QList<qsizetype> widths(aligns.size(), 0);
    for (QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            row[c] = one_line(row.at(c));
            widths[c] = std::max(widths[c], char_count(row.at(c)));
        }
    }
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0) {
                line += QStringLiteral("  ");
            }
            const QString pad(widths[c] - char_count(row.at(c)), QLatin1Char(' '));
            line += aligns[c] == Align::Left ? row.at(c) + pad : pad + row.at(c);
        }
        // Trailing blanks of the last columns are noise in a mail.
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

// The AS and Country columns of an address; none in a report written without a location
// database, which stays as it was.
QStringList owner_cells(const TraceReport &r, const QString &address) {
    if (!r.owners_source) {
        return {};
    }
    const NetworkOwner owner = r.owners.value(address);
    return {owner.as_text(), owner.country};
}

QStringList owner_titles(const TraceReport &r) {
    if (!r.owners_source) {
        return {};
    }
    return {QStringLiteral("AS"), QStringLiteral("Country")};
}

// The figures of every hop over the rounds, and of each responder where a hop had several.
QString statistics_table(const TraceReport &r) {
    const QStringList owners = owner_titles(r);
    QList<QStringList> rows{
        QStringList{QStringLiteral("Hop"), QStringLiteral("Address"), QStringLiteral("Hostname")} +
        owners +
        QStringList{QStringLiteral("Loss %"), QStringLiteral("Sent"), QStringLiteral("Last"),
                    QStringLiteral("Avg"), QStringLiteral("Best"), QStringLiteral("Worst"),
                    QStringLiteral("StDev")}};
    QList<Align> aligns{Align::Right, Align::Left, Align::Left};
    for (qsizetype c = 0; c < owners.size(); ++c) {
        aligns << Align::Left;
    }
    for (int c = 0; c < 7; ++c) {
        aligns << Align::Right;
    }
    for (const HopStats &stats : r.statistics) {
        const HopRowTexts t = hop_row_texts(stats, kReportFigures);
        const ResponderStats *top = stats.most_seen_responder();
        rows << QStringList{t.hop, t.address, t.hostname} +
                    owner_cells(r, top ? top->address : QString()) +
                    QStringList{t.loss, t.sent, t.last, t.avg, t.best, t.worst, t.stdev};
        if (stats.responders.size() < 2) {
            continue;
        }
        for (const ResponderStats &responder : stats.responders) {
            const RunningTimes &times = responder.times;
            rows << QStringList{QString(), responder.address, responder.name} +
                        owner_cells(r, responder.address) +
                        QStringList{QString(),
                                    QString::number(responder.answers()),
                                    report_ms(times.last()),
                                    report_ms(times.mean()),
                                    report_ms(times.best()),
                                    report_ms(times.worst()),
                                    report_ms(times.stdev())};
        }
    }
    return aligned(rows, aligns);
}

// The distinct paths: their rounds, their end's loss and average, and their hops.
QString paths_table(const TraceReport &r) {
    QList<QStringList> rows{{QStringLiteral("Rounds"), QStringLiteral("First"),
                             QStringLiteral("Last"), QStringLiteral("Loss %"), QStringLiteral("Avg"),
                             QStringLiteral("Hops")}};
    for (const RoutePath &path : r.paths) {
        rows << QStringList{QString::number(path.rounds),
                            QString::number(path.first_round),
                            QString::number(path.last_round),
                            report_percent(path.loss_pct),
                            path.end_times.count() > 0 ? report_ms(path.avg_ms) : QStringLiteral("-"),
                            path.hops.join(QStringLiteral(" > "))};
    }
    return aligned(rows, {Align::Right, Align::Right, Align::Right, Align::Right, Align::Right,
                          Align::Left});
}

// One line per hop that changed, under its round and time.
QString changes_table(const TraceReport &r) {
    if (r.route_changes.isEmpty())
        return QStringLiteral("none\n");
    QList<QStringList> rows{{QStringLiteral("Round"), QStringLiteral("Time"), QStringLiteral("Hop"),
                             QStringLiteral("From"), QStringLiteral("To")}};
    for (const RouteChange &change : r.route_changes) {
        for (qsizetype i = 0; i < change.hops.size(); ++i) {
            const RouteChange::Hop &hop = change.hops[i];
            rows << QStringList{i == 0 ? QString::number(change.round) : QString(),
                                i == 0 ? change_time_text(change) : QString(),
                                QString::number(hop.hop), hop.from, hop.to};
        }
    }
    return aligned(rows, {Align::Right, Align::Left, Align::Right, Align::Left, Align::Left});
}

} // namespace

QString write_text(const TraceReport &r) {
    QString out;
    const auto header = [&out](const char *label, const QString &value) {
        out += QString::fromLatin1(label).leftJustified(11) + one_line(value) + QLatin1Char('\n');
    };
    out += APP_NAME + QStringLiteral(" trace report\n");
    header("Target:", r.target);
    header("Family:", r.family);
    header("Max hops:", QString::number(r.max_hops));
    header("Timeout:", QString::number(r.timeout) + QStringLiteral(" s"));
    header("Resolve:", r.resolve ? QStringLiteral("yes") : QStringLiteral("no"));
    header("Method:",
           r.port > 0 ? QStringLiteral("%1 port %2").arg(r.method).arg(r.port) : r.method);
    header("Started:", started_text(r.started));
    header("Verdict:", r.verdict);
    if (!r.statistics.isEmpty()) {
        header("Rounds:", QString::number(r.rounds));
        // "Loss: none to the destination", its words after the label.
        header("Loss:", loss_summary(r.statistics, r.destination_hop > 0)
                            .mid(int(qstrlen("Loss: "))));
    }
    if (r.owners_source) {
        // Where the owners came from, and how old they are.
        const OwnersSource &s = *r.owners_source;
        QStringList parts;
        if (!s.vendor.isEmpty()) {
            parts << s.vendor;
        }
        if (s.created.isValid()) {
            parts << s.created.toUTC().toString(QStringLiteral("yyyy-MM-dd"));
        }
        parts << s.path;
        header("Owners:", parts.join(QStringLiteral(", ")));
        const QString path = as_path_text(report_as_path(r));
        header("AS path:", path.isEmpty() ? QStringLiteral("none") : path);
    }
    out += QLatin1Char('\n');

    const qsizetype probes = widest_probes(r);
    QList<Align> aligns{Align::Right, Align::Left, Align::Left};
    QStringList titles{QStringLiteral("Hop"), QStringLiteral("Address"),
                       QStringLiteral("Hostname")};
    for (const QString &title : owner_titles(r)) {
        titles << title;
        aligns << Align::Left;
    }
    titles << QStringLiteral("RTT");
    aligns << Align::Left;
    for (qsizetype i = 0; i < probes; ++i) {
        titles << QStringLiteral("Probe %1").arg(i + 1);
        aligns << Align::Decimal;
    }
    titles << QStringLiteral("Lost") << QStringLiteral("Note");
    aligns << Align::Right << Align::Left;

    // Over rounds these are the latest round's lines; the table after them is of all rounds.
    if (!r.statistics.isEmpty()) {
        out += QStringLiteral("Latest round\n");
    }
    QList<QStringList> rows{titles};
    for (const HopDetail &hop : r.hops) {
        QStringList row =
            QStringList{QString::number(hop.record.hop), hop.record.address, hop.record.hostname} +
            owner_cells(r, hop.record.address) + QStringList{hop.record.rtt};
        for (qsizetype i = 0; i < probes; ++i) {
            row << probe_text(hop, i, QStringLiteral("*"));
        }
        row << QString::number(lost_probes(hop)) << hop.annotation;
        rows << row;
        // One line per responder with the probes it answered, under the row it belongs to.
        for (const Responder &responder : extra_responders_of(hop)) {
            QStringList line = QStringList{QString(), responder.address, responder.hostname} +
                               owner_cells(r, responder.address) + QStringList{QString()};
            for (qsizetype i = 0; i < probes; ++i) {
                const bool its =
                    i < hop.probes.size() &&
                    Responder{hop.probes.at(i).address, hop.probes.at(i).hostname} == responder;
                line << (its ? probe_text(hop, i, QString()) : QString());
            }
            line << QString() << QString();
            rows << line;
        }
    }

    out += aligned(rows, aligns);
    if (!r.statistics.isEmpty()) {
        out += QLatin1Char('\n') + statistics_table(r);
        out += QStringLiteral("\nPaths\n") + paths_table(r);
        out += QStringLiteral("\nRoute changes\n") + changes_table(r);
    }
    return out;
}

} // namespace report_writer
