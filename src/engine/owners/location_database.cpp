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
#include <QLibrary>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// libloc, loaded on the first database opened rather than linked: linked, it and the crypto
// library it brings would be loaded and relocated at every start, before any trace.
#define VANTORRA_LIBLOC_FUNCTIONS(F)                                                               \
    F(loc_new)                                                                                     \
    F(loc_unref)                                                                                   \
    F(loc_set_log_fn)                                                                              \
    F(loc_database_new)                                                                            \
    F(loc_database_unref)                                                                          \
    F(loc_database_get_vendor)                                                                     \
    F(loc_database_created_at)                                                                     \
    F(loc_database_lookup_from_string)                                                             \
    F(loc_database_get_as)                                                                         \
    F(loc_database_get_country)                                                                    \
    F(loc_network_str)                                                                             \
    F(loc_network_get_asn)                                                                         \
    F(loc_network_get_country_code)                                                                \
    F(loc_network_has_flag)                                                                        \
    F(loc_network_unref)                                                                           \
    F(loc_as_get_name)                                                                             \
    F(loc_as_unref)                                                                                \
    F(loc_country_get_name)                                                                        \
    F(loc_country_unref)

// One pointer for each function in the list above, named like the function and typed from its
// libloc declaration. To use another libloc function, add it to the list; the field and its lookup
// follow from that.
struct Libloc {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declarator, not an expression
#define VANTORRA_LIBLOC_POINTER(name) decltype(&::name) name = nullptr;
    VANTORRA_LIBLOC_FUNCTIONS(VANTORRA_LIBLOC_POINTER)
#undef VANTORRA_LIBLOC_POINTER
    QString error; // why it cannot be used; empty when it can
};

