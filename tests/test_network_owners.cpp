// SPDX-License-Identifier: GPL-3.0-or-later
// Whose network each responder is in: look-ups in location databases the tests write, the
// classes of addresses no database holds, the look-ups of a run off its thread, the AS path,
// the reports and the command line's --location-db.
#include "engine/cli/command_line.h"
#include "engine/owners/as_path.h"
#include "engine/owners/location_database.h"
#include "engine/owners/network_owner.h"
#include "engine/owners/owner_lookup.h"
#include "engine/report/trace_report.h"
#include "engine/run/trace_run.h"
#include "support/fake_tools.h"
#include "support/location_db.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Networks, ASes and countries of every kind a look-up meets.
TestLocationDb sample_db() {
    TestLocationDb db;
    db.vendor = QStringLiteral("Sample Vendor");
    db.countries = {
        {QStringLiteral("US"), QStringLiteral("United States of America"), QStringLiteral("NA")},
        {QStringLiteral("DE"), QStringLiteral("Germany"), QStringLiteral("EU")},
        {QStringLiteral("FR"), QStringLiteral("France"), QStringLiteral("EU")},
        {QStringLiteral("IE"), QStringLiteral("Ireland"), QStringLiteral("EU")}};
    db.ases = {{15169, QStringLiteral("GOOGLE")},
               {64500, QStringLiteral("WIDE-ONE")},
               {64501, QStringLiteral("NARROW-TWO")},
               {64999, QString()}};
    db.networks = {
        {QStringLiteral("8.8.8.0/24"), 15169, QStringLiteral("US"), {QStringLiteral("anycast")}},
        {QStringLiteral("44.0.0.0/8"), 64500, QStringLiteral("DE"), {}},
        {QStringLiteral("44.1.2.0/24"), 64501, QStringLiteral("FR"), {}},
        {QStringLiteral("2a00:1450::/32"), 15169, QStringLiteral("IE"), {}},
        {QStringLiteral("45.0.1.0/24"), 64500, QStringLiteral("DE"), {QStringLiteral("satellite")}},
        {QStringLiteral("45.0.2.0/24"),
         64500,
         QStringLiteral("DE"),
         {QStringLiteral("anonymous-proxy")}},
        {QStringLiteral("45.0.3.0/24"), 64500, QStringLiteral("DE"), {QStringLiteral("drop")}},
        {QStringLiteral("46.0.0.0/16"), 64999, QStringLiteral("FR"), {}},
        {QStringLiteral("47.0.0.0/16"), 0, QStringLiteral("DE"), {}},
        // An AS the database names no AS entry for.
        {QStringLiteral("48.0.0.0/16"), 65001, QString(), {}},
    };
    return db;
}

// What a run says, kept: its paragraphs and how often owners arrived.
struct RunWatch {
    // The handlers hold the address of this object, so it must stay where it was made while the
    // run can still emit. It has to be built before start(), or early paragraphs are missed.
    explicit RunWatch(TraceRun &run) {
        QObject::connect(&run, &TraceRun::paragraph, &run,
                         [this](const QString &t) { paragraphs << t; });
        QObject::connect(&run, &TraceRun::owners_changed, &run, [this] { ++owner_batches; });
        QObject::connect(&run, &TraceRun::finished, &run, [this](bool, const QString &) {
            ++finished;
            // By the verdict, every hop's owner is in the report.
            finished_paragraphs = paragraphs;
        });
    }
    QStringList paragraphs;
    // A copy taken at the latest verdict. The list above goes on growing, so comparing against
    // this one shows that a paragraph came before the verdict and not merely at some time.
    QStringList finished_paragraphs;
    int owner_batches = 0;
    // A count and not a flag, so that a second trace on the same run can be awaited as 2.
    int finished = 0;
};

// A route through a private hop, two networks of 44/8 and Google's.
const QStringList kRoute{QStringLiteral(" 1  10.0.0.1  0.1 ms  0.2 ms  0.3 ms"),
                         QStringLiteral(" 2  44.9.9.9  1.0 ms  1.1 ms  1.2 ms"),
                         QStringLiteral(" 3  44.1.2.3  2.0 ms  2.1 ms  2.2 ms"),
                         QStringLiteral(" 4  44.1.2.4  2.0 ms  2.1 ms  2.2 ms"),
                         QStringLiteral(" 5  * * *"),
                         QStringLiteral(" 6  8.8.8.8  3.0 ms  3.1 ms  3.2 ms")};
const QString kRoutePath = QStringLiteral("AS64500 WIDE-ONE > AS64501 NARROW-TWO > AS15169 GOOGLE");

