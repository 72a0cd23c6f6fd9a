// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/responder_names.h"

#include "engine/tools/address_family.h"

#include <QMutex>
#include <QThread>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <memory>
#include <utility>

// Finds host names for numeric addresses on background threads and lays them over hop data. ask()
// queues addresses not seen before, start_next() gives each a thread while fewer than kMostAtOnce
// run, and each thread's end stores its name, emits name_found() and starts the next. The object's
// members are touched only in its own thread, so they need no lock; the mutex guards the
// process-wide default lookup. Until reset() supplies a lookup, ask() does nothing.
QString system_lookup_name(const QString &address) {
    const std::optional<QByteArray> bytes = numeric_address(address);
    if (!bytes)
        return {};
    // Zeroed so that the fields not set below, such as the port, are 0.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (bytes->size() == 4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, bytes->constData(), 4);
        length = sizeof(sockaddr_in);
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, bytes->constData(), 16);
        length = sizeof(sockaddr_in6);
    }
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes a nameless address fail; otherwise its numeric text would come back as if
    // it were a name.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&storage), length, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromUtf8(host);
}

namespace {

QMutex default_lookup_mutex;

// Returns a reference to the shared function, so callers must hold default_lookup_mutex while
// using it.
NameLookupFn &default_lookup() {
    static NameLookupFn lookup = system_lookup_name;
    return lookup;
}

} // namespace

NameLookupFn default_name_lookup() {
    const QMutexLocker lock(&default_lookup_mutex);
    return default_lookup();
}

void set_default_name_lookup(NameLookupFn lookup) {
    const QMutexLocker lock(&default_lookup_mutex);
    default_lookup() = std::move(lookup);
}

ResponderNames::ResponderNames(QObject *parent) : QObject(parent) {}

void ResponderNames::reset(NameLookupFn with) {
    lookup = std::move(with);
    // Outdates the threads still running: each compares the number it was started under with this
    // one and drops its answer.
    ++generation;
    running = 0; // the threads of older look-ups end by themselves, uncounted
    asked.clear();
    waiting.clear();
    names.clear();
}

// Lasts until the next reset(), which clears both sets, so kept names have to be given after it.
void ResponderNames::know(const QString &address, const QString &name) {
    asked.insert(address);
    names.insert(address, name);
}

void ResponderNames::ask(const QList<Probe> &probes) {
    if (!lookup)
        return;
    for (const Probe &probe : probes) {
        if (probe.lost() || probe.address.isEmpty() || asked.contains(probe.address))
            continue;
        // Marked when queued, not when answered, so an address repeated in this list or a later
        // one is not queued twice, and a failed look-up is not retried before reset().
        asked.insert(probe.address);
        waiting.push_back(probe.address);
    }
    start_next();
}

void ResponderNames::start_next() {
    // With six addresses four start and two wait; each thread that ends lets one more in.
    while (running < kMostAtOnce && !waiting.empty()) {
        const QString address = std::move(waiting.front());
        waiting.pop_front();
        ++running;
        auto found = std::make_shared<QString>();
        // The thread is nobody's child and deletes itself once it has ended, so that Stop,
        // a new trace or the window's close never wait for a resolver that does not answer.
        QThread *thread =
            QThread::create([found, address, with = lookup] { *found = with(address); });
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // With `this` as context the handler runs in this object's thread, and not at all once the
        // object is destroyed.
        connect(thread, &QThread::finished, this, [this, found, address, asked_in = generation] {
            // Must come before the decrement: reset() has already set the count to 0, and an older
            // thread would take it below.
            if (asked_in != generation)
                return;
            --running;
            // An empty answer, or the address itself, is no name; the slot is freed all the same.
            if (!found->isEmpty() && *found != address) {
                names.insert(address, *found);
                emit name_found(address, *found);
            }
            start_next();
        });
        thread->start();
    }
}

QString ResponderNames::name(const QString &address) const {
    return names.value(address);
}

HopDetail ResponderNames::named(HopDetail line) const {
    // With no names the argument goes back unchanged, sparing the shared lists a deep copy.
    if (names.isEmpty())
        return line;
    for (Probe &probe : line.probes) {
        if (const auto it = names.constFind(probe.address); it != names.cend())
            probe.hostname = *it;
    }
    if (const auto it = names.constFind(line.record.address); it != names.cend())
        line.record.hostname = *it;
    return line;
}

QList<HopDetail> ResponderNames::named(QList<HopDetail> lines) const {
    if (!names.isEmpty()) {
        for (HopDetail &line : lines)
            line = named(std::move(line));
    }
    return lines;
}

QList<HopStats> ResponderNames::named(QList<HopStats> hops) const {
    if (names.isEmpty())
        return hops;
    for (HopStats &hop : hops) {
        for (ResponderStats &responder : hop.responders) {
            if (const auto it = names.constFind(responder.address); it != names.cend())
                responder.name = *it;
        }
    }
    return hops;
}
