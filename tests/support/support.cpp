// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages.h"
#include "records.h"

#include <QtTest>

namespace {
// Keeps the text alone; the severity and the source context are dropped, so a test can't tell a
// warning from a debug message.
void collect(QtMsgType, const QMessageLogContext &, const QString &text) {
    Messages::all() << text;
}
} // namespace

void Messages::install() {
    qInstallMessageHandler(collect);
}

// The list is built on first use, so a message can arrive before any test has asked for it. The
// reference leads to that same list, which is how a test clears it.
QStringList &Messages::all() {
    static QStringList messages;
    return messages;
}

// The number goes in first and the three strings in a single arg() call, so a percent sign inside
// a hostname isn't taken for a placeholder.
char *toString(const HopRecord &r) {
    return QTest::toString(
        QStringLiteral("%1 | %2 | %3 | %4").arg(r.hop).arg(r.address, r.hostname, r.rtt));
}

char *toString(const std::optional<HopRecord> &r) {
    return r ? toString(*r) : QTest::toString(QStringLiteral("nothing"));
}

namespace {
QString probe_text(const Probe &p) {
    if (p.lost())
        return QStringLiteral("*");
    QString text = QStringLiteral("%1 (%2) %3").arg(p.hostname, p.address).arg(*p.rtt_ms);
    if (!p.annotation.isEmpty())
        text += QLatin1Char(' ') + p.annotation;
    return text;
}

// An empty list gives "[]", which stays distinct from the "nothing" printed for an absent list.
QString probes_text(const QList<Probe> &probes) {
    QStringList parts;
    for (const Probe &p : probes)
        parts << probe_text(p);
    return QLatin1Char('[') + parts.join(QStringLiteral("; ")) + QLatin1Char(']');
}
} // namespace

char *toString(const Probe &p) {
    return QTest::toString(probe_text(p));
}

char *toString(const QList<Probe> &probes) {
    return QTest::toString(probes_text(probes));
}

char *toString(const HopDetail &d) {
    return QTest::toString(QStringLiteral("%1 | %2 | %3 | %4 %5 annotation '%6'")
                               .arg(d.record.hop)
                               .arg(d.record.address, d.record.hostname, d.record.rtt,
                                    probes_text(d.probes), d.annotation));
}

char *toString(const std::optional<HopDetail> &d) {
    return d ? toString(*d) : QTest::toString(QStringLiteral("nothing"));
}

char *toString(const std::optional<QList<Probe>> &probes) {
    return probes ? toString(*probes) : QTest::toString(QStringLiteral("nothing"));
}
