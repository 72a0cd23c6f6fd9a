// SPDX-License-Identifier: GPL-3.0-or-later
// The targets used before, as the completer offers them.
#include "engine/cli/target_history.h"

#include <QtTest>

// Drives a list of targets through adding, removing, clearing and building from a stored list, and
// checks its order after each. Entries run from the most recent to the oldest, and the size limit
// drops from the old end. Targets that differ only in case or outer spaces count as one, both when
// adding and when removing.
class TestTargetHistory : public QObject {
    Q_OBJECT

private slots:
    void adding_data();
    void adding();
    void the_limit();
    void removing_and_clearing();
    void from_what_was_kept();
};

void TestTargetHistory::adding_data() {
    QTest::addColumn<QStringList>("added"); // in the order traces were started
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("most recent first")
        << QStringList{"a.lab", "b.lab", "c.lab"} << QStringList{"c.lab", "b.lab", "a.lab"};
    QTest::newRow("used again moves to the front")
        << QStringList{"a.lab", "b.lab", "a.lab"} << QStringList{"a.lab", "b.lab"};
    // The third target matches the first once trimmed and compared without case, so it replaces
    // that entry, moves to the front and is stored trimmed in its new spelling.
    QTest::newRow("case and spaces are the same target, kept as given last")
        << QStringList{"Router.LAB", "b.lab", "  router.lab "}
        << QStringList{"router.lab", "b.lab"};
    QTest::newRow("nothing to keep") << QStringList{"", "   "} << QStringList{};
    QTest::newRow("addresses") << QStringList{"10.0.0.1", "FD77::1", "fd77::1"}
                               << QStringList{"fd77::1", "10.0.0.1"};
}

void TestTargetHistory::adding() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, entries);
    TargetHistory history;
    for (const QString &target : added)
        history.add(target);
    QCOMPARE(history.entries(), entries);
}

void TestTargetHistory::the_limit() {
    TargetHistory history;
    // Of 25 targets the newest 20 stay, h25 down to h6; h1 to h5 drop out.
    for (int i = 1; i <= 25; ++i)
        history.add(QStringLiteral("h%1.lab").arg(i));
    QCOMPARE(history.entries().size(), TargetHistory::limit);
    QCOMPARE(history.entries().first(), QStringLiteral("h25.lab"));
    QCOMPARE(history.entries().last(), QStringLiteral("h6.lab"));
    // One used again takes no more room.
    history.add(QStringLiteral("h10.lab"));
    QCOMPARE(history.entries().size(), TargetHistory::limit);
    QCOMPARE(history.entries().first(), QStringLiteral("h10.lab"));
    // h10 was moved, not added, so h6 is not pushed out.
    QCOMPARE(history.entries().last(), QStringLiteral("h6.lab"));
}

void TestTargetHistory::removing_and_clearing() {
    TargetHistory history;
    for (const char *t : {"a.lab", "b.lab", "c.lab"})
        history.add(QLatin1String(t));
    QVERIFY(history.remove(QStringLiteral(" B.lab")));
    QCOMPARE(history.entries(), (QStringList{"c.lab", "a.lab"}));
    // The result tells whether an entry was found; b.lab is already gone.
    QVERIFY(!history.remove(QStringLiteral("b.lab")));
    history.clear();
    QVERIFY(history.entries().isEmpty());
}

void TestTargetHistory::from_what_was_kept() {
    QStringList kept;
    // A stored list is already newest first, so h1 must stay in front; adding its items one by one
    // in this order would reverse it.
    for (int i = 1; i <= 30; ++i)
        kept << QStringLiteral("h%1.lab").arg(i);
    kept.insert(1, QStringLiteral("H1.LAB")); // a repeat further down loses
    kept.insert(2, QString());
    const TargetHistory history(kept);
    QCOMPARE(history.entries().size(), TargetHistory::limit);
    QCOMPARE(history.entries().mid(0, 3), (QStringList{"h1.lab", "h2.lab", "h3.lab"}));
    // The repeat and the empty string use up no room: had they counted towards the 20, the list
    // would end at h18.
    QCOMPARE(history.entries().last(), QStringLiteral("h20.lab"));
}

QTEST_GUILESS_MAIN(TestTargetHistory)
#include "test_target_history.moc"
