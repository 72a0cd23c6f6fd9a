// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/row_copy.h"
#include "support/records.h"

#include <QtTest>

namespace {

// Compares the text made from a list of hops with exact expected strings, in two forms: a
// tab-separated table under a header, and one chosen field per line. The table test is
// data-driven, each row pairing hops with their whole text, so column count, separators and line
// ends all count. The RTT texts are given by hand, not worked out from the probes.
Probe answered(double ms, const char *address = "10.0.0.1") {
    return {QString::fromLatin1(address), QString::fromLatin1(address), ms, {}};
}

Probe missed() {
    return {};
}

} // namespace

class TestRowCopy : public QObject {
    Q_OBJECT

private slots:
    void rows_as_tsv_data();
    void rows_as_tsv();
    void field_lines();
};

void TestRowCopy::rows_as_tsv_data() {
    QTest::addColumn<QList<HopDetail>>("hops");
    QTest::addColumn<QString>("text");
    const QString three = QStringLiteral("Hop\tIP Address\tHostname\tRTT\tProbe 1 (ms)\t"
                                         "Probe 2 (ms)\tProbe 3 (ms)\tLost\n");
    // With no hops the header still stands, without probe columns.
    QTest::newRow("nothing") << QList<HopDetail>{} << "Hop\tIP Address\tHostname\tRTT\tLost\n";
    QTest::newRow("a loss in the middle")
        << QList<HopDetail>{{rec(2, "10.0.0.1", "a.lab", "0.5 / 12 ms"),
                             {answered(0.5), missed(), answered(12)},
                             {}}}
        << three + "2\t10.0.0.1\ta.lab\t0.5 / 12 ms\t0.5\t*\t12\t1\n";
    // The widest hop sets the columns. Hop 1 has one probe of three, so its other two cells stay
    // empty and Lost is 0; hop 2 missed all three, giving three stars and 3.
    QTest::newRow("fewer probes than the widest hop, and a timeout")
        << QList<HopDetail>{{rec(1, "10.0.0.1", "a", "1.25 ms"), {answered(1.25)}, {}},
                            {HopRecord::timeout(2), {missed(), missed(), missed()}, {}}}
        << three + "1\t10.0.0.1\ta\t1.25 ms\t1.25\t\t\t0\n2\t*\t*\t* * *\t*\t*\t*\t3\n";
    QTest::newRow("a row known by its texts alone")
        << QList<HopDetail>{{rec(4, "10.0.0.4", "d", "4 ms"), {}, {}}}
        << "Hop\tIP Address\tHostname\tRTT\tLost\n4\t10.0.0.4\td\t4 ms\t0\n";
    // Tab, line feed and carriage return each become one space, hence the space left after z.
    QTest::newRow("tabs and line breaks in a name")
        << QList<HopDetail>{{rec(3, "10.0.0.3", "x\ty\nz\r", "3 ms"), {answered(3)}, {}}}
        << "Hop\tIP Address\tHostname\tRTT\tProbe 1 (ms)\tLost\n3\t10.0.0.3\tx y z \t3 ms\t3\t0\n";
}

void TestRowCopy::rows_as_tsv() {
    QFETCH(QList<HopDetail>, hops);
    QFETCH(QString, text);
    // The slot has the same name as the free function and hides it, so the call needs the leading
    // ::.
    QCOMPARE(::rows_as_tsv(hops), text);
}

void TestRowCopy::field_lines() {
    const QList<HopDetail> hops{{rec(1, "10.0.0.1", "a.lab", "1 ms"), {}, {}},
                                {HopRecord::timeout(2), {}, {}},
                                {rec(3, "fd00::3", "n\tame", "1 ms"), {}, {}}};
    QCOMPARE(::field_lines(hops, HopField::Address), QStringLiteral("10.0.0.1\n*\nfd00::3\n"));
    QCOMPARE(::field_lines(hops, HopField::Hostname), QStringLiteral("a.lab\n*\nn ame\n"));
    // Unlike the table, no hops give no text at all.
    QCOMPARE(::field_lines({}, HopField::Address), QString());
}

QTEST_MAIN(TestRowCopy)
#include "test_row_copy.moc"
