// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/owners/network_owner.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// The places the system keeps its location database, in the order they are tried: the one the
// `location` package keeps current, then the one `libloc-database` installs; unless the
// process has set others for every trace run (a test program does, so that no test reads the
// machine's database unasked).
QStringList default_location_databases();
void set_default_location_databases(const QStringList &paths);

// Where a report's owners came from.
struct OwnersSource {
    QString path;
    QString vendor;
    QDateTime created; // UTC; invalid when the database does not say
    bool operator==(const OwnersSource &other) const {
        return path == other.path && vendor == other.vendor && created == other.created;
    }
};

// An opened location database (libloc). Look-ups are not made from two threads at once.
class LocationDatabase {
public:
    // Opens `path`; on failure none, and *error (when given) says why in words for the user.
    static std::unique_ptr<LocationDatabase> open(const QString &path, QString *error);
    // The first of `paths` there is, opened; with none there, *error is "no location
    // database; install libloc-database".
    static std::unique_ptr<LocationDatabase> open_first(const QStringList &paths, QString *error);
    ~LocationDatabase();
    LocationDatabase(const LocationDatabase &) = delete;
    LocationDatabase &operator=(const LocationDatabase &) = delete;

    const OwnersSource &source() const { return about; }
    // The owner of a numeric address: its network when the database holds it, else its class
    // (address_class_of); not known() for text that is no address.
    NetworkOwner lookup(const QString &address) const;

private:
    struct Handles;
    LocationDatabase(std::unique_ptr<Handles> handles, OwnersSource about);
    std::unique_ptr<Handles> handles;
    OwnersSource about;
};
