// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_set.h"
#include "engine/reading/route_tracker.h"
#include "engine/report/trace_report.h"
#include "support/results_check.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every JSON document the tests here write, checked against the schema at the end.
QList<QByteArray> &written_json() {
    // A function-local static is built at the first call and lives until the program ends, so
    // documents gathered in one test slot are still there when cleanupTestCase() reads them.
    static QList<QByteArray> all;
    return all;
}

// Tests take their JSON through json_of() rather than straight from the writer, because a document
// that bypasses the list escapes the schema check. The reference from emplace_back() is copied on
// return, so later growth of the list does not disturb a result a test still holds.
QByteArray json_of(const TraceReport &r) {
    return written_json().emplace_back(write_report(r, ReportFormat::Json));
}

// The overload for several reports goes through write_reports(), so the wrapped document with its
// array of reports is put before the schema too.
QByteArray json_of(const QList<TraceReport> &reports) {
    return written_json().emplace_back(write_reports(reports, ReportFormat::Json));
}


// Address, hostname and note are decoded as UTF-8 because the hostnames used here go beyond
// Latin-1. The note is empty unless a probe came back with a mark such as "!N".
Probe answered(const char *address, const char *hostname, double ms, const char *note = "") {
    return {QString::fromUtf8(address), QString::fromUtf8(hostname), ms, QString::fromUtf8(note)};
}

// A lost probe has no time at all, std::nullopt rather than 0, so a writer can tell "no answer"
// from a very fast one. Its address is empty, so it adds no responder to the hop.
Probe lost() {
    return {QString(), QString(), std::nullopt, QString()};
}

// The round-trip text is passed in as written and is not computed from the probes, so the two have
// to be kept in step by hand. Hop 4 of the fixture reads "12.5 / 13.25 ms" for three probes
// because the middle one was lost.
HopDetail hop(int n, const char *address, const char *hostname, const char *rtt,
              QList<Probe> probes, const char *annotation = "") {
    // The inner braces fill the hop's record by position: number, address, hostname, round-trip
    // text. The probes and the annotation of the whole line follow it.
    return {{n, QString::fromUtf8(address), QString::fromUtf8(hostname), QString::fromUtf8(rtt)},
            probes,
            QString::fromUtf8(annotation)};
}

// A trace with everything a writer can get wrong: a comma and quotes in a name, names beyond
// Latin-1 (one outside the BMP), a timeout, a partial loss, an annotation, a hop answered by two
// responders with more probes than the others, and a verdict with a line break.
TraceReport fixture() {
    // These values are repeated in the expected text files and in the literals of several tests,
    // so changing one here means changing it there as well.
    TraceReport r;
    r.target = QStringLiteral("example.test");
    r.family = QStringLiteral("IPv4");
    r.max_hops = 30;
    r.timeout = 5;
    r.resolve = true;
    // Written in UTC whatever the offset it was taken in.
    r.started = QDateTime(QDate(2026, 12, 21), QTime(2, 2, 3), Qt::OffsetFromUTC, 3600);
    // The comma, the quotes and the line feed force a CSV writer to quote this field and double
    // its quotes. In the CSV one record then spans two physical lines, which a reader that merely
    // splits at line ends would get wrong.
    r.verdict = QStringLiteral("Error: tool said \"no route\",\nthen stopped");
    // In CSV this name has to come out as "gw,""home""", with the whole field quoted and each
    // inner quote doubled.
    const char *gw = "gw,\"home\"";
    // The hops are in order without gaps, so index i holds hop i + 1, and the tests rely on that:
    // responders(2) is the timeout at hop 3 and responders(5) is hop 6. Hop 6 has four probes,
    // which is what makes the CSV grow a fourth probe column and a second pair of responder
    // columns.
    r.hops = {
        hop(1, "192.168.1.1", gw, "0.512 / 0.430 / 0.401 ms",
            {answered("192.168.1.1", gw, 0.512), answered("192.168.1.1", gw, 0.43),
             answered("192.168.1.1", gw, 0.401)}),
        hop(2, "10.0.0.2", "zürich-東京-𝔸.example", "5 / 6 / 7.25 ms",
            {answered("10.0.0.2", "zürich-東京-𝔸.example", 5),
             answered("10.0.0.2", "zürich-東京-𝔸.example", 6),
             answered("10.0.0.2", "zürich-東京-𝔸.example", 7.25)}),
        {HopRecord::timeout(3), {lost(), lost(), lost()}, QString()},
        hop(4, "10.0.0.4", "10.0.0.4", "12.5 / 13.25 ms",
            {answered("10.0.0.4", "10.0.0.4", 12.5), lost(),
             answered("10.0.0.4", "10.0.0.4", 13.25)}),
        hop(5, "10.0.0.5", "blocked.example", "20.1 / 20.2 / 20.3 ms",
            {answered("10.0.0.5", "blocked.example", 20.1, "!N"),
             answered("10.0.0.5", "blocked.example", 20.2, "!N"),
             answered("10.0.0.5", "blocked.example", 20.3, "!N")},
            "!N"),
        hop(6, "10.0.0.6", "a.example", "30 / 31.5 / 32 ms",
            {answered("10.0.0.6", "a.example", 30), answered("10.0.0.7", "b,\"q\".example", 31.5),
             answered("10.0.0.6", "a.example", 32),
             answered("10.0.0.7", "b,\"q\".example", 1500.125)}),
    };
    return r;
}

// The fixture's start is 02:02:03 at an offset of 3600 seconds, which is 01:02:03 in UTC.
const char *const kStarted = "2026-12-21T01:02:03Z";

// The arguments follow the order of the owner columns loosely: network, AS number, AS name,
// country code, country name, then optional flags. The address class is left alone, since the one
// owner that has a class is built by hand in with_owners().
NetworkOwner owner_of(const char *network, quint32 asn, const char *name, const char *country,
                      const char *country_name, QStringList flags = {}) {
    NetworkOwner o;
    o.network = QString::fromUtf8(network);
    // Zero stands for "no AS number" and leaves o.asn as it was constructed, so that a writer does
    // not see an AS numbered 0.
    if (asn)
        o.asn = asn;
    o.as_name = QString::fromUtf8(name);
    o.country = QString::fromUtf8(country);
    o.country_name = QString::fromUtf8(country_name);
    o.flags = std::move(flags);
    return o;
}

// The fixture's responders with owners of every kind: a class, a named AS, an AS without a
// name and with a flag, a long name, and one the look-up has not answered.
TraceReport with_owners(TraceReport r) {
    // A private address has just a class: no network, AS number or country is set, and the writers
    // have to cope with those being empty.
    NetworkOwner home;
    home.address_class = QStringLiteral("private");
    r.owners.insert(QStringLiteral("192.168.1.1"), home);
    const NetworkOwner lab_one = owner_of("10.0.0.0/29", 64501, "LAB-ONE", "ZZ", "Labland");
    r.owners.insert(QStringLiteral("10.0.0.1"), lab_one);
    r.owners.insert(QStringLiteral("10.0.0.2"), lab_one);
    r.owners.insert(QStringLiteral("10.0.0.4"), lab_one);
    r.owners.insert(QStringLiteral("10.0.0.5"),
                    owner_of("10.0.0.5/32", 64502, "", "", "", {QStringLiteral("drop")}));
    r.owners.insert(QStringLiteral("10.0.0.6"),
                    owner_of("10.0.0.6/31", 64503, "ÜBER-NETZ Zürich", "CH", "Switzerland"));
    // The creation time is already in UTC, so it is expected back unchanged as
    // 2026-12-20T23:30:00Z.
    r.owners_source = OwnersSource{QStringLiteral("/var/lib/location/database.db"),
                                   QStringLiteral("Example Vendor"),
                                   QDateTime(QDate(2026, 12, 20), QTime(23, 30), Qt::UTC)};
    return r;
}

// Two rounds of a two-hop trace: hop 1 answered by two routers in turn, hop 2 losing one probe
// of six; the report's hops are the second round's lines.
TraceReport rounds_fixture() {
    // Starting from fixture() keeps the target, family, limits and start time. The verdict and the
    // hops are replaced below, so none of the single trace's six hops remain.
    TraceReport r = fixture();
    r.verdict = QStringLiteral("Completed 2 rounds - destination reached in 2 of 2");
    const HopDetail first[] = {
        hop(1, "10.0.0.1", "a.lan", "1 / 2 ms",
            {answered("10.0.0.1", "a.lan", 1), answered("10.0.0.1", "a.lan", 2)}),
        hop(2, "10.0.0.9", "t.lan", "10 / 12 ms",
            {answered("10.0.0.9", "t.lan", 10), lost(), answered("10.0.0.9", "t.lan", 12)})};
    const HopDetail second[] = {
        hop(1, "10.0.0.2", "b.lan", "4 / 5 ms",
            {answered("10.0.0.2", "b.lan", 4), answered("10.0.0.1", "a.lan", 5)}),
        hop(2, "10.0.0.9", "t.lan", "11 / 11 / 11 ms",
            {answered("10.0.0.9", "t.lan", 11), answered("10.0.0.9", "t.lan", 11),
             answered("10.0.0.9", "t.lan", 11)})};
    RoundStatistics statistics;
    // Inside the braces both arrays decay to pointers to their first hop, so their length is lost
    // and the inner loop has to name the 2 itself.
    for (const auto &round : {first, second}) {
        // The hops of one round are added between begin_round() and end_round(); a round left open
        // or merged with the next would make the figures describe something other than two rounds.
        statistics.begin_round();
        for (int i = 0; i < 2; ++i)
            statistics.add_hop(round[i]);
        statistics.end_round();
    }
    r.hops = {second[0], second[1]};
    // The count is set by hand and has to equal the number of rounds fed to the statistics above.
    r.rounds = 2;
    // The totals the tests expect follow from the two rounds: hop 1 has 2 + 2 = 4 probes and no
    // loss, hop 2 has 3 + 3 = 6 probes and one loss, which is 16.7 %.
    r.statistics = statistics.hops();
    return r;
}