// One round is a single trace, more make a series. No pause between rounds keeps a series short,
// and without name resolution the results do not hang on a name server. The platform is set here
// and not taken from the host; the tests install their fake tool under the name traceroute to go
// with it.
TraceSettings settings_for(const QString &target, int rounds) {
    TraceSettings s;
    s.target = target;
    s.ip_version = QStringLiteral("IPv4");
    s.rounds = rounds;
    s.interval_ms = 0;
    s.resolve = false;
    s.platform = QStringLiteral("linux");
    return s;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row.
// All tests share one temporary folder, so a file name used by one is visible to the next:
// missing.db, gone.db and the none-*.db names must never be created, and text.db is written anew
// by each test that reads it.
class TestNetworkOwners : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lookup_data();
    void lookup();
    void texts_data();
    void texts();
    void source_says_vendor_and_date();
    void databases_that_cannot_be_read_data();
    void databases_that_cannot_be_read();
    void the_first_database_there_is();
    void installed_database_knows_google();
    void each_address_is_looked_up_once_off_the_thread();
    void a_reset_drops_the_answers_before_it();
    void a_database_replaced_is_read_anew_by_the_next_trace();
    void as_path_data();
    void as_path();
    void a_trace_says_its_as_path_and_reports_its_owners_data();
    void a_trace_says_its_as_path_and_reports_its_owners();
    void without_a_database_the_trace_says_so_once_data();
    void without_a_database_the_trace_says_so_once();
    void reports_data();
    void reports();
    void command_line_location_db_data();
    void command_line_location_db();

private:
    QTemporaryDir dir;
    // Empty until initTestCase() has written the file. The tests only read this database; those
    // that replace or date one write their own.
    QString sample_path;
};

// Qt Test calls this before all other slots and runs none of them if it fails, so the tests below
// may rely on sample_path naming a complete database.
void TestNetworkOwners::initTestCase() {
    QVERIFY(dir.isValid());
    sample_path = dir.filePath(QStringLiteral("sample.db"));
    QString error;
    QVERIFY2(write_location_db(sample_path, sample_db(), &error), qPrintable(error));
}

// Values are streamed in the order of the columns, and an empty string means the look-up leaves
// that field empty. The AS number is held in 64 bits so that -1 lies outside the 32-bit range and
// cannot be mistaken for a real one.
void TestNetworkOwners::lookup_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("network");
    QTest::addColumn<qint64>("asn"); // -1: none
    QTest::addColumn<QString>("as_name");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("country_name");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("address_class");
    QTest::addColumn<QString>("as_text");

    const QStringList none;
    QTest::newRow("hit") << "8.8.8.8"
                         << "8.8.8.0/24" << qint64(15169) << "GOOGLE"
                         << "US"
                         << "United States of America" << QStringList{"anycast"} << ""
                         << "AS15169 GOOGLE";
    // The second octet is 200 and not 1, so only the /8 covers this address.
    QTest::newRow("the shorter prefix") << "44.200.1.1"
                                        << "44.0.0.0/8" << qint64(64500) << "WIDE-ONE"
                                        << "DE"
                                        << "Germany" << none << ""
                                        << "AS64500 WIDE-ONE";
    QTest::newRow("a longer prefix inside it") << "44.1.2.200"
                                               << "44.1.2.0/24" << qint64(64501) << "NARROW-TWO"
                                               << "FR"
                                               << "France" << none << ""
                                               << "AS64501 NARROW-TWO";
    QTest::newRow("IPv6") << "2a00:1450:4001::1"
                          << "2a00:1450::/32" << qint64(15169) << "GOOGLE"
                          << "IE"
                          << "Ireland" << none << ""
                          << "AS15169 GOOGLE";
    QTest::newRow("satellite") << "45.0.1.9"
                               << "45.0.1.0/24" << qint64(64500) << "WIDE-ONE"
                               << "DE"
                               << "Germany" << QStringList{"satellite"} << ""
                               << "AS64500 WIDE-ONE";
    QTest::newRow("anonymous proxy") << "45.0.2.9"
                                     << "45.0.2.0/24" << qint64(64500) << "WIDE-ONE"
                                     << "DE"
                                     << "Germany" << QStringList{"anonymous-proxy"} << ""
                                     << "AS64500 WIDE-ONE";
    QTest::newRow("drop") << "45.0.3.9"
                          << "45.0.3.0/24" << qint64(64500) << "WIDE-ONE"
                          << "DE"
                          << "Germany" << QStringList{"drop"} << ""
                          << "AS64500 WIDE-ONE";
    // Here the AS has an entry whose name is empty; in the next row it has no entry. Both must end
    // in the bare number, without a trailing space.
    QTest::newRow("an AS without a name") << "46.0.7.7"
                                          << "46.0.0.0/16" << qint64(64999) << ""
                                          << "FR"
                                          << "France" << none << ""
                                          << "AS64999";
    QTest::newRow("an AS the database does not list") << "48.0.0.1"
                                                      << "48.0.0.0/16" << qint64(65001) << ""
                                                      << ""
                                                      << "" << none << ""
                                                      << "AS65001";
    // AS 0 in the database comes out as no AS, not as "AS0". The network and the country are still
    // reported, so the owner counts as known although its AS text is empty.
    QTest::newRow("a network without an AS") << "47.0.1.1"
                                             << "47.0.0.0/16" << qint64(-1) << ""
                                             << "DE"
                                             << "Germany" << none << ""
                                             << "";

    const struct {
        const char *address;
        const char *address_class;
        const char *words;
    } classes[] = {
        {"10.1.2.3", "private", "private network"},
        {"172.16.0.1", "private", "private network"},
        {"172.31.255.254", "private", "private network"},
        {"192.168.1.1", "private", "private network"},
        {"fd00::1", "private", "private network"},
        {"fc12::1", "private", "private network"},
        {"::ffff:10.0.0.1", "private", "private network"},
        {"100.64.0.1", "shared", "shared address space (carrier-grade NAT)"},
        {"100.127.255.254", "shared", "shared address space (carrier-grade NAT)"},
        {"127.0.0.1", "loopback", "loopback"},
        {"::1", "loopback", "loopback"},
        {"169.254.10.20", "link-local", "link-local"},
        {"fe80::1", "link-local", "link-local"},
        {"febf::1", "link-local", "link-local"},
        {"192.0.2.1", "documentation", "documentation"},
        {"198.51.100.7", "documentation", "documentation"},
        {"203.0.113.9", "documentation", "documentation"},
        {"2001:db8::1", "documentation", "documentation"},
        {"224.0.0.1", "multicast", "multicast"},
        {"239.255.255.250", "multicast", "multicast"},
        {"ff02::1", "multicast", "multicast"},
        {"0.1.2.3", "reserved", "reserved"},
        {"240.0.0.1", "reserved", "reserved"},
        {"255.255.255.255", "reserved", "reserved"},
        {"::", "reserved", "reserved"},
        {"9.9.9.9", "unlisted", "not in the location database"},
        {"172.32.0.1", "unlisted", "not in the location database"},
        {"100.128.0.1", "unlisted", "not in the location database"},
        {"fec0::1", "unlisted", "not in the location database"},
        {"2001:4860::1", "unlisted", "not in the location database"},
    };
    for (const auto &c : classes) {
        QTest::addRow("%s %s", c.address_class, c.address)
            << c.address << "" << qint64(-1) << ""
            << ""
            << "" << none << c.address_class << c.words;
    }
    // The mark of a hop that did not answer gets no class at all, not even "unlisted". That is
    // what separates "nobody replied" from "an address nobody lists".
    QTest::newRow("no address") << "*"
                                << "" << qint64(-1) << ""
                                << ""
                                << "" << none << ""
                                << "";
}

