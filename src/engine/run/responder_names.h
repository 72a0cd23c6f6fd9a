// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>

// Looks a numeric address up for its host name; empty when it has none. Blocks for as long as
// the resolver takes.
using NameLookupFn = std::function<QString(const QString &address)>;

// The system resolver's reverse lookup (getnameinfo, a name required).
QString system_lookup_name(const QString &address);

// The lookup a trace run and the window begin with: the system's, unless the process has set
// another for all of them (a test program does, so that no test asks a name server).
NameLookupFn default_name_lookup();
void set_default_name_lookup(NameLookupFn lookup);

// The names of a series' responders, each address looked up once, off the calling thread. The
// tool of a series runs with numeric output: its own look-ups, made between its probes for every
// round, would take their time out of the probes' waits. A look-up that never answers holds
// nothing up: its address keeps its numeric form, and nobody waits for its thread.
class ResponderNames : public QObject {
    Q_OBJECT

public:
    explicit ResponderNames(QObject *parent = nullptr);

    // Forgets every name and the look-ups under way (their answers are dropped); from here
    // looks up with `lookup`, or not at all when it is empty.
    void reset(NameLookupFn lookup = {});
    bool active() const { return static_cast<bool>(lookup); }

    // Starts the look-up of each answered probe's address that was not asked for before.
    void ask(const QList<Probe> &probes);
    // `name` is known for `address` already (found before, and kept): it is not looked up.
    void know(const QString &address, const QString &name);
    // The name found for `address`; empty while none is known.
    QString name(const QString &address) const;

    // Copies with the names found so far in place of the tool's: each probe's, the record's and
    // each responder's. An address without a name found keeps what the tool said.
    HopDetail named(HopDetail line) const;
    QList<HopDetail> named(QList<HopDetail> lines) const;
    QList<HopStats> named(QList<HopStats> hops) const;

    // Look-ups that may run at once; the others wait their turn in the order asked.
    static constexpr int kMostAtOnce = 4;

signals:
    // In the owner's thread.
    void name_found(const QString &address, const QString &name);

private:
    void start_next();
    NameLookupFn lookup;
    quint64 generation = 0; // a reset's answers to older look-ups are not this one's
    int running = 0;
    QSet<QString> asked;
    std::deque<QString> waiting;
    QHash<QString, QString> names;
};