// Twelve rounds of one probe a hop, as a series runs them: hop 1 a loopback-like 0.026, 0.037
// and 0.040 ms in turn; hop 2 answers two rounds in three (10.0.0.22 at 21 ms in the first,
// 10.0.0.2 at 11 ms after it), not the latest; hop 3 the destination at 10.1234 ms.
TraceReport twelve_rounds() {
    // Three collectors are fed side by side from the same hops: the statistics, the per-round
    // history inside the report, and the route tracker. They have to see the same rounds, or the
    // tables of one report would contradict each other.
    TraceReport r = fixture();
    r.verdict = QStringLiteral("Completed 12 rounds - destination reached in 12 of 12");
    RoundStatistics statistics;
    RouteTracker routes;
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 5), Qt::UTC);
    // Round n is stamped start + (n - 1) seconds, so the route change in round 2 is expected at
    // 14:05:01.
    r.history.begin_series(start);
    // Each value comes up four times in twelve rounds, giving an average of 0.103 / 3 = 0.0343 ms
    // and a deviation of about 0.006 ms. Figures this small would show up as nothing if a writer
    // rounded to one decimal.
    const double loopback[] = {0.026, 0.037, 0.04};
    for (int round = 1; round <= 12; ++round) {
        // Rounds count from 1 and the array from 0. Round 1 takes 0.026 and round 12 takes index
        // 11 % 3 = 2, so the latest time is 0.040.
        const double ms = loopback[(round - 1) % 3];
        // Despite its name this is true for every round after the first. The router at hop 2
        // therefore changes once, between rounds 1 and 2.
        const bool second = round > 1;
        const char *router = second ? "10.0.0.2" : "10.0.0.22";
        const char *name = second ? "r2.lan" : "r22.lan";
        r.hops = {
            {{1, "127.0.0.1", "localhost", probe_ms_text(ms) + " ms"},
             {answered("127.0.0.1", "localhost", ms)},
             {}},
            round % 3 == 0 ? HopDetail{HopRecord::timeout(2), {lost()}, {}}
                           : hop(2, router, name, second ? "11 ms" : "21 ms",
                                 {answered(router, name, second ? 11 : 21)}),
            hop(3, "10.0.0.9", "t.lan", "10.1234 ms", {answered("10.0.0.9", "t.lan", 10.1234)})};
        statistics.begin_round();
        // A new builder per round keeps the hops of one round out of the route of the next.
        RoundRouteBuilder route;
        for (const HopDetail &line : r.hops) {
            statistics.add_hop(line);
            // The history takes the raw probes together with the round and its time, and keeps the
            // lost ones as rounds too: hop 2 is expected to list twelve rounds although it
            // answered in eight.
            r.history.add(line.record.hop, round, start.addSecs(round - 1), line.probes);
            route.add(line.record.hop, line.probes);
        }
        statistics.end_round();
        // The round is counted after its hops have been added, with the same number and time they
        // were stored under.
        r.history.count_round(round, start.addSecs(round - 1));
        // The route is closed once the round's hops are in. The last argument is the hop number
        // that is also stored as destination_hop below.
        routes.add_round(route.round(round, start.addSecs(round - 1), 3));
    }
    r.rounds = 12;
    r.statistics = statistics.hops();
    // Hop 3 answered in every round, so loss "to the destination" is judged by it. A test later
    // sets this to 0 to get the wording for a destination that never answered.
    r.destination_hop = 3;
    r.paths = routes.paths();
    r.route_changes = routes.changes();
    return r;
}

// A strict RFC 4180 reader: CRLF ends a record, a quoted field may hold commas, line breaks
// and doubled quotes; anything else (a bare CR or LF, a quote inside an unquoted field, text
// after a closing quote, a last record without CRLF) makes it give nothing.
std::optional<QList<QStringList>> read_csv(const QString &text) {
    QList<QStringList> rows;
    QStringList row;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QString field;
        // The first character decides how a field is read. An empty field takes the unquoted
        // branch, whose loop then stops at once on the comma or CR and leaves an empty string.
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            for (;;) {
                // The text ran out inside a quoted field, so its closing quote is missing.
                if (i >= n) {
                    return std::nullopt;
                }
                if (text.at(i) == QLatin1Char('"')) {
                    // Two quotes in a row stand for one quote in the value and reading goes on,
                    // while a single one closes the field. From "b,""q"".example" the reader gets
                    // b,"q".example, with the comma kept because it lies inside the quotes.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // This steps over the closing quote. What follows has to be a comma or CRLF,
                    // which the checks after the branch enforce for both kinds of field.
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
        } else {
            // A CR ends an unquoted field like a comma does; whether an LF really follows it is
            // decided further down. A bare LF or a quote in the middle of the field is refused
            // here.
            while (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r')) {
                if (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\n')) {
                    return std::nullopt;
                }
                field += text.at(i++);
            }
        }
        row << field;
        if (i < n && text.at(i) == QLatin1Char(',')) {
            ++i;
            continue;
        }
        // Near the end of the text mid() returns fewer than two characters, so a last record
        // without its CRLF fails this comparison as well. Text directly after a closing quote and
        // a CR without an LF end up here too.
        if (text.mid(i, 2) != QLatin1String("\r\n")) {
            return std::nullopt;
        }
        i += 2;
        rows << row;
        // The row is emptied for the next record; otherwise each record would also carry the
        // fields of those before it.
        row.clear();
    }
    // Empty input never enters the loop and yields an empty list, not std::nullopt, so a caller
    // that takes the first row relies on the writer having produced a header.
    return rows;
}

// The hops' table of a report's CSV (over rounds the rounds' table follows it after a blank
// line), its fields read by their columns' names.
struct CsvHops {
    // Row 0 is the header, so row n is the n-th hop line and field(1, ...) speaks of the first
    // hop.
    QList<QStringList> rows;
    // The name has to be one of the header's columns. For an unknown one indexOf() gives -1, which
    // is no valid index for at().
    QString field(int row, const char *name) const {
        return rows.at(row).at(rows.first().indexOf(QLatin1String(name)));
    }
};

// Works for reports with and without a rounds' table, and passes on the strict reader's refusal as
// std::nullopt, so callers check the result before they look up a field.
std::optional<CsvHops> csv_hops(const TraceReport &r) {
    const QString csv = QString::fromUtf8(write_report(r, ReportFormat::Csv));
    const qsizetype gap = csv.indexOf(QStringLiteral("\r\n\r\n"));
    // The cut is made at gap + 2 to keep the first of the two CRLFs: it ends the last hop record,
    // and without it read_csv() would reject the table.
    const std::optional<QList<QStringList>> rows = read_csv(gap < 0 ? csv : csv.left(gap + 2));
    return rows ? std::optional<CsvHops>(CsvHops{*rows}) : std::nullopt;
}

// The report with the statistics of one round in which no hop answered.
TraceReport never_answered(TraceReport r) {
    // Just the statistics are exchanged. The hops, the history and the paths stay those of the
    // report passed in, so a hop can be silent in its figures while its latest line still names a
    // responder. Each hop has one probe sent and one lost, hence a loss of 100 %.
    RoundStatistics none;
    none.begin_round();
    for (const HopDetail &line : r.hops)
        none.add_hop(HopDetail{HopRecord::timeout(line.record.hop), {lost()}, {}});
    none.end_round();
    r.statistics = none.hops();
    return r;
}

// Opening with WriteOnly drops earlier content, and the file is closed when f goes out of scope,
// before the caller goes on.
bool write_file(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file size limit makes every write past it fail with EFBIG, as a full disk would, even
// for root; restored when the scope ends.
class FileSizeLimit {
public:
    // The old limit and the old signal handler are stored first, since the destructor puts both
    // back. The limit applies to the whole process, not to one file, so an object of this class
    // should live just as long as the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit
        // returns the error EFBIG instead, which is what the test wants to see reported. This has
        // to be in place before the limit is lowered.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // The copy keeps the hard limit and just the soft one is lowered. An unprivileged process
        // may raise its soft limit again up to the hard one, which is what lets the destructor
        // undo this.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The undoing runs in reverse order: the limit is lifted while the signal is still ignored, so
    // there is no moment at which a low limit meets the default handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    // Stays false unless setrlimit() succeeded. A test checks it first, because with no limit in
    // force the save would succeed and prove nothing about failure.
    bool ok_ = false;
};

} // namespace

