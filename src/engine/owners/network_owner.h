// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Whose network an address is in, as the location database says: its prefix, its autonomous
// system, its country and its flags. An address the database does not hold is classed by its
// range instead (address_class).
struct NetworkOwner {
    QString network;            // "8.8.8.0/24"; empty when the database lacks the address
    std::optional<quint32> asn; // none when the network has no AS
    QString as_name;            // empty when the AS has no name
    QString country;            // the two-letter code, "US"
    QString country_name;       // "United States of America"
    QStringList flags;          // of "anycast", "satellite", "anonymous-proxy", "drop"
    // For an address the database does not hold: "private", "shared", "loopback",
    // "link-local", "documentation", "multicast", "reserved" or "unlisted"; empty when it
    // holds it.
    QString address_class;

    // Looked up, with any result: a network found or a class.
    bool known() const { return !network.isEmpty() || !address_class.isEmpty(); }
    // The AS column's text: "AS15169 GOOGLE", "AS64500" for an AS without a name, else the
    // class in words ("private network", "not in the location database"); empty while unknown
    // and for a network without an AS.
    QString as_text() const;
    // The whole owner in one line, for a tooltip or a screen reader: "AS15169 GOOGLE, network
    // 8.8.8.0/24, United States of America, anycast"; the parts unknown are left out.
    QString full_text() const;

    bool operator==(const NetworkOwner &other) const;
    bool operator!=(const NetworkOwner &other) const { return !(*this == other); }
};

// The words for an address class ("private" gives "private network"); empty for any other.
QString address_class_text(const QString &address_class);

// The class of a numeric address by its range, for one the database does not hold: "private",
// "shared", "loopback", "link-local", "documentation", "multicast", "reserved", else
// "unlisted"; empty for text that is no address.
QString address_class_of(const QString &address);
