// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/owners/location_database.h"

#include <utility>

QStringList default_location_databases() {
    return {QStringLiteral("/var/lib/location/database.db"),
            QStringLiteral("/usr/share/libloc-location/location.db")};
}

struct LocationDatabase::Handles {};

LocationDatabase::LocationDatabase(std::unique_ptr<Handles> h, OwnersSource a)
    : handles(std::move(h)), about(std::move(a)) {}

LocationDatabase::~LocationDatabase() = default;

std::unique_ptr<LocationDatabase> LocationDatabase::open(const QString &, QString *error) {
    if (error)
        *error = QStringLiteral("not yet");
    return nullptr;
}

std::unique_ptr<LocationDatabase> LocationDatabase::open_first(const QStringList &,
                                                               QString *error) {
    if (error)
        *error = QStringLiteral("no location database; install libloc-database");
    return nullptr;
}

NetworkOwner LocationDatabase::lookup(const QString &) const {
    return {};
}