// Qt Test finds the tests through the private slots, which is why Q_OBJECT and the moc file
// included at the end are needed. A slot named like another plus "_data" supplies the rows its
// partner is run with, and cleanupTestCase() runs after all the others wherever it is declared.
class TestTraceReport : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void text_matches_expected_file();
    void owners_in_text_match_expected_file();
    void owners_over_rounds_in_every_format();
    void text_columns_align_by_character();
    void csv_reads_back();
    void csv_without_hops_keeps_the_trace();
    void json_reads_back();
    void rounds_in_json_and_csv();
    void method_in_every_format_data();
    void method_in_every_format();
    void json_of_a_running_trace_without_hops();
    void statistics_in_every_format();
    void over_rounds_a_hop_is_its_most_frequent_responder();
    void figures_over_rounds_keep_their_precision();
    void what_the_figures_mean_in_every_format();
    void format_for_data();
    void format_for();
    void with_report_extension_data();
    void with_report_extension();
    void save_overwrites_an_existing_file();
    void failed_save_keeps_the_old_file_data();
    void failed_save_keeps_the_old_file();
    void one_report_of_several_is_as_before_data();
    void one_report_of_several_is_as_before();
    void several_reports_in_text();
    void several_reports_in_csv();
    void several_reports_in_json();
};