void TestNetworkOwners::lookup() {
    QFETCH(QString, address);
    QFETCH(QString, network);
    QFETCH(qint64, asn);
    QFETCH(QString, as_name);
    QFETCH(QString, country);
    QFETCH(QString, country_name);
    QFETCH(QStringList, flags);
    QFETCH(QString, address_class);
    QFETCH(QString, as_text);
    QString error;
    const auto db = LocationDatabase::open(sample_path, &error);
    QVERIFY2(db, qPrintable(error));
    const NetworkOwner owner = db->lookup(address);
    QCOMPARE(owner.network, network);
    // The optional is folded into the column's form: unset becomes -1, so an AS wrongly reported
    // as 0 would fail and not pass as none.
    QCOMPARE(owner.asn ? qint64(*owner.asn) : qint64(-1), asn);
    QCOMPARE(owner.as_name, as_name);
    QCOMPARE(owner.country, country);
    QCOMPARE(owner.country_name, country_name);
    QCOMPARE(owner.flags, flags);
    QCOMPARE(owner.address_class, address_class);
    QCOMPARE(owner.as_text(), as_text);
    // Having a class is enough to be known: an unlisted address is known to be unlisted. Only the
    // row "*" is expected to be unknown.
    QCOMPARE(owner.known(), address != QLatin1String("*"));
    // The class by range alone agrees wherever the database holds nothing.
    if (network.isEmpty())
        QCOMPARE(address_class_of(address), address_class);
}

// The full text joins AS, network, country name and flags in that order. A part that is missing
// takes its comma with it, as the rows without an AS or a country show. An address with only a
// class gives the words of that class.
void TestNetworkOwners::texts_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("full_text");
    QTest::newRow("every part") << "8.8.8.8"
                                << "AS15169 GOOGLE, network 8.8.8.0/24, United States of America, "
                                   "anycast";
    QTest::newRow("an AS without a name") << "46.0.0.1"
                                          << "AS64999, network 46.0.0.0/16, France";
    QTest::newRow("no AS") << "47.0.0.1"
                           << "network 47.0.0.0/16, Germany";
    QTest::newRow("no country") << "48.0.0.1"
                                << "AS65001, network 48.0.0.0/16";
    QTest::newRow("a class") << "100.64.1.1"
                             << "shared address space (carrier-grade NAT)";
    QTest::newRow("unknown") << "*"
                             << "";
}

void TestNetworkOwners::texts() {
    QFETCH(QString, address);
    QFETCH(QString, full_text);
    // The error text is optional: a null pointer is accepted where the caller does not need the
    // reason.
    const auto db = LocationDatabase::open(sample_path, nullptr);
    QVERIFY(db);
    QCOMPARE(db->lookup(address).full_text(), full_text);
    // An owner nobody filled in has to read as empty and unknown, since that is what callers get
    // for an address without an answer.
    QCOMPARE(NetworkOwner{}.as_text(), QString());
    QVERIFY(!NetworkOwner{}.known());
}

