// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/address_family.h"

#include <QtTest>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

// A resolver that answers from a table and counts its calls.
struct TableResolver {
    std::vector<int> answer;
    // The counter and the asked name live outside the struct, so the const call can write to them
    // and a copy of the resolver still reports to the test's own variables. Those variables must
    // outlive the resolver.
    int *calls;
    QByteArray *asked;
    std::vector<int> operator()(const QByteArray &name) const {
        ++*calls;
        *asked = name;
        return answer;
    }
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot named like another with _data added
// fills a table first, and its partner then runs once for each row. QFETCH finds a column by its
// name and type, so both must match the addColumn call.
class TestAddressFamily : public QObject {
    Q_OBJECT

private slots:
    void numeric_addresses_data();
    void numeric_addresses();
    void resolver_order_data();
    void resolver_order();
    void names_that_cannot_be_resolved_data();
    void names_that_cannot_be_resolved();
    void international_names_go_out_in_ascii();
    void system_resolver_reads_hosts_file();
    void detection_with_reasons_data();
    void detection_with_reasons();
    void address_lookalikes_data();
    void address_lookalikes();
    void written_families_data();
    void written_families();
};

void TestAddressFamily::numeric_addresses_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dotted quad") << "192.168.1.1"
                                 << "IPv4";
    QTest::newRow("ipv4 zero") << "0.0.0.0"
                               << "IPv4";
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "IPv6";
    QTest::newRow("ipv6 unique local") << "fd00::1"
                                       << "IPv6";
    // The written form decides: an IPv4 address embedded in an IPv6 one still counts as IPv6.
    QTest::newRow("ipv6 with embedded ipv4") << "::ffff:192.0.2.1"
                                             << "IPv6";
    QTest::newRow("ipv6 full") << "2001:0db8:0000:0000:0000:0000:0000:0001"
                               << "IPv6";
}

void TestAddressFamily::numeric_addresses() {
    QFETCH(QString, target);
    QFETCH(QString, expected);
    int calls = 0;
    QByteArray asked;
    // The resolver would say the opposite family: it must not be asked.
    const std::vector<int> opposite{expected == QLatin1String("IPv4") ? AF_INET6 : AF_INET};
    // With the opposite family in the table, a lookup would spoil the result as well as the count.
    // For "::1" the table holds AF_INET, so a family taken from it would read IPv4 where IPv6 is
    // expected.
    QCOMPARE(detect_ip_version(target, TableResolver{opposite, &calls, &asked}), expected);
    QCOMPARE(calls, 0);
}

void TestAddressFamily::resolver_order_data() {
    QTest::addColumn<std::vector<int>>("families");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only ipv6") << std::vector<int>{AF_INET6, AF_INET6} << "IPv6";
    // The resolver's order is kept and neither family is preferred: the same two families swapped,
    // as in the next row, give the other answer.
    QTest::newRow("ipv4 first of both") << std::vector<int>{AF_INET, AF_INET6} << "IPv4";
    QTest::newRow("ipv6 first of both") << std::vector<int>{AF_INET6, AF_INET} << "IPv6";
    // Values other than AF_INET and AF_INET6 are passed over and do not end the search, so here
    // the third entry decides.
    QTest::newRow("other families skipped") << std::vector<int>{AF_UNIX, 9999, AF_INET6} << "IPv6";
    // With no usable family the answer falls back to IPv4, whether the list holds only other
    // families or is empty as in the next row.
    QTest::newRow("only other families") << std::vector<int>{AF_UNIX} << "IPv4";
    QTest::newRow("lookup failed") << std::vector<int>{} << "IPv4";
}

void TestAddressFamily::resolver_order() {
    QFETCH(std::vector<int>, families);
    QFETCH(QString, expected);
    int calls = 0;
    QByteArray asked;
    QCOMPARE(
        detect_ip_version(QStringLiteral("router.lab"), TableResolver{families, &calls, &asked}),
        expected);
    // One detection makes one lookup, and the plain ASCII name reaches the resolver unchanged.
    QCOMPARE(calls, 1);
    QCOMPARE(asked, QByteArray("router.lab"));
}

void TestAddressFamily::names_that_cannot_be_resolved_data() {
    QTest::addColumn<QString>("target");
    // DNS allows 63 characters in a label; this one has 64, the shortest that is too long.
    QTest::newRow("label over 63 characters")
        << QString(64, QLatin1Char('a')) + QStringLiteral(".lab");
    // The text before the nul is a whole IPv6 address. Code that stopped at the nul, as C string
    // functions do, would answer IPv6 and fail the row.
    QTest::newRow("embedded nul") << QStringLiteral("::1") + QChar(0) + QStringLiteral("x");
}

// Names with no ASCII form never reach the resolver, whatever it would have said.
void TestAddressFamily::names_that_cannot_be_resolved() {
    QFETCH(QString, target);
    int calls = 0;
    QByteArray asked;
    // The table offers AF_INET6, so IPv4 can come only from the fallback and not from a lookup.
    QCOMPARE(detect_ip_version(target, TableResolver{{AF_INET6}, &calls, &asked}),
             QStringLiteral("IPv4"));
    QCOMPARE(calls, 0);
}

