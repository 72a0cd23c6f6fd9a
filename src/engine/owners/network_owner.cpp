// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/owners/network_owner.h"

#include "engine/tools/address_family.h"

#include <QByteArray>

// Turns what a look-up found into words, and sorts an address the database does not hold into a
// class by its leading bytes. The class travels as a short key: address_class_of parses the text,
// picks the IPv4 or IPv6 table and returns the key of the first range that holds the address.
// address_class_text turns that key into words, which as_text falls back on when there is no AS
// and full_text puts first in its line.
QString NetworkOwner::as_text() const {
    if (asn) {
        const QString number = QStringLiteral("AS%1").arg(*asn);
        return as_name.isEmpty() ? number : number + QLatin1Char(' ') + as_name;
    }
    return address_class_text(address_class);
}

QString NetworkOwner::full_text() const {
    QStringList parts;
    // A network without an AS gives an empty text here; adding it anyway would open the line with
    // a stray comma.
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
           country == other.country && country_name == other.country_name && flags == other.flags &&
           address_class == other.address_class;
}

QString address_class_text(const QString &address_class) {
    static const struct {
        const char *key;
        const char *words;
    } kWords[] = {
        {"private", "private network"},     {"shared", "shared address space (carrier-grade NAT)"},
        {"loopback", "loopback"},           {"link-local", "link-local"},
        {"documentation", "documentation"}, {"multicast", "multicast"},
        {"reserved", "reserved"},           {"unlisted", "not in the location database"},
    };
    // The keys must stay the same as those in the range tables: one missing here gives an empty
    // text, and as_text then reads as for an unknown owner.
    for (const auto &w : kWords) {
        if (address_class == QLatin1String(w.key))
            return QString::fromLatin1(w.words);
    }
    return {};
}

namespace {

// A range of addresses that no network owns: its first bytes, its prefix length, its class.
struct Range {
    const char *bytes;
    int length; // bits
    const char *address_class;
};

// The first that holds an address is its class: the loopback before the reserved ::/8 that
// holds it, the IPv4 ranges for an IPv4-mapped address.
constexpr Range kV4Ranges[] = {
    {"\x0a", 8, "private"},
    {"\xac\x10", 12, "private"},
    {"\xc0\xa8", 16, "private"},
    {"\x64\x40", 10, "shared"},
    {"\x7f", 8, "loopback"},
    {"\xa9\xfe", 16, "link-local"},
    {"\xc0\x00\x02", 24, "documentation"},
    {"\xc6\x33\x64", 24, "documentation"},
    {"\xcb\x00\x71", 24, "documentation"},
    {"\xe0", 4, "multicast"},
    {"\x00", 8, "reserved"},
    {"\xc0\x00\x00", 24, "reserved"}, // protocol assignments
    {"\xc6\x12", 15, "reserved"},     // benchmarking
    {"\xf0", 4, "reserved"},          // future use and the broadcast address
};
constexpr Range kV6Ranges[] = {
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 128, "loopback"},
    {"\xfc", 7, "private"},
    {"\xfe\x80", 10, "link-local"},
    {"\x20\x01\x0d\xb8", 32, "documentation"},
    {"\xff", 8, "multicast"},
    {"\x00", 8, "reserved"},                              // unspecified, IPv4-compatible
    {"\x01\x00\x00\x00\x00\x00\x00\x00", 64, "reserved"}, // discard
    {"\x20\x01\x00\x02\x00\x00", 48, "reserved"},         // benchmarking
};

// Reads the range's length in bytes, rounded up, from both sides, so the caller must pair 4-byte
// addresses with the IPv4 table and 16-byte ones with the IPv6 table.
bool in_range(const QByteArray &address, const Range &range) {
    const auto *a = reinterpret_cast<const unsigned char *>(address.constData());
    const auto *r = reinterpret_cast<const unsigned char *>(range.bytes);
    const int whole = range.length / 8;
    for (int i = 0; i < whole; ++i) {
        if (a[i] != r[i])
            return false;
    }
    const int rest = range.length % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (a[whole] & mask) == (r[whole] & mask);
}

template <std::size_t N> QString class_in(const QByteArray &address, const Range (&ranges)[N]) {
    for (const Range &range : ranges) {
        if (in_range(address, range))
            return QString::fromLatin1(range.address_class);
    }
    return QStringLiteral("unlisted");
}

} // namespace

QString address_class_of(const QString &address) {
    const std::optional<QByteArray> bytes = numeric_address(address);
    if (!bytes)
        return {};
    if (bytes->size() == 4)
        return class_in(*bytes, kV4Ranges);
    // The length must be given: read as a C string, the literal would end at its first zero byte,
    // and every address starts with an empty prefix.
    static const QByteArray kMapped("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12);
    if (bytes->startsWith(kMapped))
        return class_in(bytes->mid(12), kV4Ranges);
    return class_in(*bytes, kV6Ranges);
}