void TestNetworkOwners::source_says_vendor_and_date() {
    // Two seconds of slack on either side. Without it, a creation time kept in whole seconds could
    // fall before the start: written at 10:00:00.700, it would read 10:00:00.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const QString path = dir.filePath(QStringLiteral("dated.db"));
    QVERIFY(write_location_db(path, sample_db()));
    const auto db = LocationDatabase::open(path, nullptr);
    QVERIFY(db);
    QCOMPARE(db->source().path, path);
    QCOMPARE(db->source().vendor, QStringLiteral("Sample Vendor"));
    QVERIFY(db->source().created >= before);
    QVERIFY(db->source().created <= QDateTime::currentDateTimeUtc().addSecs(2));
}

// A null byte array and an empty one mean different things here: null leaves the path alone, empty
// creates a file of zero bytes. The reasons for the missing file and the folder are the system's
// own error texts.
void TestNetworkOwners::databases_that_cannot_be_read_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // none: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.db" << QByteArray() << "No such file or directory";
    QTest::newRow("not a database")
        << "text.db" << QByteArray("this is no location database\n") << "not a location database";
    // QByteArray("") is empty but not null, so the file is created and the failure comes from its
    // content, not from its absence.
    QTest::newRow("empty") << "empty.db" << QByteArray("") << "not a location database";
    // "." resolves to the temporary folder itself, which exists and can be opened but not read as
    // a file.
    QTest::newRow("a folder") << "." << QByteArray() << "Is a directory";
}

void TestNetworkOwners::databases_that_cannot_be_read() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = dir.filePath(name);
    if (!content.isNull()) {
        // The file object ends with this block, which flushes and closes it. Opened as a database
        // any earlier, the file could still lack the text held in the buffer. Opening for writing
        // alone is enough to create the empty file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString error;
    // open() gives the bare reason without the path; its callers put their own words and the path
    // around it.
    QVERIFY(!LocationDatabase::open(path, &error));
    QCOMPARE(error, reason);
    // Among the defaults, a file that is there and cannot be read is named with its reason.
    if (QFileInfo::exists(path) && name != QLatin1String(".")) {
        // Only the rows with a real file come here. For text.db the message reads "cannot read
        // <folder>/text.db: not a location database": a broken file is reported and not passed
        // over as a missing one is.
        QVERIFY(!LocationDatabase::open_first({path}, &error));
        QCOMPARE(error, QStringLiteral("cannot read %1: %2").arg(path, reason));
    }
}

void TestNetworkOwners::the_first_database_there_is() {
    QString error;
    // Candidates that do not exist are passed over without a word. When none is left, the message
    // names no path but says what to install.
    QVERIFY(!LocationDatabase::open_first(
        {dir.filePath(QStringLiteral("none-1.db")), dir.filePath(QStringLiteral("none-2.db"))},
        &error));
    QCOMPARE(error, QStringLiteral("no location database; install libloc-database"));
    // An empty list ends the same way as a list of missing files.
    QVERIFY(!LocationDatabase::open_first({}, &error));
    QCOMPARE(error, QStringLiteral("no location database; install libloc-database"));
    // The first candidate is missing, so the second one is opened; the path in its source shows
    // which file was taken.
    const auto db = LocationDatabase::open_first(
        {dir.filePath(QStringLiteral("none-1.db")), sample_path}, &error);
    QVERIFY(db);
    QCOMPARE(db->source().path, sample_path);
}

// Depends on the machine, hence the skip. It checks the reader against a database that the test
// support did not write.
void TestNetworkOwners::installed_database_knows_google() {
    const QString installed = QStringLiteral("/usr/share/libloc-location/location.db");
    if (!QFileInfo::exists(installed))
        QSKIP("no location database installed (libloc-database)");
    QString error;
    const auto db = LocationDatabase::open(installed, &error);
    QVERIFY2(db, qPrintable(error));
    // Only the AS number and the start of its text are pinned. The network and the name belong to
    // real data that can change with each update of the package.
    const NetworkOwner owner = db->lookup(QStringLiteral("8.8.8.8"));
    QVERIFY(owner.asn);
    QCOMPARE(*owner.asn, quint32(15169));
    QVERIFY(!owner.network.isEmpty());
    QVERIFY(owner.as_text().startsWith(QStringLiteral("AS15169")));
}

