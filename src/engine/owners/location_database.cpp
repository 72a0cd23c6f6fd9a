// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/owners/location_database.h"

#include <libloc/libloc.h>
// libloc's other headers declare C functions without saying so.
extern "C" {
#include <libloc/as.h>
#include <libloc/country.h>
#include <libloc/database.h>
#include <libloc/network.h>
}

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

QMutex defaults_mutex;

QStringList &defaults() {
    static QStringList paths{QStringLiteral("/var/lib/location/database.db"),
                             QStringLiteral("/usr/share/libloc-location/location.db")};
    return paths;
}

// libloc would write its complaints about a file to standard error; the caller says why.
void quiet(loc_ctx *, int, const char *, int, const char *, const char *, va_list) {}

QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QStringList default_location_databases() {
    const QMutexLocker lock(&defaults_mutex);
    return defaults();
}

void set_default_location_databases(const QStringList &paths) {
    const QMutexLocker lock(&defaults_mutex);
    defaults() = paths;
}

struct LocationDatabase::Handles {
    loc_ctx *ctx = nullptr;
    loc_database *db = nullptr;
    ~Handles() {
        if (db)
            loc_database_unref(db);
        if (ctx)
            loc_unref(ctx);
    }
};

LocationDatabase::LocationDatabase(std::unique_ptr<Handles> h, OwnersSource a)
    : handles(std::move(h)), about(std::move(a)) {}

LocationDatabase::~LocationDatabase() = default;

std::unique_ptr<LocationDatabase> LocationDatabase::open(const QString &path, QString *error) {
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (QFileInfo(path).isDir())
        return fail(system_reason(EISDIR));
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return fail(system_reason(errno));
    auto h = std::make_unique<Handles>();
    if (loc_new(&h->ctx) != 0) {
        std::fclose(f);
        return fail(system_reason(ENOMEM));
    }
    loc_set_log_fn(h->ctx, quiet);
    errno = 0;
    const int opened = loc_database_new(h->ctx, &h->db, f);
    const int opened_errno = errno;
    // The database keeps a file of its own (it maps the file in).
    std::fclose(f);
    if (opened != 0 || !h->db) {
        h->db = nullptr;
        // A file of another kind, or of a version this libloc does not read.
        if (opened_errno == 0 || opened_errno == EINVAL || opened_errno == ENOMSG ||
            opened_errno == ENOTSUP)
            return fail(QStringLiteral("not a location database"));
        return fail(QStringLiteral("not a location database (%1)").arg(system_reason(opened_errno)));
    }
    OwnersSource about;
    about.path = path;
    if (const char *vendor = loc_database_get_vendor(h->db))
        about.vendor = QString::fromUtf8(vendor);
    if (const time_t created = loc_database_created_at(h->db); created > 0)
        about.created = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(created), Qt::UTC);
    return std::unique_ptr<LocationDatabase>(new LocationDatabase(std::move(h), about));
}

std::unique_ptr<LocationDatabase> LocationDatabase::open_first(const QStringList &paths,
                                                               QString *error) {
    QString first_reason;
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        QString reason;
        if (auto db = open(path, &reason))
            return db;
        if (first_reason.isEmpty())
            first_reason = QStringLiteral("cannot read %1: %2").arg(path, reason);
    }
    if (error)
        *error = first_reason.isEmpty()
                     ? QStringLiteral("no location database; install libloc-database")
                     : first_reason;
    return nullptr;
}

NetworkOwner LocationDatabase::lookup(const QString &address) const {
    NetworkOwner owner;
    const QString address_class = address_class_of(address);
    if (address_class.isEmpty())
        return owner; // no address
    loc_network *network = nullptr;
    const QByteArray text = address.toLatin1();
    if (loc_database_lookup_from_string(handles->db, text.constData(), &network) != 0 ||
        !network) {
        owner.address_class = address_class;
        return owner;
    }
    if (const char *prefix = loc_network_str(network))
        owner.network = QString::fromLatin1(prefix);
    if (const uint32_t asn = loc_network_get_asn(network); asn != 0) {
        owner.asn = asn;
        loc_as *as = nullptr;
        if (loc_database_get_as(handles->db, &as, asn) == 0 && as) {
            if (const char *name = loc_as_get_name(as))
                owner.as_name = QString::fromUtf8(name).trimmed();
            loc_as_unref(as);
        }
    }
    if (const char *code = loc_network_get_country_code(network); code && *code) {
        owner.country = QString::fromLatin1(code, 2);
        loc_country *country = nullptr;
        if (loc_database_get_country(handles->db, &country, code) == 0 && country) {
            if (const char *name = loc_country_get_name(country))
                owner.country_name = QString::fromUtf8(name);
            loc_country_unref(country);
        }
    }
    static const struct {
        uint32_t flag;
        const char *word;
    } kFlags[] = {
        {LOC_NETWORK_FLAG_ANYCAST, "anycast"},
        {LOC_NETWORK_FLAG_SATELLITE_PROVIDER, "satellite"},
        {LOC_NETWORK_FLAG_ANONYMOUS_PROXY, "anonymous-proxy"},
        {LOC_NETWORK_FLAG_DROP, "drop"},
    };
    for (const auto &f : kFlags) {
        if (loc_network_has_flag(network, f.flag))
            owner.flags << QString::fromLatin1(f.word);
    }
    loc_network_unref(network);
    if (owner.network.isEmpty())
        owner.address_class = address_class;
    return owner;
}