// The name is converted before the lookup. Punycode keeps the ASCII letters "bcher", then "kva"
// encodes the missing letter and its place; the "xn--" prefix marks the label as converted.
void TestAddressFamily::international_names_go_out_in_ascii() {
    int calls = 0;
    QByteArray asked;
    QCOMPARE(
        detect_ip_version(QStringLiteral("bücher.lab"), TableResolver{{AF_INET6}, &calls, &asked}),
        QStringLiteral("IPv6"));
    QCOMPARE(asked, QByteArray("xn--bcher-kva.lab"));
}

// The one real lookup: a name that /etc/hosts carries on every system.
void TestAddressFamily::system_resolver_reads_hosts_file() {
    // Which family comes first for localhost depends on the system, so the expected value is taken
    // from the resolver itself and not fixed here.
    const std::vector<int> families = system_resolve_families("localhost");
    QVERIFY(!families.empty());
    const QString detected = detect_ip_version(QStringLiteral("localhost"));
    // The check for an empty list has to come before this, as front() on an empty vector is
    // undefined.
    const int first = families.front();
    QCOMPARE(detected, first == AF_INET6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4"));
}

void TestAddressFamily::detection_with_reasons_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<int>>("families");
    // This is the error text the resolver hands over, while the last column is the reason that
    // detection should report. In each row exactly one of family and reason is filled.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("reason");
    QTest::newRow("numeric ipv4, no lookup")
        << "10.0.0.1" << QList<int>{AF_INET6} << "" << "IPv4" << "";
    QTest::newRow("numeric ipv6, no lookup") << "fd77::2" << QList<int>{AF_INET} << "" << "IPv6"
                                             << "";
    QTest::newRow("name with ipv6 only") << "v6only.lab" << QList<int>{AF_INET6} << "" << "IPv6"
                                         << "";
    QTest::newRow("name, ipv4 first") << "both.lab" << QList<int>{AF_INET, AF_INET6} << ""
                                      << "IPv4" << "";
    // The resolver's own error text comes through unchanged as the reason.
    QTest::newRow("resolver refuses")
        << "nosuch.lab" << QList<int>{} << "Name or service not known" << ""
        << "Name or service not known";
    // The lookup succeeds without an error text but brings no usable family, so detection supplies
    // a reason of its own.
    QTest::newRow("only other families")
        << "odd.lab" << QList<int>{AF_UNIX} << "" << "" << "no IPv4 or IPv6 address";
    // The table would answer AF_INET, yet no family is expected: the name is refused before the
    // lookup.
    QTest::newRow("label too long")
        << QString(64, QLatin1Char('a')) + QStringLiteral(".lab") << QList<int>{AF_INET} << ""
        << "" << "not a valid host name";
}

void TestAddressFamily::detection_with_reasons() {
    QFETCH(QString, target);
    QFETCH(QList<int>, families);
    QFETCH(QString, error);
    QFETCH(QString, family);
    QFETCH(QString, reason);
    int calls = 0;
    // The lambda stands in for a lookup that can also fail with a text. It captures by reference,
    // so the count reaches the test, and it copies the row's QList into the std::vector that
    // FamilyLookup holds.
    const FamilyDetection got = detect_family(target, [&](const QByteArray &) {
        ++calls;
        return FamilyLookup{std::vector<int>(families.begin(), families.end()), error};
    });
    QCOMPARE(got.family, family);
    QCOMPARE(got.error, reason);
    // A numeric address is never looked up.
    QCOMPARE(calls > 0, !numeric_family(target).has_value() && reason != "not a valid host name");
    // The old contract stands beside it: anything undecided is IPv4.
    QCOMPARE(detect_ip_version(target, [&](const QByteArray &) {
                 // This resolver returns families alone, so the row's error text has no way
                 // through and a refused name ends as IPv4.
                 return std::vector<int>(families.begin(), families.end());
             }),
             family.isEmpty() ? QStringLiteral("IPv4") : family);
}

