#include "address_family.h"

#include <QUrl>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstring>

std::vector<int> system_resolve_families(const QByteArray &ascii_name) {
    std::vector<int> families;
#ifdef Q_OS_WIN
    // The resolver answers only once Winsock has been started in this process.
    static const bool winsock_ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_ready)
        return families;
#endif
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Explicit hints: without them glibc filters by the configured address families.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = 0;
    hints.ai_flags = 0;
    addrinfo *results = nullptr;
    if (getaddrinfo(ascii_name.constData(), nullptr, &hints, &results) != 0)
        return families;
    for (const addrinfo *ai = results; ai != nullptr; ai = ai->ai_next)
        families.push_back(ai->ai_family);
    freeaddrinfo(results);
    return families;
}

std::optional<QByteArray> numeric_address(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // inet_pton reads up to the first NUL, which would make "10.0.0.1\0junk" an address.
    if (utf8.contains('\0'))
        return std::nullopt;
    // Sized for the larger IPv6 form, so both attempts can share it.
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, utf8.constData(), buffer) == 1)
        return QByteArray(reinterpret_cast<const char *>(buffer), sizeof(in_addr));
    if (inet_pton(AF_INET6, utf8.constData(), buffer) == 1)
        return QByteArray(reinterpret_cast<const char *>(buffer), sizeof(in6_addr));
    return std::nullopt;
}

QString detect_ip_version(const QString &target, const FamilyResolver &resolve) {
    if (target.contains(QChar(0)))
        return QStringLiteral("IPv4");
    if (const auto bytes = numeric_address(target))
        return bytes->size() == 4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");

    // International names go to the resolver in their ASCII form; one that has none (a label
    // over 63 characters, say) cannot be resolved.
    const QByteArray ascii = QUrl::toAce(target);
    if (ascii.isEmpty() || ascii.contains('\0'))
        return QStringLiteral("IPv4");
    for (int family : resolve(ascii)) {
        if (family == AF_INET)
            return QStringLiteral("IPv4");
        if (family == AF_INET6)
            return QStringLiteral("IPv6");
    }
    return QStringLiteral("IPv4");
}