void TestNetworkOwners::each_address_is_looked_up_once_off_the_thread() {
    OwnerLookup lookup;
    QSignalSpy found(&lookup, &OwnerLookup::owners_found);
    QSignalSpy unavailable(&lookup, &OwnerLookup::unavailable);
    // The spies are in place before this first request, so a signal it wrongly caused would be
    // counted below.
    lookup.ask(QStringLiteral("8.8.8.8")); // before the first reset: nothing to ask
    lookup.reset(sample_path, {});
    lookup.ask(QStringLiteral("8.8.8.8"));
    lookup.ask(QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("10.0.0.1"),
                           QStringLiteral("*"), QString()});
    // Nothing answers in the asker's thread.
    QVERIFY(!lookup.owner(QStringLiteral("8.8.8.8")).known());
    // The answers arrive through this thread's event loop, which has not run since the requests.
    // Waiting here lets it run; until then the owner above stays unknown, however fast the look-up
    // was.
    QTRY_COMPARE(found.size(), 1);
    QCOMPARE(lookup.owner(QStringLiteral("8.8.8.8")).as_text(), QStringLiteral("AS15169 GOOGLE"));
    QCOMPARE(lookup.owner(QStringLiteral("10.0.0.1")).address_class, QStringLiteral("private"));
    // Both requests end in a single signal, so a route printed in one go does not cause one update
    // per hop.
    QCOMPARE(lookup.owners().size(), 2); // one batch, each address once, "*" none
    QVERIFY(lookup.source());
    QCOMPARE(lookup.source()->path, sample_path);
    // Asked again: already known, no look-up and no batch.
    lookup.ask(QStringLiteral("8.8.8.8"));
    // A signal that must not come cannot be waited for, so the loop runs for a moment to give a
    // stray batch the chance to show.
    QTest::qWait(50);
    QCOMPARE(found.size(), 1);
    // settle() takes what is under way in at once.
    lookup.ask(QStringLiteral("44.1.2.3"));
    // It returns with the answers stored and the signal already sent, which is why the checks
    // below need no waiting.
    lookup.settle();
    QCOMPARE(found.size(), 2);
    QCOMPARE(lookup.owner(QStringLiteral("44.1.2.3")).asn, std::optional<quint32>(64501));
    QCOMPARE(unavailable.size(), 0);
}

// The rule tested: a reset empties the stored answers and also disowns look-ups still under way.
// Otherwise an answer from the previous trace's database could turn up in the next trace.
void TestNetworkOwners::a_reset_drops_the_answers_before_it() {
    OwnerLookup lookup;
    lookup.reset(sample_path, {});
    lookup.ask(QStringLiteral("8.8.8.8"));
    lookup.settle();
    QVERIFY(lookup.owner(QStringLiteral("8.8.8.8")).known());
    // The event loop does not run between this request and the reset, so its answer cannot have
    // been taken in yet.
    lookup.ask(QStringLiteral("44.1.2.3"));
    lookup.reset(sample_path, {});
    QVERIFY(!lookup.owner(QStringLiteral("8.8.8.8")).known());
    // Gives the abandoned look-up its chance to deliver; the address must still be unknown
    // afterwards.
    lookup.settle();
    QVERIFY(!lookup.owner(QStringLiteral("44.1.2.3")).known());
    // Asked again after the reset, an address is looked up again.
    lookup.ask(QStringLiteral("8.8.8.8"));
    lookup.settle();
    QVERIFY(lookup.owner(QStringLiteral("8.8.8.8")).known());
    // A database gone wrong after a reset says so, once.
    QSignalSpy unavailable(&lookup, &OwnerLookup::unavailable);
    const QString missing = dir.filePath(QStringLiteral("gone.db"));
    lookup.reset(missing, {});
    lookup.ask(QStringLiteral("8.8.4.4"));
    lookup.settle();
    // A different address, so that it is not skipped as already asked for. It meets the same
    // missing database, and the count must nevertheless stay at one.
    lookup.ask(QStringLiteral("8.8.4.5"));
    lookup.settle();
    QCOMPARE(unavailable.size(), 1);
    // The first argument of the first signal: the reason with the path of the database in front.
    QCOMPARE(unavailable.at(0).at(0).toString(),
             QStringLiteral("cannot read %1: No such file or directory").arg(missing));
    QVERIFY(!lookup.owner(QStringLiteral("8.8.4.4")).known());
    // A failed database leaves no source behind, although the resets before it had one.
    QVERIFY(!lookup.source());
}