// The whole report is compared with a stored file, so a change to a single space or title fails
// here and the stored file has to be updated along with the writer. Both sides are decoded from
// UTF-8 so that a difference is printed as readable text.
void TestTraceReport::text_matches_expected_file() {
    const QByteArray bytes = write_report(fixture(), ReportFormat::Text);
    QFile expected(QStringLiteral(FIXTURE_DIR "/report_expected.txt"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(bytes), QString::fromUtf8(expected.readAll()));
}

// The same trace with owners attached has an expected file of its own, so the layout with owner
// columns and the one without are held apart from each other.
void TestTraceReport::owners_in_text_match_expected_file() {
    const QByteArray bytes = write_report(with_owners(fixture()), ReportFormat::Text);
    QFile expected(QStringLiteral(FIXTURE_DIR "/report_expected_owners.txt"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(bytes), QString::fromUtf8(expected.readAll()));
}

void TestTraceReport::owners_over_rounds_in_every_format() {
    // Hop 1's most frequent responder is 10.0.0.1 (three answers to one): its owner is the
    // hop's, in every format, and the path begins with it.
    const TraceReport r = with_owners(rounds_fixture());
    const QString text = QString::fromUtf8(write_report(r, ReportFormat::Text));
    QVERIFY2(text.contains(QStringLiteral("\nAS path:   AS64501 LAB-ONE\n")), qPrintable(text));
    // The "+1" after the address counts the one further responder of the hop. The dots and that
    // plus are escaped to be taken literally, while " +" leaves the column widths open.
    QVERIFY2(text.contains(QRegularExpression(
                 QStringLiteral("\n  1  10\\.0\\.0\\.1 \\+1  a\\.lan  +AS64501 LAB-ONE  ZZ  "))),
             qPrintable(text));

    const QJsonObject json = QJsonDocument::fromJson(json_of(r)).object();
    const QJsonObject hop1 = json.value("hops").toArray().at(0).toObject();
    QCOMPARE(hop1.value("owner").toObject().value("asn").toInt(), 64501);
    const QJsonArray responders = hop1.value("statistics").toObject().value("responders").toArray();
    QCOMPARE(responders.size(), 2);
    QCOMPARE(responders.at(0).toObject().value("owner").toObject().value("network").toString(),
             QStringLiteral("10.0.0.0/29"));
    // A key that is absent reads as Undefined, for which isNull() is false, so this also shows
    // that the key is written, with null as its value.
    QVERIFY(json.value("hops").toArray().at(1).toObject().value("owner").isNull()); // 10.0.0.9
    // The first and last hop of the entry are both 1, as the owner covers just that one hop.
    QCOMPARE(json.value("as_path").toArray(),
             (QJsonArray{QJsonObject{
                 {"asn", 64501}, {"as_name", "LAB-ONE"}, {"first_hop", 1}, {"last_hop", 1}}}));
    QCOMPARE(json.value("owners_source").toObject(),
             (QJsonObject{{"path", "/var/lib/location/database.db"},
                          {"vendor", "Example Vendor"},
                          {"created", "2026-12-20T23:30:00Z"}}));

    const QString csv = QString::fromUtf8(write_report(r, ReportFormat::Csv));
    const qsizetype gap = csv.indexOf(QStringLiteral("\r\n\r\n"));
    // With a rounds' table present the cut keeps the CRLF that ends the last hop row; without one
    // the whole text is the hops' table.
    const std::optional<QList<QStringList>> rows = read_csv(gap < 0 ? csv : csv.left(gap + 2));
    QVERIFY(rows);
    const QStringList header = rows->first();
    // The owner columns stand between the hostname and the round-trip text.
    QCOMPARE(header.mid(0, 8), (QStringList{"hop", "address", "hostname", "asn", "as_name",
                                            "country", "network", "rtt"}));
    QCOMPARE(rows->at(1).mid(0, 7),
             (QStringList{"1", "10.0.0.1", "a.lan", "64501", "LAB-ONE", "ZZ", "10.0.0.0/29"}));
    // Columns 3 to 6 are the owner's. They stay in the row as empty fields when there is no owner,
    // so the later columns do not shift.
    QCOMPARE(rows->at(2).mid(3, 4), (QStringList{"", "", "", ""}));
}

void TestTraceReport::text_columns_align_by_character() {
    const TraceReport r = fixture();
    const QStringList lines =
        QString::fromUtf8(write_report(r, ReportFormat::Text)).split(QLatin1Char('\n'));
    // indexOf() with a regular expression looks for a line that matches as a whole, so the
    // trailing ".*" is needed to take in the columns after Hostname.
    const qsizetype title_at =
        lines.indexOf(QRegularExpression(QStringLiteral("Hop +Address +Hostname.*")));
    // Greater than 0 rather than not -1, because the lines about the trace itself come before the
    // table.
    QVERIFY(title_at > 0);
    // The titles are ASCII: their UTF-16 positions are code point positions.
    const QString titles = lines.at(title_at);
    // A column is its title and a way to get the matching text from a hop. The lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Column {
        const char *title;
        QString (*field)(const HopDetail &);
    };
    const Column columns[] = {
        {"Address",
         [](const HopDetail &h) {
             return h.record.address;
         }},
        {"Hostname",
         [](const HopDetail &h) {
             return h.record.hostname;
         }},
        {"RTT",
         [](const HopDetail &h) {
             return h.record.rtt;
         }},
        {"Note",
         [](const HopDetail &h) {
             return h.annotation;
         }},
    };
    for (const HopDetail &h : r.hops) {
        // A table row starts with the hop number in three places and two spaces, for example "  1
        // ". The search begins at the title line so that nothing above the table can match.
        const QString prefix =
            QString::number(h.record.hop).rightJustified(3) + QLatin1String("  ");
        const auto line = std::find_if(lines.begin() + title_at, lines.end(),
                                       [&](const QString &l) { return l.startsWith(prefix); });
        QVERIFY2(line != lines.end(), qPrintable(prefix));
        // Positions in code points, which is what a terminal or a mail lines up.
        const QList<uint> row = line->toUcs4();
        for (const Column &c : columns) {
            const qsizetype at = titles.indexOf(QLatin1String(c.title));
            QVERIFY(at > 0);
            const QList<uint> want = c.field(h).toUcs4();
            // The cell's text has to start exactly where its title starts. A hop without an
            // annotation has nothing to look for in the Note column, and the comparison of two
            // empty lists passes.
            QVERIFY2(row.mid(at, want.size()) == want, qPrintable(*line));
        }
    }
}

void TestTraceReport::csv_reads_back() {
    const TraceReport r = fixture();
    const QByteArray bytes = write_report(r, ReportFormat::Csv);
    const std::optional<QList<QStringList>> rows = read_csv(QString::fromUtf8(bytes));
    QVERIFY2(rows, bytes.constData());
    // Six hops and the header make seven records, even though the verdict's line break spreads
    // each record over more physical lines. The whole text goes to the reader without a cut, since
    // this trace has no history and therefore no second table.
    QCOMPARE(rows->size(), r.hops.size() + 1);
    const QStringList header = rows->first();
    // The number of probe columns follows the hop with the most probes, here four at hop 6, and
    // the responder pairs follow the hop with the most responders, here two.
    QCOMPARE(header, QStringList({"hop",
                                  "address",
                                  "hostname",
                                  "asn",
                                  "as_name",
                                  "country",
                                  "network",
                                  "rtt",
                                  "probe_1_ms",
                                  "probe_2_ms",
                                  "probe_3_ms",
                                  "probe_4_ms",
                                  "lost",
                                  "annotation",
                                  "responder_1_address",
                                  "responder_1_hostname",
                                  "responder_2_address",
                                  "responder_2_hostname",
                                  "target",
                                  "family",
                                  "max_hops",
                                  "timeout_s",
                                  "resolve",
                                  "method",
                                  "port",
                                  "started",
                                  "verdict"}));
    for (qsizetype i = 0; i < r.hops.size(); ++i) {
        const HopDetail &h = r.hops.at(i);
        const QStringList &row = rows->at(i + 1);
        QCOMPARE(row.size(), header.size());
        const auto field = [&](const char *name) {
            return row.at(header.indexOf(name));
        };
        QCOMPARE(field("hop"), QString::number(h.record.hop));
        QCOMPARE(field("address"), h.record.address);
        QCOMPARE(field("hostname"), h.record.hostname);
        QCOMPARE(field("rtt"), h.record.rtt);
        int lost = 0;
        for (int p = 0; p < 4; ++p) {
            const QString text = field(QStringLiteral("probe_%1_ms").arg(p + 1).toLatin1());
            // An empty cell can mean two things: the probe was lost, or the hop never had that
            // many.
            if (p >= h.probes.size() || h.probes.at(p).lost()) {
                // Adds 1 for a lost probe and 0 for one that was not sent. Hop 1 has three probes,
                // so its fourth column adds 0; hop 4's second probe was lost and adds 1.
                lost += p < h.probes.size();
                QVERIFY2(text.isEmpty(), qPrintable(text));
                continue;
            }
            bool number = false;
            QCOMPARE(text.toDouble(&number), *h.probes.at(p).rtt_ms);
            QVERIFY(number);
        }
        QCOMPARE(field("lost"), QString::number(lost));
        QCOMPARE(field("annotation"), h.annotation);
        QCOMPARE(field("target"), r.target);
        QCOMPARE(field("family"), r.family);
        QCOMPARE(field("max_hops"), QStringLiteral("30"));
        QCOMPARE(field("timeout_s"), QStringLiteral("5"));
        QCOMPARE(field("resolve"), QStringLiteral("true"));
        QCOMPARE(field("started"), QString::fromLatin1(kStarted));
        QCOMPARE(field("verdict"), r.verdict);
        // The responder columns are filled where more than one responder answered. For the other
        // hops the address and hostname columns already say it all, and these stay empty.
        const bool two = h.record.hop == 6;
        QCOMPARE(field("responder_1_address"), two ? QStringLiteral("10.0.0.6") : QString());
        QCOMPARE(field("responder_1_hostname"), two ? QStringLiteral("a.example") : QString());
        QCOMPARE(field("responder_2_address"), two ? QStringLiteral("10.0.0.7") : QString());
        QCOMPARE(field("responder_2_hostname"),
                 two ? QStringLiteral("b,\"q\".example") : QString());
    }
}

void TestTraceReport::csv_without_hops_keeps_the_trace() {
    TraceReport r = fixture();
    r.hops.clear();
    r.verdict = QStringLiteral("running");
    r.resolve = false;
    const std::optional<QList<QStringList>> rows =
        read_csv(QString::fromUtf8(write_report(r, ReportFormat::Csv)));
    QVERIFY(rows);
    // With no hops there is still one row besides the header, so the trace's own data is not lost.
    QCOMPARE(rows->size(), 2);
    QCOMPARE(rows->at(0).size(), rows->at(1).size());
    // The comparison starts at the target column, because the hop columns before it have nothing
    // to show. The method is "UDP" although the fixture never sets it, and the port is empty
    // because there is none.
    QCOMPARE(
        rows->at(1).mid(rows->at(0).indexOf("target")),
        QStringList({"example.test", "IPv4", "30", "5", "false", "UDP", "", kStarted, "running"}));
}

void TestTraceReport::rounds_in_json_and_csv() {
    TraceReport r = fixture();
    RoundStatistics stats;
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 5), Qt::UTC);
    r.history.begin_series(start);
    // The same six hops are fed in twice, so both rounds agree and the tests below can look at the
    // form of the output instead of its figures.
    for (int round = 1; round <= 2; ++round) {
        stats.begin_round();
        for (const HopDetail &hop : r.hops) {
            stats.add_hop(hop);
            r.history.add(hop.record.hop, round, start.addSecs(round - 1), hop.probes);
        }
        stats.end_round();
    }
    r.statistics = stats.hops();
    r.rounds = 2;
    // JSON: each hop's rounds.
    const QJsonObject root = QJsonDocument::fromJson(json_of(r)).object();
    const QJsonObject first = root.value("hops").toArray().at(0).toObject();
    const QJsonArray rounds = first.value("rounds").toArray();
    QCOMPARE(rounds.size(), 2);
    const QJsonObject second = rounds.at(1).toObject();
    QCOMPARE(second.value("round").toInt(), 2);
    // Round 2 is one second after the start, and the history writes its times with milliseconds,
    // unlike the trace's start time.
    QCOMPARE(second.value("time").toString(), QStringLiteral("2026-12-21T14:05:01.000Z"));
    const HopDetail &hop = r.hops.at(0);
    // The first hop of the fixture lost none of its three probes, so the second branch is the one
    // taken; the first says what a silent hop would have to look like.
    if (lost_probes(hop) == hop.probes.size()) {
        QVERIFY(second.value("rtt_ms").isNull());
        QVERIFY(second.value("responder").isNull());
    } else {
        QVERIFY(second.value("rtt_ms").isDouble());
        QVERIFY(!second.value("responder").toString().isEmpty());
    }
    // CSV: a second table after a blank line, a row per hop and round.
    const QString csv = QString::fromUtf8(write_report(r, ReportFormat::Csv));
    const qsizetype gap = csv.indexOf(QStringLiteral("\r\n\r\n"));
    QVERIFY(gap > 0);
    // Skipping four characters passes both CRLFs: the one ending the last hop row and the one that
    // is the blank line.
    const std::optional<QList<QStringList>> table = read_csv(csv.mid(gap + 4));
    QVERIFY(table);
    QCOMPARE(table->first(), (QStringList{"hop", "round", "time", "rtt_ms", "responder"}));
    // One header and two rounds for each of six hops make 13 records.
    QCOMPARE(table->size(), 1 + 2 * r.hops.size());
    // The rows are grouped by hop, then by round: row 1 is hop 1 in round 1 and row 2 is hop 1 in
    // round 2.
    QCOMPARE(table->at(2).mid(0, 3), (QStringList{QString::number(r.hops.at(0).record.hop), "2",
                                                  "2026-12-21T14:05:01.000Z"}));
    // Text: the statistics as they were, no history.
    QVERIFY(!QString::fromUtf8(write_report(r, ReportFormat::Text)).contains("14:05:01"));

    // A round's time as the tool wrote it, not as its stored float widens to a double.
    r.history.begin_series(start);
    // 0.416 has no exact float. The nearest one widens to about 0.4160000086 as a double, and
    // those extra digits must not reach the output.
    r.history.add(r.hops.at(0).record.hop, 1, start,
                  {Probe{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"), 0.416, {}}});
    const QByteArray json = json_of(r);
    // The raw bytes are searched, because a parsed number could hide how it was written. The comma
    // after it rules out further digits.
    QVERIFY2(json.contains("\"rtt_ms\": 0.416,"), json.constData());
    QVERIFY(write_report(r, ReportFormat::Csv).contains(",0.416,10.0.0.1\r\n"));
}

// Port 0 means that the method has no port. The third column is how the text report words the
// method, which names the port for TCP alone.
void TestTraceReport::method_in_every_format_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::newRow("udp") << "UDP" << 0 << "UDP";
    QTest::newRow("icmp") << "ICMP" << 0 << "ICMP";
    QTest::newRow("tcp") << "TCP" << 443 << "TCP port 443";
}

void TestTraceReport::method_in_every_format() {
    QFETCH(QString, method);
    QFETCH(int, port);
    QFETCH(QString, text);
    TraceReport r = fixture();
    r.method = method;
    r.port = port;
    // The pattern runs on into the next line, so it also catches anything left behind the method,
    // such as a port that should not be shown.
    QVERIFY(QString::fromUtf8(write_report(r, ReportFormat::Text))
                .contains(QStringLiteral("\nMethod:    %1\nStarted:").arg(text)));
    const QJsonObject root = QJsonDocument::fromJson(json_of(r)).object();
    QCOMPARE(root.value("method"), QJsonValue(method));
    // A port that does not apply is null in JSON and an empty field in CSV, never the number 0.
    QCOMPARE(root.value("port"), port > 0 ? QJsonValue(port) : QJsonValue(QJsonValue::Null));
    const std::optional<QList<QStringList>> rows =
        read_csv(QString::fromUtf8(write_report(r, ReportFormat::Csv)));
    QVERIFY(rows);
    const QStringList &header = rows->first();
    // The trace's columns are repeated in every hop row, so all rows are checked.
    for (qsizetype row = 1; row < rows->size(); ++row) {
        QCOMPARE(rows->at(row).at(header.indexOf("method")), method);
        QCOMPARE(rows->at(row).at(header.indexOf("port")),
                 port > 0 ? QString::number(port) : QString());
    }
}

void TestTraceReport::json_reads_back() {
    const TraceReport r = fixture();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json_of(r), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.isObject());
    const QJsonObject root = doc.object();
    QCOMPARE(root.value("target"), QJsonValue("example.test"));
    QCOMPARE(root.value("family"), QJsonValue("IPv4"));
    QCOMPARE(root.value("max_hops"), QJsonValue(30));
    QCOMPARE(root.value("timeout_s"), QJsonValue(5));
    QCOMPARE(root.value("resolve"), QJsonValue(true));
    QCOMPARE(root.value("started"), QJsonValue(kStarted));
    QCOMPARE(root.value("verdict"), QJsonValue(r.verdict));
    const QJsonArray hops = root.value("hops").toArray();
    QCOMPARE(hops.size(), r.hops.size());
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const HopDetail &h = r.hops.at(i);
        const QJsonObject o = hops.at(i).toObject();
        QCOMPARE(o.value("hop"), QJsonValue(h.record.hop));
        QCOMPARE(o.value("address"), QJsonValue(h.record.address));
        QCOMPARE(o.value("hostname"), QJsonValue(h.record.hostname));
        QCOMPARE(o.value("rtt"), QJsonValue(h.record.rtt));
        const QJsonArray probes = o.value("probes_ms").toArray();
        // The JSON keeps one entry per probe of the hop itself, lost ones as null, and does not
        // pad the shorter hops to four as the CSV does.
        QCOMPARE(probes.size(), h.probes.size());
        int lost = 0;
        for (qsizetype p = 0; p < probes.size(); ++p) {
            if (h.probes.at(p).lost()) {
                ++lost;
                QVERIFY(probes.at(p).isNull());
            } else {
                QVERIFY(probes.at(p).isDouble());
                QCOMPARE(probes.at(p).toDouble(), *h.probes.at(p).rtt_ms);
            }
        }
        QCOMPARE(o.value("lost"), QJsonValue(lost));
        QCOMPARE(o.value("annotation"),
                 h.annotation.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(h.annotation));
    }
    // The index counts from 0, so responders(5) is hop 6.
    const auto responders = [&](int i) {
        return hops.at(i).toObject().value("responders");
    };
    const auto responder = [](const char *address, const char *hostname) {
        return QJsonObject{{"address", QString::fromUtf8(address)},
                           {"hostname", QString::fromUtf8(hostname)}};
    };
    // Unlike the CSV, the JSON lists the responder even when there is just one.
    QCOMPARE(responders(0), QJsonValue(QJsonArray{responder("192.168.1.1", "gw,\"home\"")}));
    QCOMPARE(responders(1), QJsonValue(QJsonArray{responder("10.0.0.2", "zürich-東京-𝔸.example")}));
    // A timed-out hop has an empty array here, not null and not a "*" entry.
    QCOMPARE(responders(2), QJsonValue(QJsonArray{}));
    // Four probes were answered by two routers in turn, and each is listed once, in the order of
    // its first answer.
    QCOMPARE(responders(5), QJsonValue(QJsonArray{responder("10.0.0.6", "a.example"),
                                                  responder("10.0.0.7", "b,\"q\".example")}));
}

