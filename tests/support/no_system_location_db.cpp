// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test program outside the namespace lab, with no_name_server.cpp: owners
// come from the machine's location database only where a test asks for it. Every trace run
// of a test reads an empty database of its own, which holds no network: each responder is
// classed by its range, and no trace says that it has no database.
#include "engine/owners/location_database.h"
#include "support/location_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

QString empty_db_path() {
    return QDir::tempPath() + QStringLiteral("/vantorra-test-location-%1.db").arg(::getpid());
}

const bool installed = [] {
    const QString path = empty_db_path();
    if (write_location_db(path, TestLocationDb{})) {
        std::atexit([] { std::remove(QFile::encodeName(empty_db_path()).constData()); });
        set_default_location_databases({path});
    } else {
        set_default_location_databases({});
    }
    return true;
}();

} // namespace