void TestNetworkOwners::a_database_replaced_is_read_anew_by_the_next_trace() {
    // As the location package's timer replaces its file with a newer one.
    const QString path = dir.filePath(QStringLiteral("updated.db"));
    QVERIFY(write_location_db(path, sample_db()));
    OwnerLookup lookup;
    lookup.reset(path, {});
    lookup.ask(QStringLiteral("8.8.8.8"));
    lookup.settle();
    QCOMPARE(lookup.owner(QStringLiteral("8.8.8.8")).asn, std::optional<quint32>(15169));
    TestLocationDb newer = sample_db();
    newer.vendor = QStringLiteral("Newer Vendor");
    newer.networks[0].asn = 64501;
    const QString written = dir.filePath(QStringLiteral("updated.db.new"));
    QVERIFY(write_location_db(written, newer));
    QFile new_file(written);
    // The file must be open to have its time set. Write-only mode would cut the new database down
    // to nothing; read-write leaves its content alone.
    QVERIFY(new_file.open(QIODevice::ReadWrite));
    // Both files are written within moments of each other and could carry the same time. A minute
    // ahead makes the new one clearly newer, whatever the resolution of the file system.
    QVERIFY(new_file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    new_file.close();
    // The C call replaces an existing file in one step, which QFile::rename() refuses to do. A
    // database already open on the old file keeps reading the old content.
    QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) ==
            0);
    // Within a trace the owners stay as they began.
    lookup.ask(QStringLiteral("8.8.8.9"));
    lookup.settle();
    QCOMPARE(lookup.owner(QStringLiteral("8.8.8.9")).asn, std::optional<quint32>(15169));
    // The path is unchanged, so the reset has to notice that another file now lies behind it.
    lookup.reset(path, {});
    lookup.ask(QStringLiteral("8.8.8.8"));
    lookup.settle();
    QCOMPARE(lookup.owner(QStringLiteral("8.8.8.8")).asn, std::optional<quint32>(64501));
    QCOMPARE(lookup.source()->vendor, QStringLiteral("Newer Vendor"));
}

void TestNetworkOwners::as_path_data() {
    using Hops = QList<std::pair<int, NetworkOwner>>;
    QTest::addColumn<Hops>("hops");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("spans"); // first and last hop of each step
    // All owners made here share one network, so the steps of the path can only be told apart by
    // the AS number.
    const auto as = [](quint32 asn, const char *name) {
        NetworkOwner o;
        o.network = QStringLiteral("192.0.2.0/24");
        o.asn = asn;
        o.as_name = QString::fromLatin1(name);
        return o;
    };
    // Known, but without an AS: it must be left out just as the wholly unknown hop 3 is.
    NetworkOwner private_hop;
    private_hop.address_class = QStringLiteral("private");
    QTest::newRow("none") << Hops{} << "" << QList<int>{};
    // The spans are pairs: 2, 4 for the first step and 5, 5 for the second. The unknown hop 3 does
    // not split the first step, because the same AS follows after it.
    QTest::newRow("hops without an AS left out")
        << Hops{{1, private_hop},
                {2, as(64501, "LAB-ONE")},
                {3, NetworkOwner{}},
                {4, as(64501, "LAB-ONE")},
                {5, as(64502, "LAB-TWO")}}
        << "AS64501 LAB-ONE > AS64502 LAB-TWO" << QList<int>{2, 4, 5, 5};
    // Hop 3 stretches the first step to 1 to 3 and adds no step of its own. The order is that of
    // the first meeting, so the spans 1 to 3 and 2 to 2 overlap.
    QTest::newRow("an AS met again is not repeated")
        << Hops{{1, as(64501, "LAB-ONE")}, {2, as(64502, "")}, {3, as(64501, "LAB-ONE")}}
        << "AS64501 LAB-ONE > AS64502" << QList<int>{1, 3, 2, 2};
}

void TestNetworkOwners::as_path() {
    using Hops = QList<std::pair<int, NetworkOwner>>;
    // The alias is needed because a type with a comma in it would be split by the macro. It has to
    // name the same type as the column in the data function.
    QFETCH(Hops, hops);
    QFETCH(QString, text);
    QFETCH(QList<int>, spans);
    // The leading colons reach the free function; without them the name would mean this test slot.
    const QList<AsPathStep> path = ::as_path(hops);
    QCOMPARE(as_path_text(path), text);
    QList<int> got;
    // The steps are flattened into one list of numbers, in the form of the column: two per step.
    for (const AsPathStep &step : path)
        got << step.first_hop << step.last_hop;
    QCOMPARE(got, spans);
}

void TestNetworkOwners::a_trace_says_its_as_path_and_reports_its_owners_data() {
    QTest::addColumn<int>("rounds");
    // A series meets the same hops in each round, yet must say its path as often as a single trace
    // does: once.
    QTest::newRow("a single trace") << 1;
    QTest::newRow("a series") << 3;
}

