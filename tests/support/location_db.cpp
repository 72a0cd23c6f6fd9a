// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/location_db.h"

#include <libloc/libloc.h>
extern "C" {
#include <libloc/as.h>
#include <libloc/country.h>
#include <libloc/database.h>
#include <libloc/network.h>
#include <libloc/writer.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Builds a location database with libloc's writer from a plain description and writes it to a
// file. `ok` carries the first failure along: once it is false, the later calls that add or set
// something are skipped, but objects already handed out are still released, and the end reports
// one general message. The two lab functions describe the same chain of hops, one as a database
// and one as the AS path expected from it, so their loops must keep the same bounds, numbers and
// names.
bool write_location_db(const QString &path, const TestLocationDb &db, QString *error) {
    // Returns false, so that an exit can set the reason and return in one statement; with a null
    // `error` the reason is dropped.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    loc_ctx *ctx = nullptr;
    if (loc_new(&ctx) != 0)
        return fail(QStringLiteral("loc_new failed"));
    loc_writer *writer = nullptr;
    if (loc_writer_new(ctx, &writer, nullptr, nullptr) != 0) {
        loc_unref(ctx);
        return fail(QStringLiteral("loc_writer_new failed"));
    }
    // The temporary from toUtf8() lives until the end of the statement, so its pointer is good for
    // this call only.
    bool ok = loc_writer_set_vendor(writer, db.vendor.toUtf8().constData()) == 0;
    // A reader finds ASes and countries by binary search: they go in in order.
    QList<TestLocationDb::As> ases = db.ases;
    std::sort(ases.begin(), ases.end(), [](const auto &a, const auto &b) { return a.asn < b.asn; });
    QList<TestLocationDb::Country> countries = db.countries;
    std::sort(countries.begin(), countries.end(),
              [](const auto &a, const auto &b) { return a.code < b.code; });
    for (const TestLocationDb::As &a : ases) {
        loc_as *as = nullptr;
        ok = ok && loc_writer_add_as(writer, &as, a.asn) == 0;
        // Still null when the add was skipped after an earlier failure.
        if (as) {
            if (!a.name.isEmpty())
                ok = ok && loc_as_set_name(as, a.name.toUtf8().constData()) == 0;
            loc_as_unref(as);
        }
    }
    for (const TestLocationDb::Country &c : countries) {
        loc_country *country = nullptr;
        ok = ok && loc_writer_add_country(writer, &country, c.code.toLatin1().constData()) == 0;
        if (country) {
            ok = ok && loc_country_set_name(country, c.name.toUtf8().constData()) == 0;
            if (!c.continent.isEmpty())
                ok = ok && loc_country_set_continent_code(country,
                                                          c.continent.toLatin1().constData()) == 0;
            loc_country_unref(country);
        }
    }
    for (const TestLocationDb::Network &n : db.networks) {
        loc_network *network = nullptr;
        ok = ok && loc_writer_add_network(writer, &network, n.prefix.toLatin1().constData()) == 0;
        if (!network)
            continue;
        if (n.asn)
            ok = ok && loc_network_set_asn(network, n.asn) == 0;
        if (!n.country.isEmpty())
            ok = ok && loc_network_set_country_code(network, n.country.toLatin1().constData()) == 0;
        for (const QString &flag : n.flags) {
            // Names are matched exactly; "drop" has no test of its own and takes the last branch.
            const uint32_t bit =
                flag == QLatin1String("anycast")           ? LOC_NETWORK_FLAG_ANYCAST
                : flag == QLatin1String("satellite")       ? LOC_NETWORK_FLAG_SATELLITE_PROVIDER
                : flag == QLatin1String("anonymous-proxy") ? LOC_NETWORK_FLAG_ANONYMOUS_PROXY
                                                           : LOC_NETWORK_FLAG_DROP;
            ok = ok && loc_network_set_flag(network, bit) == 0;
        }
        loc_network_unref(network);
    }
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) {
        // Saved first, since the release calls below may change errno.
        const int e = errno;
        loc_writer_unref(writer);
        loc_unref(ctx);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }
    ok = ok && loc_writer_write(writer, f, LOC_DATABASE_VERSION_LATEST) == 0;
    // fclose comes first in the expression, so the file is closed after a failed write too, and an
    // error while flushing the last buffer also counts as failure.
    ok = (std::fclose(f) == 0) && ok;
    loc_writer_unref(writer);
    loc_unref(ctx);
    return ok || fail(QStringLiteral("libloc's writer failed"));
}

namespace {

// Hop k takes entry k - 1; the limit of ten in both loops below is this array's length.
const char *const kLabNames[] = {"LAB-ONE", "LAB-TWO",   "LAB-THREE", "LAB-FOUR", "LAB-FIVE",
                                 "LAB-SIX", "LAB-SEVEN", "LAB-EIGHT", "LAB-NINE", "LAB-TEN"};

} // namespace

TestLocationDb lab_location_db(int routers) {
    TestLocationDb db;
    db.countries.append({QStringLiteral("ZZ"), QStringLiteral("Labland"), QStringLiteral("EU")});
    for (int k = 1; k <= routers + 1 && k <= 10; ++k) {
        const quint32 asn = 64500 + k;
        db.ases.append({asn, QString::fromLatin1(kLabNames[k - 1])});
        db.networks.append(
            {QStringLiteral("10.77.%1.0/24").arg(k - 1), asn, QStringLiteral("ZZ"), {}});
        db.networks.append(
            {QStringLiteral("fd77:0:0:%1::/64").arg(k - 1), asn, QStringLiteral("ZZ"), {}});
    }
    return db;
}

// For 1 router the result is "AS64501 LAB-ONE > AS64502 LAB-TWO": the target adds a step.
QString lab_as_path(int routers) {
    QStringList steps;
    for (int k = 1; k <= routers + 1 && k <= 10; ++k)
        steps << QStringLiteral("AS%1 %2").arg(64500 + k).arg(
            QString::fromLatin1(kLabNames[k - 1]));
    return steps.join(QStringLiteral(" > "));
}
