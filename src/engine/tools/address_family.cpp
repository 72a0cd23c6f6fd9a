// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/address_family.h"

#include <QList>
#include <QStringView>
#include <QUrl>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>

// Decides whether a target belongs to IPv4 or IPv6, and spots text that merely resembles an
// address. Numeric text is settled first, by inet_pton and without a lookup; a name is turned into
// its ASCII form and handed to the resolver function, and the first IPv4 or IPv6 entry in its
// answer wins. detect_family() says why no family was found, while detect_ip_version() falls back
// to IPv4. The resolver is a parameter, so callers can replace the getaddrinfo() wrapper below.
FamilyLookup system_lookup_families(const QByteArray &ascii_name) {
    FamilyLookup found;
#ifdef Q_OS_WIN
    // The resolver answers only once Winsock has been started in this process.
    static const bool winsock_ready = [] {
        WSADATA data;
        // Runs once per process, even with several threads calling; a failure is remembered too,
        // and later lookups then report the error below.
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_ready) {
        found.error = QStringLiteral("the resolver cannot be started");
        return found;
    }
#endif
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Explicit hints: without them glibc filters by the configured address families.
    hints.ai_family = AF_UNSPEC;
    // With no socket type set, one address may be listed once per type, so `families` can hold
    // repeats. first_family() is not affected by them.
    hints.ai_socktype = 0;
    hints.ai_flags = 0;
    addrinfo *results = nullptr;
    if (const int status = getaddrinfo(ascii_name.constData(), nullptr, &hints, &results);
        status != 0) {
        found.error = QString::fromLocal8Bit(gai_strerror(status));
        return found;
    }
    for (const addrinfo *ai = results; ai != nullptr; ai = ai->ai_next)
        found.families.push_back(ai->ai_family);
    freeaddrinfo(results);
    return found;
}

std::vector<int> system_resolve_families(const QByteArray &ascii_name) {
    return system_lookup_families(ascii_name).families;
}

std::optional<QByteArray> numeric_address(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // inet_pton reads up to the first NUL, which would make "10.0.0.1\0junk" an address.
    if (utf8.contains('\0'))
        return std::nullopt;
    // Sized for the larger family so that both attempts can share it. The length of the result, 4
    // or 16, is what tells numeric_family() the family.
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, utf8.constData(), buffer) == 1)
        return QByteArray(reinterpret_cast<const char *>(buffer), sizeof(in_addr));
    if (inet_pton(AF_INET6, utf8.constData(), buffer) == 1)
        return QByteArray(reinterpret_cast<const char *>(buffer), sizeof(in6_addr));
    return std::nullopt;
}

std::optional<QString> numeric_family(const QString &target) {
    if (const auto bytes = numeric_address(target))
        return bytes->size() == 4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
    return std::nullopt;
}

namespace {

bool ascii_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool ascii_hex_digit(QChar c) {
    const QChar lower = c.toLower();
    return ascii_digit(c) || (lower >= QLatin1Char('a') && lower <= QLatin1Char('f'));
}

// The empty case needs its own test, since all_of is true for an empty range and the middle label
// of "1..2" would count as a number.
bool all_digits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), ascii_digit);
}

// A number as C writes it, which inet_aton reads in a label: decimal, octal after "0", or hex
// after "0x".
bool c_number(QStringView label) {
    // The size test keeps a bare "0x" out of the hex case; it then fails as decimal. Octal needs
    // no case of its own, since its digits pass all_digits().
    if (label.size() > 2 && label[0] == QLatin1Char('0') && label[1].toLower() == QLatin1Char('x'))
        return std::all_of(label.begin() + 2, label.end(), ascii_hex_digit);
    return all_digits(label);
}

bool numbers_only(QStringView text) {
    const QStringView word = text.left(
        std::find_if(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }) - text.begin());
    // The root's dot: "5." is "5".
    const QStringView name =
        word.size() > 1 && word.endsWith(QLatin1Char('.')) ? word.chopped(1) : word;
    const QList<QStringView> labels = name.split(QLatin1Char('.'));
    // split() gives at least one label, even for an empty text, so constLast() is valid. "0x7f.1"
    // passes by its last label and "0x7f000001" by the second test; "host.0x1" fails both.
    return all_digits(labels.constLast()) || std::all_of(labels.begin(), labels.end(), c_number);
}

// International names go to the resolver in their ASCII form; one that has none (a label
// over 63 characters, say) cannot be resolved. Empty when there is no such form.
QByteArray ascii_name(const QString &target) {
    // NUL is looked for before and after the conversion, because the resolver takes a C string and
    // would look up only the part in front of it.
    if (target.contains(QChar(0)))
        return {};
    const QByteArray ascii = QUrl::toAce(target);
    return ascii.contains('\0') ? QByteArray() : ascii;
}

QString first_family(const std::vector<int> &families) {
    for (int family : families) {
        if (family == AF_INET)
            return QStringLiteral("IPv4");
        if (family == AF_INET6)
            return QStringLiteral("IPv6");
    }
    return {};
}

} // namespace

std::optional<QString> address_form_family(const QString &target) {
    if (auto numeric = numeric_family(target))
        return numeric;
    const qsizetype zone = target.indexOf(QLatin1Char('%'));
    if (zone > 0 && zone + 1 < target.size() &&
        numeric_family(target.left(zone)) == QLatin1String("IPv6"))
        return QStringLiteral("IPv6");
    return std::nullopt;
}

bool address_lookalike(const QString &target) {
    if (numeric_address(target))
        return false;
    return numbers_only(target) || numbers_only(QString::fromLatin1(ascii_name(target)));
}

// Exactly one of the two texts in the result is non-empty. A usable family outranks any error the
// lookup reports with it.
FamilyDetection detect_family(const QString &target, const FamilyLookupFn &lookup) {
    if (const auto numeric = numeric_family(target))
        return {*numeric, {}};
    const QByteArray ascii = ascii_name(target);
    if (ascii.isEmpty())
        return {{}, QStringLiteral("not a valid host name")};
    const FamilyLookup found = lookup(ascii);
    const QString family = first_family(found.families);
    if (!family.isEmpty())
        return {family, {}};
    if (!found.error.isEmpty())
        return {{}, found.error};
    return {{}, QStringLiteral("no IPv4 or IPv6 address")};
}

QString detect_ip_version(const QString &target, const FamilyResolver &resolve) {
    if (const auto numeric = numeric_family(target))
        return *numeric;
    const QByteArray ascii = ascii_name(target);
    if (ascii.isEmpty())
        return QStringLiteral("IPv4");
    // This resolver type carries no reason, so a failed lookup and an answer without IPv4 or IPv6
    // both end as "IPv4".
    const QString family = first_family(resolve(ascii));
    return family.isEmpty() ? QStringLiteral("IPv4") : family;
}