void TestTraceReport::json_of_a_running_trace_without_hops() {
    TraceReport r = fixture();
    r.hops.clear();
    r.verdict = QStringLiteral("running");
    // A default QDateTime is invalid. It has to be written as null, not as an empty or made-up
    // time.
    r.started = QDateTime();
    const QJsonObject root = QJsonDocument::fromJson(json_of(r)).object();
    QCOMPARE(root.value("verdict"), QJsonValue("running"));
    QVERIFY(root.value("started").isNull());
    // The array has to be there even when it is empty. toArray() alone would not show that, as it
    // also gives an empty array for a missing key.
    QVERIFY(root.value("hops").isArray());
    QVERIFY(root.value("hops").toArray().isEmpty());
}

void TestTraceReport::statistics_in_every_format() {
    const TraceReport r = rounds_fixture();

    const QString text = QString::fromUtf8(write_report(r, ReportFormat::Text));
    QVERIFY(text.contains(QStringLiteral("\nRounds:    2\n")));
    // The text has two tables that begin alike, so the latest round's table is found first and the
    // statistics are taken from behind the blank line that ends it.
    const QString table = text.mid(text.indexOf(QStringLiteral("Hop  Address")));
    const QString statistics = table.mid(table.indexOf(QStringLiteral("\n\n")) + 2);
    // left() returns the whole string when it is given -1, so the cut works whether or not a Paths
    // table follows. Hop 1's times 1, 2, 4 and 5 ms average 3 and deviate by the square root of 10
    // / 4, 1.581, so the sum is divided by the number of answers, not by one less. Hop 2's average
    // is over its five answers, while its loss is one of six sent.
    QCOMPARE(
        statistics.left(statistics.indexOf(QStringLiteral("\nPaths\n"))),
        QStringLiteral(
            "Hop  Address      Hostname  Loss %  Sent    Last     Avg    Best   Worst  StDev\n"
            "  1  10.0.0.1 +1  a.lan        0.0     4   5.000   3.000   1.000   5.000  1.581\n"
            "     10.0.0.1     a.lan                3   5.000   2.667   1.000   5.000  1.700\n"
            "     10.0.0.2     b.lan                1   4.000   4.000   4.000   4.000  0.000\n"
            "  2  10.0.0.9     t.lan       16.7     6  11.000  11.000  10.000  12.000  0.632\n"));

    const std::optional<QList<QStringList>> rows =
        read_csv(QString::fromUtf8(write_report(r, ReportFormat::Csv)));
    QVERIFY(rows);
    // The CSV has one row per hop. The further rows that the text prints for the responders of hop
    // 1 have no counterpart here; their addresses share one field, separated by a space.
    QCOMPARE(rows->size(), 3);
    const QStringList &header = rows->first();
    const auto field = [&](int row, const char *name) {
        return rows->at(row).at(header.indexOf(QLatin1String(name)));
    };
    for (const QStringList &row : *rows)
        QCOMPARE(row.size(), header.size());
    QCOMPARE(field(1, "loss_pct"), QStringLiteral("0.0"));
    QCOMPARE(field(1, "sent"), QStringLiteral("4"));
    QCOMPARE(field(1, "avg_ms"), QStringLiteral("3.000"));
    QCOMPARE(field(1, "responders"), QStringLiteral("10.0.0.1 10.0.0.2"));
    QCOMPARE(field(2, "loss_pct"), QStringLiteral("16.7"));
    QCOMPARE(field(2, "worst_ms"), QStringLiteral("12.000"));
    QCOMPARE(field(2, "rounds"), QStringLiteral("2"));

    const QJsonObject root = QJsonDocument::fromJson(json_of(r)).object();
    QCOMPARE(root.value("rounds"), QJsonValue(2));
    const QJsonArray hops = root.value("hops").toArray();
    QCOMPARE(hops.size(), 2);
    const QJsonObject first = hops.at(0).toObject().value("statistics").toObject();
    QCOMPARE(first.value("sent"), QJsonValue(4));
    QCOMPARE(first.value("lost"), QJsonValue(0));
    QCOMPARE(first.value("avg_ms"), QJsonValue(3.0));
    const QJsonArray responders = first.value("responders").toArray();
    QCOMPARE(responders.size(), 2);
    QCOMPARE(responders.at(0).toObject().value("address"), QJsonValue("10.0.0.1"));
    QCOMPARE(responders.at(0).toObject().value("answers"), QJsonValue(3));
    QCOMPARE(responders.at(1).toObject().value("worst_ms"), QJsonValue(4.0));
    const QJsonObject second = hops.at(1).toObject().value("statistics").toObject();
    QCOMPARE(second.value("lost"), QJsonValue(1));
    QCOMPARE(second.value("best_ms"), QJsonValue(10.0));

    // A single trace's report has none of it.
    const TraceReport single = fixture();
    // Without rounds the extra lines, columns and keys have to be absent altogether, not present
    // and empty.
    QVERIFY(!write_report(single, ReportFormat::Text).contains("Rounds:"));
    QVERIFY(!write_report(single, ReportFormat::Csv).contains("loss_pct"));
    const QJsonObject plain =
        QJsonDocument::fromJson(json_of(single)).object();
    QVERIFY(!plain.contains("rounds"));
    QVERIFY(!plain.value("hops").toArray().at(0).toObject().contains("statistics"));
}

