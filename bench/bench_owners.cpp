// SPDX-License-Identifier: GPL-3.0-or-later
// The network owners' cost. Look-ups per second in a location database, against the least a
// look-up does (reading the address and its class by range); the same addresses through the
// run's look-up thread under the real event loop, asked at once, to the last owner in. Then a
// trace run's cost per hop line with owners on and off: bench_fake_tool floods hop lines, each
// hop an address of its own, into a TraceRun (no window) in fresh processes, off and on in turn;
// the GUI thread's CPU time and the wall time from Start to the verdict.
//   bench_owners [DATABASE] [RUNS]   (the system's database and 3 unless told)

#include "bench_support.h"
#include "engine/owners/location_database.h"
#include "engine/owners/owner_lookup.h"
#include "engine/run/trace_run.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kAddresses = 200000;
constexpr int kThreadAddresses = 20000;
constexpr int kTraceLines = 20000;

// Addresses spread over the public IPv4 space and, one in five, over 2000::/3.
QStringList sample_addresses(int count) {
    QStringList out;
    out.reserve(count);
    quint64 x = 88172645463325252ULL;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        if (i % 5 == 4) {
            out << QStringLiteral("2%1:%2:%3::%4")
                       .arg((x >> 48) & 0xfff, 3, 16, QLatin1Char('0'))
                       .arg((x >> 32) & 0xffff, 0, 16)
                       .arg((x >> 16) & 0xffff, 0, 16)
                       .arg(x & 0xffff, 0, 16);
        } else {
            out << QStringLiteral("%1.%2.%3.%4")
                       .arg(1 + (x >> 24) % 222)
                       .arg((x >> 16) & 255)
                       .arg((x >> 8) & 255)
                       .arg(x & 255);
        }
    }
    return out;
}

QString first_database(const QString &given) {
    if (!given.isEmpty())
        return given;
    for (const QString &path : default_location_databases()) {
        if (QFile::exists(path))
            return path;
    }
    return {};
}

void lookups(const QString &path) {
    QString error;
    const auto db = LocationDatabase::open(path, &error);
    if (!db) {
        std::printf("look-ups: cannot read %s: %s\n", qPrintable(path), qPrintable(error));
        return;
    }
    const QStringList addresses = sample_addresses(kAddresses);
    // Best of three passes each, in turn.
    double best_lookup = 1e18, best_class = 1e18;
    int with_as = 0;
    for (int pass = 0; pass < 3; ++pass) {
        long long t0 = thread_cpu_ns();
        int classes = 0;
        for (const QString &a : addresses)
            classes += address_class_of(a).size();
        best_class = std::min(best_class, double(thread_cpu_ns() - t0));
        t0 = thread_cpu_ns();
        with_as = 0;
        for (const QString &a : addresses)
            with_as += db->lookup(a).asn ? 1 : 0;
        best_lookup = std::min(best_lookup, double(thread_cpu_ns() - t0));
        if (classes == 0)
            std::printf("(no class)\n");
    }
    std::printf("look-ups: %d addresses (4 in 5 IPv4), %d with an AS, in %s (%s, %s)\n", kAddresses,
                with_as, qPrintable(path), qPrintable(db->source().vendor),
                qPrintable(db->source().created.toString(Qt::ISODate)));
    std::printf("  look-ups per second: %.0f (%.2f us each)\n", kAddresses / (best_lookup / 1e9),
                best_lookup / 1e3 / kAddresses);
    print_figure("look-up / address class alone", "us", best_lookup / 1e3 / kAddresses, "class",
                 best_class / 1e3 / kAddresses);

    // Through the run's thread: asked at once, under the event loop, to the last answer in.
    const QStringList asked = addresses.mid(0, kThreadAddresses);
    OwnerLookup lookup;
    lookup.reset(path, {});
    lookup.settle(); // opened
    const long long started = monotonic_ns();
    QObject::connect(&lookup, &OwnerLookup::owners_found, [&] {
        if (lookup.owners().size() == asked.size())
            QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] { lookup.ask(asked); });
    QCoreApplication::exec();
    const double thread_us = (monotonic_ns() - started) / 1e3 / asked.size();
    print_figure("through the look-up thread, per address / look-up", "us", thread_us, "look-up",
                 best_lookup / 1e3 / kAddresses);
}

