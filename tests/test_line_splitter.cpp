// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parse/line_splitter.h"

#include <QtTest>

// Feeds chunks of bytes to LineSplitter and compares the lines that come out, once with its
// default limit and once with a limit of 4. Each data method fills the table that Qt Test runs its
// namesake over, row by row. Both tests gather their lines through split_all, which feeds the
// chunks in order and then asks for the unterminated rest.
class TestLineSplitter : public QObject {
    Q_OBJECT

private slots:
    void chunks_data();
    void chunks();
    void long_lines_are_cut_data();
    void long_lines_are_cut();
};

void TestLineSplitter::chunks_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    QTest::newRow("LF") << L{"a\nb\n"} << L{"a", "b"};
    QTest::newRow("CRLF") << L{"a\r\nb\r\n"} << L{"a", "b"};
    QTest::newRow("CR") << L{"a\rb\r"} << L{"a", "b"};
    QTest::newRow("CRLF split") << L{"a\r", "\nb\r", "\n"} << L{"a", "b"};
    QTest::newRow("CR then LF later is two ends") << L{"a\r", "x\n"} << L{"a", "x"};
    // Four ends in a row: LF, CRLF, a lone CR, CRLF. A CR followed by another CR ends a line by
    // itself.
    QTest::newRow("blank lines kept") << L{"\n\r\n\r\r\n"} << L{"", "", "", ""};
    QTest::newRow("line across chunks") << L{"ab", "c", "d\ne"} << L{"abcd", "e"};
    QTest::newRow("no terminator") << L{"abc"} << L{"abc"};
    QTest::newRow("empty chunks") << L{"", "a", "", "\n"} << L{"a"};
    // The explicit lengths matter: a plain literal would stop at the zero byte.
    QTest::newRow("NUL bytes stay") << L{QByteArray("a\0b\n", 4)} << L{QByteArray("a\0b", 3)};
}

namespace {

// Every line the chunks give, the last unterminated one included.
QList<QByteArray> split_all(LineSplitter &splitter, const QList<QByteArray> &chunks) {
    QList<QByteArray> got;
    for (const QByteArray &chunk : chunks)
        got += splitter.feed(chunk);
    QByteArray rest;
    if (splitter.take_rest(rest))
        got << rest;
    return got;
}

} // namespace

void TestLineSplitter::chunks() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    LineSplitter splitter;
    QCOMPARE(split_all(splitter, chunks), lines);
    QByteArray rest;
    // split_all has already taken the rest, so a second take must find nothing.
    QVERIFY(!splitter.take_rest(rest));
}

void TestLineSplitter::long_lines_are_cut_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    const QByteArray cut = "abcd" + LineSplitter::kTruncatedMark;
    QTest::newRow("at the limit") << L{"abcd\nxy\n"} << L{"abcd", "xy"};
    QTest::newRow("over the limit") << L{"abcdefgh\nxy\n"} << L{cut, "xy"};
    // The limit counts the whole line, not one chunk: ab and cd are kept, and ef, gh and ij are
    // dropped up to the CRLF.
    QTest::newRow("over the limit across chunks")
        << L{"ab", "cdef", "gh", "ij\r\nxy"} << L{cut, "xy"};
    QTest::newRow("unterminated and over") << L{"abcdefghijkl"} << L{cut};
}

void TestLineSplitter::long_lines_are_cut() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    LineSplitter splitter(4);
    QCOMPARE(split_all(splitter, chunks), lines);
}

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "test_line_splitter.moc"