void TestTraceReport::over_rounds_a_hop_is_its_most_frequent_responder() {
    const TraceReport r = twelve_rounds();

    // JSON: the hop is who answered it most; its latest round, lost, is an object of its own.
    const QJsonArray hops = QJsonDocument::fromJson(json_of(r))
                                .object()
                                .value("hops")
                                .toArray();
    QCOMPARE(hops.size(), 3);
    const QJsonObject second = hops.at(1).toObject();
    QCOMPARE(second.value("hop"), QJsonValue(2));
    QCOMPARE(second.value("address"), QJsonValue("10.0.0.2"));
    QCOMPARE(second.value("hostname"), QJsonValue("r2.lan"));
    QCOMPARE(second.value("latest"),
             QJsonValue(QJsonObject{{"address", "*"},
                                    {"hostname", "*"},
                                    {"rtt", "* * *"},
                                    {"probes_ms", QJsonArray{QJsonValue::Null}},
                                    {"lost", 1},
                                    {"annotation", QJsonValue::Null},
                                    {"responders", QJsonArray{}}}));
    // What belongs to the latest round's line sits under "latest" when there are rounds. The same
    // keys beside it would leave a reader unsure which round they describe.
    for (const char *key : {"rtt", "probes_ms", "lost", "annotation", "responders"})
        QVERIFY2(!second.contains(QLatin1String(key)), key);
    // Four of the twelve rounds went unanswered at this hop.
    QCOMPARE(second.value("statistics").toObject().value("loss_pct"), QJsonValue(33.3));
    QCOMPARE(second.value("rounds").toArray().size(), 12);
    const QJsonObject first = hops.at(0).toObject();
    QCOMPARE(first.value("address"), QJsonValue("127.0.0.1"));
    // Round 12 is the last of the repeating three times, 0.040 ms.
    QCOMPARE(first.value("latest").toObject().value("probes_ms"), QJsonValue(QJsonArray{0.04}));

    // Text: the hops' table says that it is the latest round; the statistics name the responder.
    const QString text = QString::fromUtf8(write_report(r, ReportFormat::Text));
    // Hop 2 lost a third of its probes while the hop behind it answered them all. The traffic
    // therefore got through, and the summary calls it a limit on replies instead of loss.
    QVERIFY2(text.contains(QStringLiteral("Rounds:    12\nLoss:      none to the destination; hop 2 "
                                          "(10.0.0.2) limits its replies\n\n"
                                          "Latest round\nHop  Address  ")),
             qPrintable(text));
    // This row comes from the latest round's table, the next one from the statistics. Both
    // describe hop 2, and both have to be in the same text.
    QVERIFY(text.contains(QStringLiteral("\n  2  *          *          * * *  ")));
    QVERIFY(text.contains(QStringLiteral("\n  2  10.0.0.2 +1  r2.lan     ")));

    // CSV: the row names the responder; its line's columns are the latest round's.
    const std::optional<CsvHops> csv = csv_hops(r);
    QVERIFY(csv);
    QCOMPARE(csv->field(2, "hop"), QStringLiteral("2"));
    QCOMPARE(csv->field(2, "address"), QStringLiteral("10.0.0.2"));
    QCOMPARE(csv->field(2, "hostname"), QStringLiteral("r2.lan"));
    // One CSV row mixes two views: address and hostname stand for all rounds, while the round-trip
    // text and the lost count are from round 12.
    QCOMPARE(csv->field(2, "rtt"), QStringLiteral("* * *"));
    QCOMPARE(csv->field(2, "lost"), QStringLiteral("1"));
    QCOMPARE(csv->field(3, "address"), QStringLiteral("10.0.0.9"));

    // A hop that never answered is "*" in all of them.
    const TraceReport silent = never_answered(r);
    const QJsonObject timeout = QJsonDocument::fromJson(json_of(silent))
                                    .object()
                                    .value("hops")
                                    .toArray()
                                    .at(0)
                                    .toObject();
    QCOMPARE(timeout.value("address"), QJsonValue("*"));
    QCOMPARE(timeout.value("hostname"), QJsonValue("*"));
    // The statistics were replaced but the hops were not, so the latest line still has its
    // responder although the hop as a whole counts as silent.
    QCOMPARE(timeout.value("latest").toObject().value("address"), QJsonValue("127.0.0.1"));
    QCOMPARE(csv_hops(silent)->field(1, "address"), QStringLiteral("*"));
    QCOMPARE(csv_hops(silent)->field(1, "hostname"), QStringLiteral("*"));

    // A single trace's report has neither.
    const TraceReport single = fixture();
    QVERIFY(!write_report(single, ReportFormat::Text).contains("Latest round"));
    const QJsonObject plain = QJsonDocument::fromJson(json_of(single))
                                  .object()
                                  .value("hops")
                                  .toArray()
                                  .at(0)
                                  .toObject();
    QVERIFY(!plain.contains("latest"));
    QCOMPARE(plain.value("rtt"), QJsonValue("0.512 / 0.430 / 0.401 ms"));
}

// Over twelve rounds hop 2 changes from 10.0.0.22 to 10.0.0.2 in round 2 and loses every third
// round while the destination loses none: it limits its replies, and two paths were taken.
void TestTraceReport::what_the_figures_mean_in_every_format() {
    const TraceReport r = twelve_rounds();

    const QString text = QString::fromUtf8(write_report(r, ReportFormat::Text));
    // endsWith() also pins that these two tables come last. The second path counts 11 rounds, 2 to
    // 12, although hop 2 was silent in four of them: a missing answer is neither a new path nor a
    // route change.
    QVERIFY2(text.endsWith(QStringLiteral(
                 "\nPaths\n"
                 "Rounds  First  Last  Loss %     Avg  Hops\n"
                 "     1      1     1     0.0  10.123  127.0.0.1 > 10.0.0.22 > 10.0.0.9\n"
                 "    11      2    12     0.0  10.123  127.0.0.1 > 10.0.0.2 > 10.0.0.9\n"
                 "\nRoute changes\n"
                 "Round  Time                      Hop  From       To\n"
                 "    2  2026-12-21T14:05:01.000Z    2  10.0.0.22  10.0.0.2\n")),
             qPrintable(text));

    const std::optional<CsvHops> csv = csv_hops(r);
    QVERIFY(csv);
    // The figure is the loss a hop passes on to the destination, not its own. Hop 2 lost 33.3 % of
    // its probes, yet the destination lost none, so nothing was carried on.
    QCOMPARE(csv->field(1, "carried_loss_pct"), QStringLiteral("0.0"));
    QCOMPARE(csv->field(2, "carried_loss_pct"), QStringLiteral("0.0"));
    QCOMPARE(csv->field(3, "carried_loss_pct"), QStringLiteral("0.0"));

    const QJsonObject root = QJsonDocument::fromJson(json_of(r)).object();
    // Both checks are needed: the key has to exist over rounds, and null says that there is no
    // loss to place.
    QVERIFY(root.contains("loss_origin"));
    QVERIFY(root.value("loss_origin").isNull());
    QCOMPARE(root.value("hops").toArray().at(1).toObject().value("carried_loss_pct"),
             QJsonValue(0.0));
    QCOMPARE(root.value("paths"),
             QJsonValue(QJsonArray{
                 QJsonObject{{"hops", QJsonArray{"127.0.0.1", "10.0.0.22", "10.0.0.9"}},
                             {"rounds", 1},
                             {"first_round", 1},
                             {"last_round", 1},
                             {"loss_pct", 0.0},
                             {"avg_ms", 10.123}},
                 QJsonObject{{"hops", QJsonArray{"127.0.0.1", "10.0.0.2", "10.0.0.9"}},
                             {"rounds", 11},
                             {"first_round", 2},
                             {"last_round", 12},
                             {"loss_pct", 0.0},
                             {"avg_ms", 10.123}}}));
    QCOMPARE(root.value("route_changes"),
             QJsonValue(QJsonArray{QJsonObject{
                 {"round", 2},
                 {"time", "2026-12-21T14:05:01.000Z"},
                 {"changes", QJsonArray{QJsonObject{
                                 {"hop", 2}, {"from", "10.0.0.22"}, {"to", "10.0.0.2"}}}}}}));

    // When the destination loses a quarter of its rounds, loss begins at hop 2 (its own third
    // carries a quarter on), and a destination that never answered is stood for by the last
    // hop that did.
    TraceReport lossy = r;
    // Index 2 is hop 3, the destination. 3 of 12 lost is 25 %. Hop 1 lost nothing and hop 2 lost 4
    // of 12, so hop 2 is the first from which loss at least that high lasts to the end.
    lossy.statistics[2].lost = 3;
    const QJsonObject origin = QJsonDocument::fromJson(json_of(lossy))
                                   .object()
                                   .value("loss_origin")
                                   .toObject();
    QCOMPARE(origin, (QJsonObject{{"hop", 2}, {"address", "10.0.0.2"}, {"to_destination_pct", 25}}));
    // Hop 2's own 33.3 % is capped at the 25 % that reached the destination.
    QCOMPARE(csv_hops(lossy)->field(2, "carried_loss_pct"), QStringLiteral("25.0"));
    QCOMPARE(csv_hops(lossy)->field(1, "carried_loss_pct"), QStringLiteral("0.0"));
    lossy.destination_hop = 0;
    QVERIFY(write_report(lossy, ReportFormat::Text)
                .contains("\nLoss:      25.0 % to hop 3 (10.0.0.9), the last that answered, "
                          "beginning at hop 2 (10.0.0.2)\n"));

    // A single trace's report has none of it.
    const QByteArray single = json_of(fixture());
    // The raw document is searched, so the keys must not appear at any depth, neither at the top
    // nor inside a hop.
    for (const char *key : {"loss_origin", "paths", "route_changes", "carried_loss_pct"})
        QVERIFY2(!single.contains(key), key);
    QVERIFY(!write_report(fixture(), ReportFormat::Text).contains("Route changes"));
}