// A child: one trace of the flood, owners on (from `path`) or off.
int child(const QString &owners, const QString &path) {
    FakeToolOnPath tool;
    TraceRun run;
    if (owners == QLatin1String("on"))
        run.location_db = path;
    else
        run.location_db_defaults = {};
    TraceSettings s;
    s.target = QStringLiteral("127.0.0.1");
    s.ip_version = QStringLiteral("IPv4");
    s.platform = QStringLiteral("linux");
    int hops = 0;
    QObject::connect(&run, &TraceRun::hop_added, [&hops](const HopRowRef &) { ++hops; });
    long long cpu0 = 0, wall0 = 0;
    QObject::connect(&run, &TraceRun::finished, [&](bool, const QString &) {
        put("gui_cpu_ms", (thread_cpu_ns() - cpu0) / 1e6);
        put("wall_ms", (monotonic_ns() - wall0) / 1e6);
        put("hops", hops);
        put("owners", run.report().owners.size());
        put("rss_mib", status_kib("VmRSS") / 1024.0);
        // The database is mapped in: the pages a look-up read count as the file's, which the
        // system takes back when it needs them.
        put("anon_mib", status_kib("RssAnon") / 1024.0);
        put("file_mib", status_kib("RssFile") / 1024.0);
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        cpu0 = thread_cpu_ns();
        wall0 = monotonic_ns();
        run.start(s);
    });
    return QCoreApplication::exec();
}

void per_hop(const QString &path, int runs) {
    qputenv("BENCH_MODE", "flood");
    qputenv("BENCH_LINES", QByteArray::number(kTraceLines));
    qputenv("BENCH_ADDRESSES", "distinct");
    Repeated off, on;
    for (int r = 0; r < runs; ++r) {
        off.add(run_child({QStringLiteral("off"), path}));
        on.add(run_child({QStringLiteral("on"), path}));
    }
    const Figures a = off.medians(), b = on.medians();
    std::printf("per hop line: a TraceRun, %d hop lines flooded, each hop its own address; %d "
                "fresh processes each, off and on in turn, medians\n",
                kTraceLines, runs);
    std::printf("  hops seen: off %.0f, on %.0f; owners found: on %.0f\n", a.value("hops"),
                b.value("hops"), b.value("owners"));
    print_figure("GUI CPU per hop line: owners on / off", "us",
                 b.value("gui_cpu_ms") * 1e3 / kTraceLines, "off",
                 a.value("gui_cpu_ms") * 1e3 / kTraceLines);
    print_figure("wall time per hop line: owners on / off", "us",
                 b.value("wall_ms") * 1e3 / kTraceLines, "off",
                 a.value("wall_ms") * 1e3 / kTraceLines);
    print_figure("resident at the verdict: owners on / off", "MiB", b.value("rss_mib"), "off",
                 a.value("rss_mib"));
    print_figure("  of it anonymous (RssAnon): on / off", "MiB", b.value("anon_mib"), "off",
                 a.value("anon_mib"));
    print_figure("  of it the database and other files (RssFile): on / off", "MiB",
                 b.value("file_mib"), "off", a.value("file_mib"));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == QLatin1String("child"))
        return child(args.value(2), args.value(3));
    const QString path = first_database(args.value(1));
    const int runs = args.size() > 2 ? std::max(1, args.value(2).toInt()) : 3;
    std::printf("bench_owners: %s\n", qPrintable(cores_text()));
    if (path.isEmpty()) {
        std::printf("no location database (install libloc-database, or name one)\n");
        return 0;
    }
    lookups(path);
    per_hop(path, runs);
    return 0;
}
