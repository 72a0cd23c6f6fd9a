// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/owners/network_owner.h"

QString NetworkOwner::as_text() const {
    if (asn) {
        const QString number = QStringLiteral("AS%1").arg(*asn);
        return as_name.isEmpty() ? number : number + QLatin1Char(' ') + as_name;
    }
    return address_class_text(address_class);
}

QString NetworkOwner::full_text() const {
    QStringList parts;
    if (const QString as = as_text(); !as.isEmpty())
        parts << as;
    if (!network.isEmpty())
        parts << QStringLiteral("network ") + network;
    if (!country_name.isEmpty())
        parts << country_name;
    else if (!country.isEmpty())
        parts << country;
    parts << flags;
    return parts.join(QStringLiteral(", "));
}

bool NetworkOwner::operator==(const NetworkOwner &other) const {
    return network == other.network && asn == other.asn && as_name == other.as_name &&
           country == other.country && country_name == other.country_name &&
           flags == other.flags && address_class == other.address_class;
}

QString address_class_text(const QString &address_class) {
    static const struct {
        const char *key;
        const char *words;
    } kWords[] = {
        {"private", "private network"},
        {"shared", "shared address space (carrier-grade NAT)"},
        {"loopback", "loopback"},
        {"link-local", "link-local"},
        {"documentation", "documentation"},
        {"multicast", "multicast"},
        {"reserved", "reserved"},
        {"unlisted", "not in the location database"},
    };
    for (const auto &w : kWords) {
        if (address_class == QLatin1String(w.key))
            return QString::fromLatin1(w.words);
    }
    return {};
}

QString address_class_of(const QString &) {
    return {}; // by range: to come
}