void TestTraceReport::figures_over_rounds_keep_their_precision() {
    const TraceReport r = twelve_rounds();

    // Text: times to 3 decimals, the loss to 1.
    const QString text = QString::fromUtf8(write_report(r, ReportFormat::Text));
    // The Paths table and what follows it are cut off first. The last blank line in the rest is
    // then the one before the statistics.
    const QString tables = text.left(text.indexOf(QStringLiteral("\nPaths\n")));
    // Hop 2 had eight answers, one of 21 ms and seven of 11 ms: (21 + 77) / 8 = 12.250, with a
    // deviation of 3.307. The four lost rounds count in Sent and Loss but not in the averages.
    // 10.1234 ms is cut to 10.123 throughout.
    QCOMPARE(
        tables.mid(tables.lastIndexOf(QStringLiteral("\n\n")) + 2),
        QStringLiteral(
            "Hop  Address      Hostname   Loss %  Sent    Last     Avg    Best   Worst  StDev\n"
            "  1  127.0.0.1    localhost     0.0    12   0.040   0.034   0.026   0.040  0.006\n"
            "  2  10.0.0.2 +1  r2.lan       33.3    12  11.000  12.250  11.000  21.000  3.307\n"
            "     10.0.0.22    r22.lan               1  21.000  21.000  21.000  21.000  0.000\n"
            "     10.0.0.2     r2.lan                7  11.000  11.000  11.000  11.000  0.000\n"
            "  3  10.0.0.9     t.lan         0.0    12  10.123  10.123  10.123  10.123  0.000\n"));

    // JSON: the same figures, as numbers written as short as they are.
    const QByteArray json = json_of(r);
    // These are checked in the bytes because parsing would hide the difference between 0.034 and a
    // longer form of nearly the same number. The comma or line break behind a figure shows that no
    // more digits follow, so 12.25 is not padded to 12.250.
    for (const char *written :
         {"\"loss_pct\": 33.3,", "\"avg_ms\": 0.034,", "\"stdev_ms\": 0.006", "\"best_ms\": 0.026,",
          "\"stdev_ms\": 3.307", "\"avg_ms\": 12.25,", "\"worst_ms\": 10.123\n"})
        QVERIFY2(json.contains(written), written);
    const QJsonArray hops = QJsonDocument::fromJson(json).object().value("hops").toArray();
    const auto statistics = [&](int i) {
        return hops.at(i).toObject().value("statistics").toObject();
    };
    QCOMPARE(statistics(0).value("stdev_ms"), QJsonValue(0.006));
    QCOMPARE(statistics(1).value("loss_pct"), QJsonValue(33.3));
    QCOMPARE(statistics(1).value("last_ms"), QJsonValue(11));
    const QJsonObject responder = statistics(1).value("responders").toArray().at(0).toObject();
    QCOMPARE(responder.value("address"), QJsonValue("10.0.0.22"));
    QCOMPARE(responder.value("avg_ms"), QJsonValue(21));
    QCOMPARE(statistics(2).value("avg_ms"), QJsonValue(10.123));

    // CSV: the same figures; the responders are their addresses, the figures being the JSON's.
    const std::optional<CsvHops> csv = csv_hops(r);
    QVERIFY(csv);
    const auto fields = [&](int row) {
        QStringList out;
        for (const char *name : {"loss_pct", "sent", "last_ms", "avg_ms", "best_ms", "worst_ms",
                                 "stdev_ms", "responders"})
            out << csv->field(row, name);
        return out;
    };
    // The CSV has fixed decimals like the text, so the latest time is 0.040 here where the JSON
    // would write 0.04.
    QCOMPARE(fields(1),
             (QStringList{"0.0", "12", "0.040", "0.034", "0.026", "0.040", "0.006", "127.0.0.1"}));
    QCOMPARE(fields(2), (QStringList{"33.3", "12", "11.000", "12.250", "11.000", "21.000", "3.307",
                                     "10.0.0.22 10.0.0.2"}));

    // A hop that never answered has no figures: empty in CSV, null in JSON.
    const TraceReport silent = never_answered(r);
    const std::optional<CsvHops> empty = csv_hops(silent);
    QVERIFY(empty);
    // The loss is still a figure, one of one probe. The times are empty, because a 0 would read as
    // a measured time.
    QCOMPARE(empty->field(1, "loss_pct"), QStringLiteral("100.0"));
    QCOMPARE(empty->field(1, "avg_ms"), QString());
    QCOMPARE(empty->field(1, "stdev_ms"), QString());
    QCOMPARE(empty->field(1, "responders"), QString());
    const QJsonObject none = QJsonDocument::fromJson(json_of(silent))
                                 .object()
                                 .value("hops")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("statistics")
                                 .toObject();
    QCOMPARE(none.value("loss_pct"), QJsonValue(100));
    // The key is there with null as its value; for a missing key isNull() would be false.
    QVERIFY(none.value("avg_ms").isNull());
}

void TestTraceReport::format_for_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<int>("expected"); // -1: none
    // The formats are turned into plain numbers so that a column of type int can also hold -1 for
    // "no format".
    const int text = int(ReportFormat::Text), csv = int(ReportFormat::Csv),
              json = int(ReportFormat::Json);
    QTest::newRow("filter text, no extension") << kTextReportFilter << "/tmp/route" << text;
    QTest::newRow("filter csv, no extension") << kCsvReportFilter << "route" << csv;
    QTest::newRow("filter json, no extension") << kJsonReportFilter << "route" << json;
    QTest::newRow("extension beats filter") << kTextReportFilter << "route.json" << json;
    QTest::newRow("extension in upper case") << kJsonReportFilter << "ROUTE.CSV" << csv;
    QTest::newRow("mixed case txt") << kCsvReportFilter << "a.TxT" << text;
    // "net" is not one of the known extensions, so a target's host name used as a file name leaves
    // the choice to the filter.
    QTest::newRow("unknown extension: filter") << kCsvReportFilter << "example.net" << csv;
    // Just the file's own name counts. The ".csv" belongs to the folder, and "route" has no
    // extension.
    QTest::newRow("dot in folder only") << kJsonReportFilter << "/tmp/x.csv/route" << json;
    QTest::newRow("last suffix counts") << kTextReportFilter << "a.json.csv" << csv;
    QTest::newRow("no filter, known extension") << QString() << "a.json" << json;
    QTest::newRow("no filter, no extension") << QString() << "route" << -1;
    QTest::newRow("unknown filter") << "All files (*)"
                                    << "route.log" << -1;
    QTest::newRow("filter text must match whole") << "CSV"
                                                  << "route" << -1;
}

void TestTraceReport::format_for() {
    QFETCH(QString, filter);
    QFETCH(QString, file_name);
    QFETCH(int, expected);
    // The leading "::" is needed because the test slot has the same name and would otherwise hide
    // the function under test.
    const std::optional<ReportFormat> got = ::format_for(filter, file_name);
    QCOMPARE(got ? int(*got) : -1, expected);
}

void TestTraceReport::with_report_extension_data() {
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << "/tmp/route" << kCsvReportFilter << "/tmp/route.csv";
    QTest::newRow("text") << "route" << kTextReportFilter << "route.txt";
    QTest::newRow("json") << "route" << kJsonReportFilter << "route.json";
    // A known extension wins over the filter and keeps its upper case, so the user's own name is
    // not altered.
    QTest::newRow("known kept") << "route.JSON" << kCsvReportFilter << "route.JSON";
    QTest::newRow("host name is no extension")
        << "route.example.net" << kTextReportFilter << "route.example.net.txt";
    // The name already ends in a dot, and just the letters are added: the result is "route.csv",
    // not "route..csv".
    QTest::newRow("trailing dot") << "route." << kCsvReportFilter << "route.csv";
    QTest::newRow("dot in folder only")
        << "/tmp/a.d/route" << kJsonReportFilter << "/tmp/a.d/route.json";
    QTest::newRow("unknown filter") << "route"
                                    << "All files (*)"
                                    << "route";
}

void TestTraceReport::with_report_extension() {
    QFETCH(QString, file_name);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(::with_report_extension(file_name, filter), expected);
    // Adding the extension must not change the format chosen. The pair of calls has to agree for
    // every row, including the unknown filter, where both give none.
    QCOMPARE(::format_for(filter, ::with_report_extension(file_name, filter)),
             ::format_for(filter, file_name));
}

void TestTraceReport::save_overwrites_an_existing_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("report.json");
    // The old file is 10000 bytes of "x", so any of it that survived the save would make the
    // comparison below fail.
    QVERIFY(write_file(path, QByteArray(10000, 'x')));
    const QByteArray bytes = json_of(fixture());
    // The text is a marker: a save that succeeds has to leave the caller's error string as it was.
    QString error = QStringLiteral("untouched");
    QVERIFY(save_report(path, bytes, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.json"});
}

void TestTraceReport::failed_save_keeps_the_old_file_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("reason"); // the errno whose text the error must be
    // Fails for root as well: the folder is a regular file.
    QTest::newRow("parent is a file") << "parent is a file" << ENOTDIR;
    // Fails for root as well: every write past the limit fails, as on a full disk.
    QTest::newRow("file size limit") << "file size limit" << EFBIG;
    // Permissions do not stop root; skipped when they do not.
    QTest::newRow("read-only folder") << "read-only folder" << EACCES;
}