void TestNetworkOwners::a_trace_says_its_as_path_and_reports_its_owners() {
    QFETCH(int, rounds);
    FakeTools tools;
    // The tool has to be in place before start(), which is what runs it.
    tools.install(QStringLiteral("traceroute"),
                  FakeTools::trace_body(QStringLiteral("8.8.8.8"), kRoute));
    TraceRun run;
    // Set before start(), since each trace sets up its look-ups when it begins.
    run.location_db = sample_path;
    RunWatch watch(run);
    QVERIFY(run.start(settings_for(QStringLiteral("8.8.8.8"), rounds)));
    // The limit only matters when something hangs; the wait ends as soon as the verdict is in.
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished, 1, 20000);
    // Once, at the end of the course, before its verdict is out.
    QCOMPARE(watch.finished_paragraphs.filter(QStringLiteral("AS path")),
             QStringList{QStringLiteral("[*] AS path: ") + kRoutePath + QLatin1Char('\n')});
    // Warnings carry this mark. A readable database must cause none.
    QVERIFY(watch.paragraphs.filter(QStringLiteral("[!]")).isEmpty());
    // A lower bound only: how many batches the owners arrive in depends on how the tool's output
    // is split up over time.
    QVERIFY(watch.owner_batches >= 1);
    QCOMPARE(run.owner_of(QStringLiteral("44.1.2.3")).as_text(),
             QStringLiteral("AS64501 NARROW-TWO"));
    QCOMPARE(run.owner_of(QStringLiteral("10.0.0.1")).as_text(), QStringLiteral("private network"));
    QVERIFY(!run.owner_of(QStringLiteral("*")).known());

    const TraceReport report = run.report();
    QVERIFY(report.owners_source);
    QCOMPARE(report.owners_source->path, sample_path);
    // The path worked out from the report must agree with the paragraph the run printed.
    QCOMPARE(as_path_text(report_as_path(report)), kRoutePath);
    const QJsonObject json =
        QJsonDocument::fromJson(write_report(report, ReportFormat::Json)).object();
    const QJsonArray hops = json.value("hops").toArray();
    // The silent hop 5 keeps its place, so index 5 below is hop 6.
    QCOMPARE(hops.size(), 6);
    QCOMPARE(hops.at(5).toObject().value("owner").toObject().value("asn").toInt(), 15169);
    QCOMPARE(hops.at(0).toObject().value("owner").toObject().value("class").toString(),
             QStringLiteral("private"));
    // The key has to be there with the value null; a missing key would read as undefined and fail
    // here.
    QVERIFY(hops.at(4).toObject().value("owner").isNull()); // no responder
    QCOMPARE(json.value("as_path").toArray().size(), 3);
    if (rounds > 1) {
        const QJsonArray responders =
            hops.at(2).toObject().value("statistics").toObject().value("responders").toArray();
        QCOMPARE(responders.at(0).toObject().value("owner").toObject().value("network").toString(),
                 QStringLiteral("44.1.2.0/24"));
    }

    // The next trace looks its addresses up again, and says its own path.
    watch.paragraphs.clear();
    tools.install(
        QStringLiteral("traceroute"),
        FakeTools::trace_body(QStringLiteral("8.8.8.8"), {kRoute.first(), kRoute.last()}));
    QVERIFY(run.start(settings_for(QStringLiteral("8.8.8.8"), 1)));
    // The count goes on from the first trace, on the same run object.
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished, 2, 20000);
    QCOMPARE(watch.paragraphs.filter(QStringLiteral("AS path")),
             QStringList{QStringLiteral("[*] AS path: AS15169 GOOGLE\n")});
    // This address was answered in the first trace. Being unknown now shows that starting a trace
    // drops the earlier owners.
    QVERIFY(!run.owner_of(QStringLiteral("44.1.2.3")).known());
}

// The two rows take different ways: with no file given the defaults are searched, and the message
// tells what to install; a file given but missing is named, with the system's reason.
void TestNetworkOwners::without_a_database_the_trace_says_so_once_data() {
    QTest::addColumn<QString>("location_db");
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QString>("reason");
    const QString none = QStringLiteral("/nonexistent/vantorra/location.db");
    QTest::newRow("none installed")
        << QString() << QStringList{none} << "no location database; install libloc-database";
    QTest::newRow("the file given is gone")
        << none << QStringList{}
        << QStringLiteral("cannot read %1: No such file or directory").arg(none);
}

void TestNetworkOwners::without_a_database_the_trace_says_so_once() {
    QFETCH(QString, location_db);
    QFETCH(QStringList, defaults);
    QFETCH(QString, reason);
    for (const int rounds : {1, 3}) {
        FakeTools tools;
        tools.install(QStringLiteral("traceroute"),
                      FakeTools::trace_body(QStringLiteral("8.8.8.8"), kRoute));
        TraceRun run;
        run.location_db = location_db;
        // Sets the list of files searched, so that a database installed on the machine running the
        // tests cannot be found and turn the case around.
        run.location_db_defaults = defaults;
        RunWatch watch(run);
        QVERIFY(run.start(settings_for(QStringLiteral("8.8.8.8"), rounds)));
        QTRY_COMPARE_WITH_TIMEOUT(watch.finished, 1, 20000);
        // Comparing the whole filtered list checks the wording and the count together: several
        // addresses are looked up and several rounds run, but there is one warning.
        QCOMPARE(watch.paragraphs.filter(QStringLiteral("[!]")),
                 QStringList{QStringLiteral("[!] Network owners are not shown: ") + reason +
                             QLatin1Char('\n')});
        QVERIFY(watch.paragraphs.filter(QStringLiteral("AS path")).isEmpty());
        // The trace ran as before.
        QCOMPARE(run.report().hops.size(), 6);
        QVERIFY(!run.report().owners_source);
        QVERIFY(!run.owner_of(QStringLiteral("8.8.8.8")).known());
        const QJsonObject json =
            QJsonDocument::fromJson(write_report(run.report(), ReportFormat::Json)).object();
        // As with the owners of the hops, the key stays in the report with the value null, so
        // readers find the same keys with or without a database.
        QVERIFY(json.value("owners_source").isNull());
        QVERIFY(json.value("hops").toArray().at(0).toObject().value("owner").isNull());
    }
}

