// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The 4 bytes of a numeric IPv4 address or the 16 of an IPv6 one (inet_pton's forms), or
// nothing for any other text.
std::optional<QByteArray> numeric_address(const QString &text);

// Looks a host name (already in its ASCII form) up and gives the address families of the
// results in the resolver's order (AF_INET, AF_INET6, ...); empty when the lookup fails.
using FamilyResolver = std::function<std::vector<int>(const QByteArray &ascii_name)>;

// The system resolver: getaddrinfo with no family, socket-type or flag restriction.
std::vector<int> system_resolve_families(const QByteArray &ascii_name);

// What a lookup of a name found: the address families of its results in the resolver's order,
// or, when it found none, the resolver's reason.
struct FamilyLookup {
    std::vector<int> families;
    QString error;
};
using FamilyLookupFn = std::function<FamilyLookup(const QByteArray &ascii_name)>;

// The system resolver, with its reason on a failure.
FamilyLookup system_lookup_families(const QByteArray &ascii_name);

// "IPv4" or "IPv6" when the target is a numeric address of that family; decided without a lookup.
std::optional<QString> numeric_family(const QString &target);

// The family to trace a target with, or, when it resolves in neither family, why not
// (`family` empty, `error` the resolver's reason). Blocks for as long as the resolver takes.
struct FamilyDetection {
    QString family;
    QString error;
};
FamilyDetection detect_family(const QString &target,
                              const FamilyLookupFn &lookup = system_lookup_families);

// "IPv4" or "IPv6" for a trimmed, non-empty target: a numeric address decides by its form,
// a name by the first IPv4 or IPv6 result of the resolver; anything else is "IPv4".
QString detect_ip_version(const QString &target,
                          const FamilyResolver &resolve = system_resolve_families);