void TestTraceReport::failed_save_keeps_the_old_file() {
    QFETCH(QString, how);
    QFETCH(int, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old_bytes("the old report\n");
    const QString old_path = dir.filePath("report.txt");
    // An existing report is in place in all three cases, and the checks at the end ask for exactly
    // these bytes again.
    QVERIFY(write_file(old_path, old_bytes));
    const QByteArray bytes = write_report(fixture(), ReportFormat::Text);

    QString path = old_path;
    bool saved = false;
    QString error;
    if (how == QLatin1String("parent is a file")) {
        // The old report is used as if it were a folder, so the new path cannot be opened by
        // anyone, whatever their rights.
        path = old_path + QStringLiteral("/report.txt");
        saved = save_report(path, bytes, &error);
    } else if (how == QLatin1String("file size limit")) {
        // The old content is 15 bytes long, so the limit is 25 bytes: too few for the new report,
        // which therefore fails while being written, not while being opened. The object ends with
        // this branch, so the checks below run without the limit.
        const FileSizeLimit limit(old_bytes.size() + 10);
        QVERIFY(limit.ok());
        saved = save_report(path, bytes, &error);
    } else {
        // Read and enter but not write: the folder can still be searched, but no file can be
        // created in it, which a save by way of a temporary file needs.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        saved = save_report(path, bytes, &error);
        // The rights are given back before anything is checked, since the skip and a failed check
        // both leave the function, and the temporary folder has to be writable to be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (saved && geteuid() == 0) {
            QSKIP("running as root: a read-only folder does not stop the write");
        }
    }
    QVERIFY(!saved);
    // The message has to be the system's own text for the expected errno, with nothing added,
    // decoded in the local encoding that strerror() uses.
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(reason)));
    QFile f(old_path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old_bytes);
    // A failed save must not leave a partly written temporary file behind, hidden or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.txt"});
}

void TestTraceReport::one_report_of_several_is_as_before_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("kind"); // 0: a single trace, 1: two rounds, 2: twelve with history
    // Every format is combined with every kind of report, nine rows in all, named like "csv, 2".
    for (const auto &[format, name] :
         {std::pair{ReportFormat::Text, "text"}, {ReportFormat::Csv, "csv"},
          {ReportFormat::Json, "json"}}) {
        for (int kind = 0; kind < 3; ++kind)
            QTest::addRow("%s, %d", name, kind) << int(format) << kind;
    }
}

void TestTraceReport::one_report_of_several_is_as_before() {
    QFETCH(int, format);
    QFETCH(int, kind);
    const TraceReport r = kind == 0 ? fixture() : kind == 1 ? rounds_fixture() : twelve_rounds();
    // A list of one has to give the same bytes as the single writer: no rule in the text, no
    // leading target column in the CSV and no wrapper around the JSON.
    QCOMPARE(write_reports({r}, ReportFormat(format)), write_report(r, ReportFormat(format)));
}

namespace {

// A single trace (four probes at hop 6, two responders), two rounds without their history, and
// twelve rounds with it: each has columns and tables the others lack.
QList<TraceReport> three_reports() {
    QList<TraceReport> reports{fixture(), rounds_fixture(), twelve_rounds()};
    // The second name has a comma and quotes, so the target column of the combined CSV needs
    // quoting as well. The names differ, which lets a row be traced to its report.
    const char *targets[] = {"a.test", "b,\"test\"", "c.test"};
    for (int i = 0; i < 3; ++i)
        reports[i].target = QString::fromUtf8(targets[i]);
    return reports;
}

} // namespace

void TestTraceReport::several_reports_in_text() {
    // Each report whole, in order, with a rule between one and the next.
    const QList<TraceReport> reports = three_reports();
    // The rule is a line of 72 equals signs with an empty line on either side, given that each
    // report ends its own last line.
    const QString rule = QLatin1Char('\n') + QString(72, QLatin1Char('=')) + QStringLiteral("\n\n");
    const QStringList parts =
        QString::fromUtf8(write_reports(reports, ReportFormat::Text)).split(rule);
    // Exactly three parts also means that no rule stands before the first report or after the
    // last.
    QCOMPARE(parts.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(parts.at(i).toUtf8(), write_report(reports.at(i), ReportFormat::Text));
}

void TestTraceReport::several_reports_in_csv() {
    const QList<TraceReport> reports = three_reports();
    const QString csv = QString::fromUtf8(write_reports(reports, ReportFormat::Csv));
    const qsizetype gap = csv.indexOf(QStringLiteral("\r\n\r\n"));
    QVERIFY(gap > 0);
    const std::optional<QList<QStringList>> hops = read_csv(csv.left(gap + 2));
    const std::optional<QList<QStringList>> rounds = read_csv(csv.mid(gap + 4));
    QVERIFY(hops && rounds);
    const QStringList header = hops->first();
    // With several reports a row has to say first whose it is, so the target leads, while a single
    // report has it behind the hop columns. The count checks that it was moved and not repeated.
    QCOMPARE(header.first(), QStringLiteral("target"));
    QCOMPARE(header.count(QStringLiteral("target")), 1);
    // Every report's own table, its rows in order, its fields under the same names, and empty
    // fields under the names it has none of.
    qsizetype next = 1;
    for (const TraceReport &r : reports) {
        const std::optional<CsvHops> own = csv_hops(r);
        QVERIFY(own);
        const QStringList own_header = own->rows.first();
        // Here next walks through the combined table without being reset between reports, while
        // row starts again at 1 in each report's own table to pass over its header.
        for (qsizetype row = 1; row < own->rows.size(); ++row, ++next) {
            QVERIFY(next < hops->size());
            const QStringList &fields = hops->at(next);
            QCOMPARE(fields.size(), header.size());
            for (qsizetype c = 0; c < header.size(); ++c) {
                const qsizetype at = own_header.indexOf(header.at(c));
                // Fields are matched by column name, since the position differs between the
                // tables. The single trace has no loss_pct column, for example, so its rows must
                // be empty there.
                QCOMPARE(fields.at(c), at < 0 ? QString() : own->rows.at(row).at(at));
            }
        }
    }
    // All rows were used up, so the combined table has none beyond those of the reports: 1 + 6 + 2
    // + 3 = 12.
    QCOMPARE(next, hops->size());
    // The combined header has to hold the columns of all reports, even those that a single one of
    // them brings in: the fourth probe comes from the first report, the loss from the other two.
    for (const char *widest : {"probe_4_ms", "responder_1_address", "loss_pct", "rounds"})
        QVERIFY2(header.contains(QLatin1String(widest)), widest);
    // One rounds table: only the twelve rounds have their history.
    const QString own = QString::fromUtf8(write_report(reports.at(2), ReportFormat::Csv));
    const std::optional<QList<QStringList>> own_rounds =
        read_csv(own.mid(own.indexOf(QStringLiteral("\r\n\r\n")) + 4));
    QVERIFY(own_rounds);
    QCOMPARE(rounds->size(), own_rounds->size());
    // The rounds' table gets the target in front too, as its rows would otherwise not show which
    // trace they belong to.
    QCOMPARE(rounds->first(), QStringList{"target"} + own_rounds->first());
    for (qsizetype row = 1; row < rounds->size(); ++row)
        QCOMPARE(rounds->at(row), QStringList{"c.test"} + own_rounds->at(row));
}

void TestTraceReport::several_reports_in_json() {
    const QList<TraceReport> reports = three_reports();
    const QByteArray json = json_of(reports);
    // What it is comes first, for a reader that looks no further.
    QVERIFY2(json.startsWith("{\n    \"schema\": \"vantorra-report/1\",\n    \"reports\": [\n"),
             json.left(80).constData());
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // QJsonObject gives its keys in sorted order, so this cannot show which was written first; the
    // comparison of the raw beginning above does that.
    QCOMPARE(root.keys(), (QStringList{"reports", "schema"}));
    QCOMPARE(root.value("schema").toString(), kReportSchema);
    const QJsonArray array = root.value("reports").toArray();
    QCOMPARE(array.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(array.at(i).toObject(),
                 QJsonDocument::fromJson(json_of(reports.at(i))).object());
}

// Supplies a main() with an event loop but without a display, so the tests can run where there is
// no screen. The slots it calls may be defined after it, since the class itself is already
// complete.
QTEST_GUILESS_MAIN(TestTraceReport)
void TestTraceReport::cleanupTestCase() {
    // Each JSON report the tests wrote holds to the published schema.
    QTemporaryDir dir;
    QStringList paths;
    for (const QByteArray &json : written_json()) {
        // The list's length before the addition gives the number, so the files are 1.json, 2.json
        // and so on. A fault that names a file can thus be traced to the order in which the tests
        // wrote their documents.
        paths << dir.filePath(QStringLiteral("%1.json").arg(paths.size() + 1));
        // The file belongs to one turn of the loop and is closed at its end, so what was written
        // is on disk before the schema check opens it.
        QFile file(paths.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    // With an empty list the check below would pass without having looked at a document, so at
    // least one test that writes JSON has to have run before this.
    QVERIFY(!paths.isEmpty());
    // An empty string stands for "no fault"; otherwise the text returned is shown as the reason
    // for the failure.
    QCOMPARE(schema_fault(paths), QString());
}

#include "test_trace_report.moc"
