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

// The family a target is written in as an address: numeric_family's, and IPv6 for an IPv6
// address with a zone ("fe80::1%eth0"), which only the resolver reads.
std::optional<QString> address_form_family(const QString &target);

// Whether a target that is no numeric address is no host name either, though the C library may
// read it as an IPv4 address ("5" as 0.0.0.5, "127.1", "0x7f.1", "017.1.2.3" in octal): its
// last label is all digits (a host name's never is: "999.1.1.1", "1.2.3.4.5" too), or every
// label is a number as C writes it ("0x7f000001"). Its first word decides, as inet_aton stops
// at white space, and so does its ASCII form, to which full-width digits fold.
bool address_lookalike(const QString &target);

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