void TestAddressFamily::address_lookalikes_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("lookalike");
    // What inet_aton reads, and inet_pton does not.
    QTest::newRow("a bare number") << "5" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("two parts") << "1.2" << true;
    QTest::newRow("three parts") << "1.2.3" << true;
    QTest::newRow("loopback, short") << "127.1" << true;
    QTest::newRow("hex part") << "0x7f.1" << true;
    QTest::newRow("hex, upper case") << "0X7F.0.0.1" << true;
    QTest::newRow("hex last part") << "1.2.3.0x4" << true;
    QTest::newRow("hex parts only") << "0x7f.0x1" << true;
    QTest::newRow("one hex number") << "0x7f000001" << true;
    QTest::newRow("octal part") << "017.1.2.3" << true;
    QTest::newRow("leading zero last") << "1.2.3.04" << true;
    // This is 2^32 - 1, which inet_aton reads as 255.255.255.255. One more, in a later row, no
    // longer fits but is still all digits.
    QTest::newRow("one 32-bit number") << "4294967295" << true;
    // inet_aton stops at white space and accepts what came before, so the trailing word does not
    // turn this into a name.
    QTest::newRow("then white space") << "1.2.3.4 x" << true;
    QTest::newRow("number, then a word") << "5 lab" << true;
    // All digits and dots, yet no dotted quad: a host name's last label is never all digits.
    QTest::newRow("part over 255") << "999.1.1.1" << true;
    QTest::newRow("five parts") << "1.2.3.4.5" << true;
    QTest::newRow("empty part") << "1..2" << true;
    QTest::newRow("the root's dot") << "5." << true;
    QTest::newRow("quad and the root's dot") << "1.2.3.4." << true;
    // The leading zero announces octal, where 8 is no digit. inet_aton refuses it, but an
    // all-digit label is enough to make it a lookalike.
    QTest::newRow("a digit past octal") << "08" << true;
    QTest::newRow("too big for 32 bits") << "4294967296" << true;
    QTest::newRow("hex too big") << "0x100000000" << true;
    QTest::newRow("a name, numeric top label") << "router.10" << true;
    QTest::newRow("full-width digits") << QString::fromUtf8("\uFF15") << true;
    QTest::newRow("full-width dotted quad")
        << QString::fromUtf8("\uFF11\uFF12\uFF17\uFF0E\uFF10\uFF0E\uFF10\uFF0E\uFF11") << true;
    QTest::newRow("superscript one") << QString::fromUtf8("\u00B9") << true;
    QTest::newRow("IPv4 in IPv6, three parts") << "::ffff:1.2.3" << true;
    // Addresses.
    QTest::newRow("dotted quad") << "127.0.0.1" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << false;
    QTest::newRow("IPv6") << "::1" << false;
    QTest::newRow("IPv4 in IPv6") << "::ffff:1.2.3.4" << false;
    QTest::newRow("IPv6 with a zone") << "fe80::1%lo" << false;
    QTest::newRow("IPv6 with a numbered zone") << "fe80::1%1" << false;
    // Names, some of them all but numbers.
    QTest::newRow("a name") << "router.lab" << false;
    QTest::newRow("a name with the root's dot") << "router.lab." << false;
    // The last label decides: "lab" makes this a name although a full dotted quad stands before
    // it.
    QTest::newRow("digits, then a name") << "10.0.0.1.lab" << false;
    QTest::newRow("a digit-led label") << "1e100.net" << false;
    QTest::newRow("only 0x") << "0x" << false;
    QTest::newRow("not hex") << "0xg" << false;
    QTest::newRow("hex, then a name") << "0x7f.lab" << false;
    // The number comes after the white space, where inet_aton has already stopped; what it would
    // read is "lab".
    QTest::newRow("a name, then a number") << "lab 5" << false;
    QTest::newRow("white space inside") << "a b" << false;
    // Unicode calls this a decimal digit, but compatibility mapping does not make it an ASCII 5. A
    // test for digits in general, such as QChar::isDigit, would wrongly flag it.
    QTest::newRow("Arabic-Indic five") << QString::fromUtf8("\u0665") << false;
    QTest::newRow("an IPv4 address with a zone") << "1.2.3.4%lo" << false;
    QTest::newRow("in brackets") << "[::1]" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAddressFamily::address_lookalikes() {
    QFETCH(QString, target);
    QFETCH(bool, lookalike);
    QCOMPARE(address_lookalike(target), lookalike);
    // Nothing the C library reads as an IPv4 address gets past as a name: the resolver's
    // numeric reading of a name (inet_aton, up to white space) agrees.
    in_addr read{};
    if (!lookalike && !numeric_address(target))
        QCOMPARE(inet_aton(target.toUtf8().constData(), &read), 0);
}

void TestAddressFamily::written_families_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("family"); // empty: none
    QTest::newRow("dotted quad") << "10.0.0.1"
                                 << "IPv4";
    QTest::newRow("IPv6") << "fd77::2"
                          << "IPv6";
    QTest::newRow("IPv4 in IPv6") << "::ffff:10.0.0.1"
                                  << "IPv6";
    // A zone, by name or by number, belongs to the IPv6 form and leaves the family as it is. The
    // rows further down show that it needs text after the percent sign and an IPv6 address before
    // it.
    QTest::newRow("IPv6 with a zone") << "fe80::1%eth0"
                                      << "IPv6";
    QTest::newRow("IPv6 with a numbered zone") << "fe80::1%2"
                                               << "IPv6";
    QTest::newRow("an empty zone") << "fe80::1%"
                                   << "";
    QTest::newRow("a zone alone") << "%eth0"
                                  << "";
    QTest::newRow("IPv4 with a zone") << "10.0.0.1%eth0"
                                      << "";
    QTest::newRow("a name") << "router.lab"
                            << "";
    QTest::newRow("a bare number") << "5"
                                   << "";
}

void TestAddressFamily::written_families() {
    QFETCH(QString, target);
    QFETCH(QString, family);
    // A target that is no address yields an empty optional, which becomes the empty string that
    // the table uses for none.
    QCOMPARE(address_form_family(target).value_or(QString()), family);
}

// No window system is needed: this main creates a QCoreApplication. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAddressFamily)
#include "test_address_family.moc"