const Libloc &libloc() {
    // The initialiser runs once, even with several threads calling at the same time. A failure is
    // kept as well, so a libloc installed later is noticed only after a restart.
    static const Libloc api = [] {
        Libloc out;
        // The 1 asks for major version 1 of the library, so the unversioned development link isn't
        // needed. Destroying the QLibrary does not unload it, which keeps the resolved pointers
        // valid after this function returns.
        QLibrary library(QStringLiteral("loc"), 1);
        if (!library.load()) {
            out.error = QStringLiteral("libloc cannot be loaded (install libloc1): %1")
                            .arg(library.errorString());
            return out;
        }
        // All names are tried before giving up, so the error lists every absent function at once.
        // A non-empty error means some pointers may be null, and none should be called.
        QStringList missing;
#define VANTORRA_LIBLOC_RESOLVE(name)                                                              \
    out.name = reinterpret_cast<decltype(out.name)>(library.resolve(#name));                       \
    if (!out.name)                                                                                 \
        missing << QStringLiteral(#name);
        VANTORRA_LIBLOC_FUNCTIONS(VANTORRA_LIBLOC_RESOLVE)
#undef VANTORRA_LIBLOC_RESOLVE
        if (!missing.isEmpty())
            out.error =
                QStringLiteral("this libloc lacks %1").arg(missing.join(QStringLiteral(", ")));
        return out;
    }();
    return api;
}

// Guards the list behind defaults(); take it before calling that function and hold it for as long
// as the reference is used.
QMutex defaults_mutex;

QStringList &defaults() {
    static QStringList paths{QStringLiteral("/var/lib/location/database.db"),
                             QStringLiteral("/usr/share/libloc-location/location.db")};
    return paths;
}

// libloc would write its complaints about a file to standard error; the caller says why.
void quiet(loc_ctx *, int, const char *, int, const char *, const char *, va_list) {}

// strerror answers in the encoding of the locale, hence fromLocal8Bit.
QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QStringList default_location_databases() {
    const QMutexLocker lock(&defaults_mutex);
    // The copy to return is made while the lock is still held.
    return defaults();
}

void set_default_location_databases(const QStringList &paths) {
    const QMutexLocker lock(&defaults_mutex);
    defaults() = paths;
}

// Owns the libloc context and the database opened in it. Either may be null, so this also cleans
// up after an open that stopped halfway. Create one only once api.error is known to be empty,
// since the destructor calls through the resolved pointers.
struct LocationDatabase::Handles {
    const Libloc &api = libloc();
    loc_ctx *ctx = nullptr;
    loc_database *db = nullptr;
    ~Handles() {
        // The database goes first, as it was created from the context.
        if (db)
            api.loc_database_unref(db);
        if (ctx)
            api.loc_unref(ctx);
    }
};

LocationDatabase::LocationDatabase(std::unique_ptr<Handles> h, OwnersSource a)
    : handles(std::move(h)), about(std::move(a)) {}

// Defined here because destroying the unique_ptr needs the full definition of Handles.
LocationDatabase::~LocationDatabase() = default;

// Each failure returns null and puts its reason in *error, when the caller passed one. Success
// leaves *error as it was.
std::unique_ptr<LocationDatabase> LocationDatabase::open(const QString &path, QString *error) {
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const Libloc &api = libloc();
    if (!api.error.isEmpty())
        return fail(api.error);
    // On Linux fopen can open a directory for reading, and the trouble would show only later as a
    // less helpful message.
    if (QFileInfo(path).isDir())
        return fail(system_reason(EISDIR));
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return fail(system_reason(errno));
    // From here on, every return releases whatever libloc objects exist so far. The FILE is not
    // part of Handles and has to be closed by hand on each way out.
    auto h = std::make_unique<Handles>();
    if (api.loc_new(&h->ctx) != 0) {
        std::fclose(f);
        return fail(system_reason(ENOMEM));
    }
    api.loc_set_log_fn(h->ctx, quiet);
    // Cleared first so that an older error can't be taken for the reason, and saved right after
    // the call because fclose may change it.
    errno = 0;
    const int opened = api.loc_database_new(h->ctx, &h->db, f);
    const int opened_errno = errno;
    // The database keeps a file of its own (it maps the file in).
    std::fclose(f);
    if (opened != 0 || !h->db) {
        // Keeps ~Handles from releasing a database that was not opened.
        h->db = nullptr;
        // A file of another kind, or of a version this libloc does not read.
        if (opened_errno == 0 || opened_errno == EINVAL || opened_errno == ENOMSG ||
            opened_errno == ENOTSUP)
            return fail(QStringLiteral("not a location database"));
        return fail(
            QStringLiteral("not a location database (%1)").arg(system_reason(opened_errno)));
    }
    OwnersSource about;
    about.path = path;
    if (const char *vendor = api.loc_database_get_vendor(h->db))
        about.vendor = QString::fromUtf8(vendor);
    // A time of zero or less leaves the creation date invalid.
    if (const time_t created = api.loc_database_created_at(h->db); created > 0)
        about.created = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(created), Qt::UTC);
    return std::unique_ptr<LocationDatabase>(new LocationDatabase(std::move(h), about));
}

// Returns the first database that opens. Paths that don't exist are passed over silently, and a
// file that fails does not stop the search. If none opens, the error names the first file that
// existed but could not be read; the advice to install one is given only when no path existed.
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

// Gathers what the database knows about one address. Text that isn't an address gives an empty
// owner; an address found in no network gives its class alone. Otherwise the fields are filled one
// by one, and a missing one doesn't hold back the rest.
NetworkOwner LocationDatabase::lookup(const QString &address) const {
    const Libloc &api = handles->api;
    NetworkOwner owner;
    const QString address_class = address_class_of(address);
    if (address_class.isEmpty())
        return owner; // no address
    loc_network *network = nullptr;
    // Held in a variable because the lookup reads from its buffer.
    const QByteArray text = address.toLatin1();
    if (api.loc_database_lookup_from_string(handles->db, text.constData(), &network) != 0 ||
        !network) {
        owner.address_class = address_class;
        return owner;
    }
    if (const char *prefix = api.loc_network_str(network))
        owner.network = QString::fromLatin1(prefix);
    // Zero means the network has no AS number. owner.asn then stays unset, and as_path() leaves
    // such a hop out.
    if (const uint32_t asn = api.loc_network_get_asn(network); asn != 0) {
        owner.asn = asn;
        loc_as *as = nullptr;
        // The name is an extra: when this fails, the number set above still stands.
        if (api.loc_database_get_as(handles->db, &as, asn) == 0 && as) {
            if (const char *name = api.loc_as_get_name(as))
                owner.as_name = QString::fromUtf8(name).trimmed();
            api.loc_as_unref(as);
        }
    }
    if (const char *code = api.loc_network_get_country_code(network); code && *code) {
        // The code is cut to two characters; the test above has already ruled out a null or empty
        // one.
        owner.country = QString::fromLatin1(code, 2);
        loc_country *country = nullptr;
        if (api.loc_database_get_country(handles->db, &country, code) == 0 && country) {
            if (const char *name = api.loc_country_get_name(country))
                owner.country_name = QString::fromUtf8(name);
            api.loc_country_unref(country);
        }
    }
    // A network may carry several of these flags, and their words are added in the order of this
    // table.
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
        if (api.loc_network_has_flag(network, f.flag))
            owner.flags << QString::fromLatin1(f.word);
    }
    // Released only now because the prefix and country code were read through it; the owner holds
    // its own copies as QStrings.
    api.loc_network_unref(network);
    // The class is filled in only when there is no network text to show, as in the early return
    // above.
    if (owner.network.isEmpty())
        owner.address_class = address_class;
    return owner;
}
