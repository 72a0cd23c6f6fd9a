// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/owners/location_database.h"
#include "engine/owners/network_owner.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThread;

// The owners of a trace's responders, each address looked up once, in a thread of its own:
// the database is opened there on a trace's first look-up, never before, and stays open for
// the next traces. A look-up takes microseconds, so that waiting for the ones under way
// (settle) costs nothing a user would see.
class OwnerLookup : public QObject {
    Q_OBJECT

public:
    explicit OwnerLookup(QObject *parent = nullptr);
    // Waits for the look-up under way, if any, and ends the thread.
    ~OwnerLookup() override;

    // Forgets every owner; from here looks up in the database at `path`, or, when it is
    // empty, in the first of `defaults` there is, and opens it now unless it is open. Says
    // once (unavailable) when there is none.
    void reset(const QString &path, const QStringList &defaults);
    // Looks up each numeric address not asked for since the reset, in a batch with the others
    // asked before the event loop turns.
    void ask(const QString &address);
    void ask(const QStringList &addresses);

    // The owner found of `address`; not known() while none is.
    NetworkOwner owner(const QString &address) const { return found.value(address); }
    const QHash<QString, NetworkOwner> &owners() const { return found; }
    // The database the owners come from; none before it is open or when there is none.
    const std::optional<OwnersSource> &source() const { return about; }

    // Waits for every look-up asked for and takes their owners in (owners_found, when any
    // came, before it returns).
    void settle();

signals:
    // Owners have been found, a batch at a time.
    void owners_found();
    // No database can be read, in words for the user; once after each reset.
    void unavailable(const QString &reason);

private:
    struct Shared;
    // Queued: the look-ups asked for since the event loop last turned go as one job; the
    // answers the thread has given come in.
    Q_INVOKABLE void send();
    Q_INVOKABLE void take_answers();
    std::shared_ptr<Shared> shared;
    QThread *thread = nullptr;
    quint64 generation = 0;
    QString path;
    QStringList defaults;
    bool sending = false; // a send is due when the event loop turns
    QStringList to_send;
    QSet<QString> asked;
    QHash<QString, NetworkOwner> found;
    std::optional<OwnersSource> about;
    bool said_unavailable = false;
};
