// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A location database of a test's own, written with libloc's writer.
struct TestLocationDb {
    struct Network {
        QString prefix;    // "8.8.8.0/24"
        quint32 asn = 0;   // 0: none
        QString country;   // code, or empty
        QStringList flags; // of "anycast", "satellite", "anonymous-proxy", "drop"
    };
    struct As {
        quint32 asn = 0;
        QString name; // empty: an AS without a name
    };
    struct Country {
        QString code;
        QString name;
        QString continent;
    };
    QString vendor = QStringLiteral("Vantorra tests");
    QList<Network> networks;
    QList<As> ases;
    QList<Country> countries;
};

// Writes `db` to `path`; on failure false, with *error saying why.
bool write_location_db(const QString &path, const TestLocationDb &db, QString *error = nullptr);

// The lab's networks, each its own AS: hop k (router k, the target at routers + 1) answers from
// 10.77.(k-1).0/24 and fd77:0:0:(k-1)::/64, in AS 64500 + k named "LAB-ONE", "LAB-TWO"...
// (up to ten), in country "ZZ", "Labland".
TestLocationDb lab_location_db(int routers);

// "AS64501 LAB-ONE > AS64502 LAB-TWO > ...": the AS path of a trace through every hop of it.
QString lab_as_path(int routers);