// Each part begins with a line break, which pins it to the start of a line, and ends where further
// columns follow, which are not checked here. The format travels as an int and is cast back in the
// test.
void TestNetworkOwners::reports_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("expected");
    // The private address has no AS, country or network, so those four fields stay empty and five
    // commas stand between the host name and the time. In the text report its class fills the AS
    // column instead.
    QTest::newRow("csv") << int(ReportFormat::Csv)
                         << QStringList{
                                "hop,address,hostname,asn,as_name,country,network,rtt,",
                                "\r\n1,8.8.8.8,dns.google,15169,GOOGLE,US,8.8.8.0/24,1 ms,",
                                "\r\n2,10.0.0.1,10.0.0.1,,,,,2 ms,",
                            };
    QTest::newRow("text") << int(ReportFormat::Text)
                          << QStringList{
                                 "\nOwners:    Sample Vendor, 2026-12-20, /tmp/sample.db\n",
                                 "\nAS path:   AS15169 GOOGLE\n",
                                 "\nHop  Address   Hostname    AS               Country  RTT ",
                                 "\n  1  8.8.8.8   dns.google  AS15169 GOOGLE   US       1 ms ",
                                 "\n  2  10.0.0.1  10.0.0.1    private network           2 ms "};
}

void TestNetworkOwners::reports() {
    QFETCH(int, format);
    QFETCH(QStringList, expected);
    TraceReport r;
    r.target = QStringLiteral("8.8.8.8");
    r.family = QStringLiteral("IPv4");
    // Both hops carry only what the trace line gives; the other parts of the detail are left
    // empty.
    r.hops = {HopDetail{{1, QStringLiteral("8.8.8.8"), QStringLiteral("dns.google"),
                         QStringLiteral("1 ms")},
                        {},
                        {}},
              HopDetail{{2, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"),
                         QStringLiteral("2 ms")},
                        {},
                        {}}};
    const auto db = LocationDatabase::open(sample_path, nullptr);
    QVERIFY(db);
    // Owners are kept beside the hops under their address, so the report has to join the two by
    // the address of each hop.
    r.owners.insert(QStringLiteral("8.8.8.8"), db->lookup(QStringLiteral("8.8.8.8")));
    r.owners.insert(QStringLiteral("10.0.0.1"), db->lookup(QStringLiteral("10.0.0.1")));
    // Written by hand and not taken from the open database, whose path and creation time differ
    // from run to run. Of the time, the text report is expected to show only the date.
    r.owners_source =
        OwnersSource{QStringLiteral("/tmp/sample.db"), QStringLiteral("Sample Vendor"),
                     QDateTime(QDate(2026, 12, 20), QTime(8, 0), Qt::UTC)};
    const QString text = QString::fromUtf8(write_report(r, ReportFormat(format)));
    for (const QString &part : expected)
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral("\nnot in\n") + text));
}

// An empty usage text marks the row that must be accepted. %1 is filled in by the test, which
// knows the folder.
void TestNetworkOwners::command_line_location_db_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("usage");
    QTest::newRow("a database") << "sample.db"
                                << "";
    QTest::newRow("missing") << "missing.db"
                             << "vantorra: cannot read the location database %1: No such file or "
                                "directory";
    QTest::newRow("not a database") << "text.db"
                                    << "vantorra: cannot read the location database %1: not a "
                                       "location database";
}

void TestNetworkOwners::command_line_location_db() {
    QFETCH(QString, file);
    QFETCH(QString, usage);
    const QString path = dir.filePath(file);
    // Written here as well, so that this test also works when it is run alone.
    if (file == QLatin1String("text.db")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plain text\n");
    }
    // The file is checked both without an option and with a report asked for; a bad one must be
    // refused in either mode.
    for (const QStringList &mode : {QStringList{}, QStringList{QStringLiteral("--report=json")}}) {
        const CommandLine cl = parse_command_line(
            QStringList{QStringLiteral("vantorra")} + mode +
            QStringList{QStringLiteral("--location-db"), path, QStringLiteral("10.0.0.9")});
        if (usage.isEmpty()) {
            // Which action follows is left open, as it need not be the same for both modes; it
            // only must not be the refusal.
            QVERIFY(cl.action != CommandLine::Action::Usage);
            QCOMPARE(cl.location_db, path);
        } else {
            QCOMPARE(cl.action, CommandLine::Action::Usage);
            QCOMPARE(cl.text, usage.arg(path));
            // The message stands alone on one line, without a list of options after it.
            QVERIFY(!cl.text.contains(QLatin1Char('\n')));
        }
    }
}

// Supplies main() with a core application: the event loop that signals and waits need, but no
// display. The include below it brings in the meta-object code, which a class declared in a source
// file needs there.
QTEST_GUILESS_MAIN(TestNetworkOwners)
#include "test_network_owners.moc"
