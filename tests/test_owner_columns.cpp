// SPDX-License-Identifier: GPL-3.0-or-later
// The hop table's owner columns ("AS", "Country"), from a location database the test writes
// or owners it gives the table itself, and the header's menu of columns.
#include "support/fake_tools.h"
#include "support/location_db.h"
#include "support/owner_text.h"
#include "support/results_check.h"
#include "window/cells/owner_cell.h"
#include "window/frame/vantorra.h"
#include "window/table/results_table.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Two routers of the lab, a hop that does not answer, a private address the database lacks
// and the target, which answers for the third router's network.
const QStringList kTrace{
    "traceroute to 10.77.3.2 (10.77.3.2), 30 hops max, 60 byte packets",
    " 1  10.77.1.1  1.000 ms  1.100 ms  1.200 ms",
    " 2  10.77.2.1  2.000 ms  2.100 ms  2.200 ms",
    " 3  * * *",
    " 4  192.168.7.1  4.000 ms  4.100 ms  4.200 ms",
    " 5  10.77.3.2  5.000 ms  5.100 ms  5.200 ms",
};

QString echo_lines(const QStringList &lines) {
    QString body;
    for (const QString &line : lines)
        body += FakeTools::emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
    return body;
}

// Counts the viewport's paints, and where they were.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

class TestOwnerColumns : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void each_hop_shows_its_owner_data();
    void each_hop_shows_its_owner();
    void several_responders_show_plus_n();
    void a_new_most_seen_responder_repaints_its_owner();
    void a_long_name_elides_data();
    void a_long_name_elides();
    void owners_found_later_repaint_their_columns_data();
    void owners_found_later_repaint_their_columns();
    void the_header_menu_hides_and_shows_columns_data();
    void the_header_menu_hides_and_shows_columns();

private:
    void trace(int rounds, const QStringList &lines) {
        tools->install(QStringLiteral("traceroute"), echo_lines(lines));
        window->rounds_spin->setValue(rounds);
        window->target_input->setText(QStringLiteral("10.77.3.2"));
        QTest::mouseClick(window->start_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window->start_btn->isEnabled(), 20000);
    }
    ResultsTable *table() const { return qobject_cast<ResultsTable *>(window->results_table); }

    QTemporaryDir dir;
    QString database;
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestOwnerColumns::initTestCase() {
    QVERIFY(dir.isValid());
    database = dir.filePath(QStringLiteral("lab.db"));
    QString error;
    // Router k's network 10.77.k.0/24 in AS 64500 + k; the second in another country, and
    // anycast.
    TestLocationDb db;
    db.countries = {{QStringLiteral("ZZ"), QStringLiteral("Labland"), QStringLiteral("EU")},
                    {QStringLiteral("DE"), QStringLiteral("Germany"), QStringLiteral("EU")}};
    const char *const names[] = {"LAB-ONE", "LAB-TWO", "LAB-THREE", "LAB-FOUR"};
    for (int k = 1; k <= 4; ++k) {
        const quint32 asn = 64500 + k;
        db.ases.append({asn, QString::fromLatin1(names[k - 1])});
        db.networks.append({QStringLiteral("10.77.%1.0/24").arg(k), asn,
                            k == 2 ? QStringLiteral("DE") : QStringLiteral("ZZ"),
                            k == 2 ? QStringList{QStringLiteral("anycast")} : QStringList{}});
    }
    QVERIFY2(write_location_db(database, db, &error), qPrintable(error));
}

void TestOwnerColumns::init() {
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    window->round_interval_ms = 0;
    window->set_location_db(database);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestOwnerColumns::cleanup() {
    window.reset();
    tools.reset();
}

void TestOwnerColumns::each_hop_shows_its_owner_data() {
    QTest::addColumn<int>("rounds");
    QTest::newRow("one trace") << 1;
    QTest::newRow("rounds") << 3;
}

void TestOwnerColumns::each_hop_shows_its_owner() {
    QFETCH(int, rounds);
    trace(rounds, kTrace);
    ResultsTable *t = table();
    QCOMPARE(t->rowCount(), 5);
    const int as = t->as_column();
    const int country = t->country_column();
    QCOMPARE(t->horizontalHeaderItem(as)->text(), QStringLiteral("AS"));
    QCOMPARE(t->horizontalHeaderItem(country)->text(), QStringLiteral("Country"));
    // After the host name, as the table shows them.
    QHeaderView *header = t->horizontalHeader();
    QCOMPARE(header->visualIndex(as), header->visualIndex(Vantorra::HostnameColumn) + 1);
    QCOMPARE(header->visualIndex(country), header->visualIndex(as) + 1);
    // Over rounds the country waits in the header's menu; its cells are there all the same.
    QCOMPARE(t->isColumnHidden(country), rounds > 1);
    QVERIFY(!t->isColumnHidden(as));

    const struct {
        const char *as;
        const char *country;
        const char *whole; // tooltip and accessible text
    } expected[] = {
        {"AS64501 LAB-ONE", "ZZ", "AS64501 LAB-ONE, network 10.77.1.0/24, Labland"},
        {"AS64502 LAB-TWO", "DE", "AS64502 LAB-TWO, network 10.77.2.0/24, Germany, anycast"},
        {"", "", ""},
        {"private network", "", "private network"},
        {"AS64503 LAB-THREE", "ZZ", "AS64503 LAB-THREE, network 10.77.3.0/24, Labland"},
    };
    const auto text = [&](int row, int column, int role = Qt::DisplayRole) {
        return t->model()->index(row, column).data(role).toString();
    };
    // The owners come from their own thread, a batch at a time. As the columns paint them, and
    // in their tooltips; a single trace's rows have no cells for them while no screen reader
    // listens.
    QTRY_COMPARE(owner_shown(t, 4, as), QString::fromLatin1(expected[4].as));
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(owner_shown(t, row, as), QString::fromLatin1(expected[row].as));
        QCOMPARE(owner_shown(t, row, country), QString::fromLatin1(expected[row].country));
        QCOMPARE(t->item(row, as) != nullptr, rounds > 1);
        const QModelIndex cell = t->model()->index(row, as);
        const QPoint at = t->visualRect(cell).center();
        QHelpEvent tip(QEvent::ToolTip, at, t->viewport()->mapToGlobal(at));
        QToolTip::hideText();
        t->itemDelegateForColumn(as)->helpEvent(&tip, t, QStyleOptionViewItem(), cell);
        QTRY_COMPARE(QToolTip::text(), QString::fromLatin1(expected[row].whole));
    }
    QToolTip::hideText();
    // A screen reader begins to listen: the cells give the owners in words.
    QAccessible::setActive(true);
    const auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(t);
    QVERIFY(face && face->tableInterface());
    for (int row = 0; row < 5; ++row) {
        const QString which = QStringLiteral("row %1").arg(row);
        QCOMPARE(text(row, as), QString::fromLatin1(expected[row].as));
        QCOMPARE(text(row, country), QString::fromLatin1(expected[row].country));
        for (const int column : {as, country}) {
            QCOMPARE(text(row, column, Qt::ToolTipRole), QString::fromLatin1(expected[row].whole));
            QCOMPARE(text(row, column, Qt::AccessibleTextRole),
                     QString::fromLatin1(expected[row].whole));
        }
        // As a screen reader reads it.
        QAccessibleInterface *reader = face->tableInterface()->cellAt(row, as);
        QVERIFY2(reader, qPrintable(which));
        QCOMPARE(reader->text(QAccessible::Name), QString::fromLatin1(expected[row].whole));
    }
    // The other columns keep their numbers.
    QCOMPARE(text(0, Vantorra::AddressColumn), QStringLiteral("10.77.1.1"));
    QCOMPARE(t->horizontalHeaderItem(Vantorra::HostnameColumn)->text(), QStringLiteral("Hostname"));
}

void TestOwnerColumns::several_responders_show_plus_n() {
    // Hop 2 answers from two routers' networks, 10.77.2.1 the more often.
    trace(3, {"traceroute to 10.77.3.2 (10.77.3.2), 30 hops max, 60 byte packets",
              " 1  10.77.1.1  1.000 ms  1.100 ms  1.200 ms",
              " 2  10.77.2.1  2.000 ms  10.77.4.1  2.100 ms  10.77.2.1  2.200 ms",
              " 3  10.77.3.2  3.000 ms  3.100 ms  3.200 ms"});
    ResultsTable *t = table();
    QCOMPARE(t->model()->index(1, Vantorra::AddressColumn).data().toString(),
             QStringLiteral("10.77.2.1 +1"));
    const QModelIndex as = t->model()->index(1, t->as_column());
    QTRY_COMPARE(as.data().toString(), QStringLiteral("AS64502 LAB-TWO +1"));
    QCOMPARE(owner_shown(t, 1, t->as_column()), QStringLiteral("AS64502 LAB-TWO +1"));
    QCOMPARE(as.data(Qt::ToolTipRole).toString(),
             QStringLiteral(
                 "AS64502 LAB-TWO, network 10.77.2.0/24, Germany, anycast; 1 other responder"));
    QCOMPARE(t->model()->index(1, t->country_column()).data().toString(), QStringLiteral("DE"));
    QCOMPARE(t->model()->index(0, t->as_column()).data().toString(),
             QStringLiteral("AS64501 LAB-ONE"));
}

void TestOwnerColumns::a_long_name_elides_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("others");
    QTest::addColumn<QString>("kept"); // whole at the start, however narrow
    const QString name = QStringLiteral("AS64501 A-NETWORK-OPERATOR-WITH-A-VERY-LONG-NAME");
    QTest::newRow("one responder") << name << 0 << QStringLiteral("AS64501 ");
    QTest::newRow("three responders") << name << 2 << QStringLiteral("AS64501 ");
    QTest::newRow("a class") << QStringLiteral("shared address space (carrier-grade NAT)") << 1
                             << QStringLiteral("s");
}

void TestOwnerColumns::a_long_name_elides() {
    QFETCH(QString, text);
    QFETCH(int, others);
    QFETCH(QString, kept);
    const QString suffix = others ? QStringLiteral(" +%1").arg(others) : QString();
    const QString ellipsis = QString::fromUtf8("\u2026");
    const QFontMetrics metrics = window->results_table->fontMetrics();
    const int whole = metrics.horizontalAdvance(text + suffix);
    // Room enough: all of it.
    QCOMPARE(elided_owner_text(text, others, metrics, whole + 4), text + suffix);
    // Too little: the name elides at its right with "…", the AS's number before it and a "+N"
    // after it whole.
    const int least = metrics.horizontalAdvance(kept + ellipsis + suffix);
    for (const int width : {least, whole / 2, whole - 8}) {
        const QString shown = elided_owner_text(text, others, metrics, width);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        QVERIFY2(shown.endsWith(ellipsis + suffix), qPrintable(shown));
        QVERIFY2(shown.startsWith(kept), qPrintable(shown));
    }

    // The column's delegate gives the cell that text for its width.
    ResultsTable *t = table();
    QCOMPARE(t->itemDelegateForColumn(t->as_column())->metaObject()->className(), "OwnerDelegate");
    OwnerSource source = [&](const QString &) {
        NetworkOwner owner;
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        if (text.startsWith(QLatin1String("AS"))) {
            owner.network = QStringLiteral("10.77.1.0/24");
            owner.asn = text.mid(2, space - 2).toUInt();
            owner.as_name = text.mid(space + 1);
        } else {
            owner.address_class = QStringLiteral("shared");
        }
        return owner;
    };
    QTableWidget sheet(1, 1);
    sheet.setItem(0, 0,
                  new OwnerCell(source, OwnerCell::AsPart, QStringLiteral("10.77.1.1"), others));
    QCOMPARE(sheet.item(0, 0)->text(), text + suffix); // for copy and screen readers
    OwnerDelegate delegate(source, OwnerCell::AsPart);
    QStyleOptionViewItem option;
    option.initFrom(&sheet);
    option.widget = &sheet;
    option.rect = QRect(0, 0, whole / 2, 20);
    delegate.initStyleOption(&option, sheet.model()->index(0, 0));
    QVERIFY2(option.text.endsWith(ellipsis + suffix), qPrintable(option.text));
    QVERIFY2(option.text.startsWith(kept), qPrintable(option.text));
    QVERIFY2(metrics.horizontalAdvance(option.text) < whole / 2, qPrintable(option.text));
}

void TestOwnerColumns::owners_found_later_repaint_their_columns_data() {
    each_hop_shows_its_owner_data();
}

void TestOwnerColumns::owners_found_later_repaint_their_columns() {
    QFETCH(int, rounds);
    // Owners the test hands out: none until it says so.
    QHash<QString, NetworkOwner> known;
    ResultsTable *t = table();
    t->set_owner_source([&known](const QString &address) { return known.value(address); });
    const auto forget = qScopeGuard([t] { t->set_owner_source({}); }); // `known` goes first
    trace(rounds, kTrace);
    const int as = t->as_column();
    const int country = t->country_column();
    QCOMPARE(owner_shown(t, 0, as), QString());
    QCOMPARE(t->model()->index(0, as).data(Qt::ToolTipRole), QVariant());

    NetworkOwner owner;
    owner.network = QStringLiteral("10.77.1.0/24");
    owner.asn = 64999;
    owner.as_name = QStringLiteral("LATE");
    owner.country = QStringLiteral("DE");
    owner.country_name = QStringLiteral("Germany");
    owner.flags = {QStringLiteral("anycast")};
    known.insert(QStringLiteral("10.77.1.1"), owner);
    QApplication::processEvents();
    QSignalSpy changes(t->model(), &QAbstractItemModel::dataChanged);
    PaintWatch watch(t->viewport());
    t->show_owners();
    const QRect as_cell = t->visualRect(t->model()->index(0, as));
    QTRY_VERIFY(watch.painted.contains(as_cell));
    if (!t->isColumnHidden(country))
        QTRY_VERIFY(watch.painted.contains(t->visualRect(t->model()->index(0, country))));
    // No change notice per cell, and only the owner's columns painted again.
    QCOMPARE(changes.count(), 0);
    QVERIFY(!watch.painted.intersects(t->visualRect(t->model()->index(0, Vantorra::HopColumn))));
    QCOMPARE(owner_shown(t, 0, as), QStringLiteral("AS64999 LATE"));
    QCOMPARE(owner_shown(t, 0, country), QStringLiteral("DE"));
    QAccessible::setActive(true);
    const auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
    QCOMPARE(t->model()->index(0, as).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("AS64999 LATE, network 10.77.1.0/24, Germany, anycast"));
}

void TestOwnerColumns::the_header_menu_hides_and_shows_columns_data() {
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QStringList>("titles"); // in the menu, as the columns show
    QTest::addColumn<QStringList>("unchecked");
    QTest::addColumn<int>("before"); // the rounds of a trace before, if any
    const QStringList single{"Hop", "IP Address", "Hostname", "AS", "Country", "RTT", "Latency"};
    QTest::newRow("one trace") << 1 << single << QStringList{} << 0;
    QTest::newRow("one trace after rounds") << 1 << single << QStringList{} << 3;
    QTest::newRow("rounds") << 3
                            << QStringList{"Hop",    "IP Address", "Hostname", "AS",     "Country",
                                           "Loss %", "Sent",       "Last",     "Avg",    "Best",
                                           "Worst",  "StDev",      "Latency",  "History"}
                            << QStringList{"Country"} << 1;
}

void TestOwnerColumns::the_header_menu_hides_and_shows_columns() {
    QFETCH(int, rounds);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, unchecked);
    QFETCH(int, before);
    if (before > 0)
        trace(before, kTrace);
    trace(rounds, kTrace);
    ResultsTable *t = table();
    QHeaderView *header = t->horizontalHeader();
    // The header's context menu, as the user opens it.
    const QPoint at = QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QContextMenuEvent open(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &open);
    auto *menu = header->findChild<QMenu *>(QStringLiteral("column_menu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    const auto action_of = [&](const QString &title) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    };
    QStringList listed;
    for (QAction *action : menu->actions()) {
        listed << action->text();
        QVERIFY(action->isCheckable());
        QCOMPARE(action->isChecked(), !unchecked.contains(action->text()));
    }
    QCOMPARE(listed, titles);
    menu->hide();

    // Unchecked, a column hides; checked again, it shows.
    const auto column_of = [&](const QString &title) {
        for (int c = 0; c < t->columnCount(); ++c) {
            if (t->horizontalHeaderItem(c)->text() == title)
                return c;
        }
        return -1;
    };
    QSignalSpy chosen(t, &ResultsTable::columns_chosen);
    action_of(QStringLiteral("Hostname"))->trigger();
    QVERIFY(t->isColumnHidden(Vantorra::HostnameColumn));
    QCOMPARE(t->hidden_columns(rounds > 1), unchecked + QStringList{"Hostname"});
    QCOMPARE(chosen.count(), 1);
    // The menu, opened again, says so.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QVERIFY(!action_of(QStringLiteral("Hostname"))->isChecked());
    action_of(QStringLiteral("Hostname"))->trigger();
    QVERIFY(!t->isColumnHidden(Vantorra::HostnameColumn));
    for (const QString &title : unchecked) {
        QVERIFY(t->isColumnHidden(column_of(title)));
        action_of(title)->trigger();
        QVERIFY(!t->isColumnHidden(column_of(title)));
    }
    QVERIFY(t->hidden_columns(rounds > 1).isEmpty());
    // Every column shows its title and keeps in view with the others.
    int total = 0;
    for (int c = 0; c < t->columnCount(); ++c)
        total += t->isColumnHidden(c) ? 0 : header->sectionSize(c);
    QVERIFY2(total <= t->viewport()->width() + 1, qPrintable(QString::number(total)));

    // The last column in view cannot go: the header would be gone with it.
    for (const QString &title : titles.mid(1)) {
        QMetaObject::invokeMethod(menu, "aboutToShow");
        action_of(title)->trigger();
    }
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QVERIFY(!action_of(QStringLiteral("Hop"))->isEnabled());
    QVERIFY(!t->isColumnHidden(Vantorra::HopColumn));
    QCOMPARE(t->hidden_columns(rounds > 1).size(), titles.size() - 1);
}

QTEST_MAIN(TestOwnerColumns)
void TestOwnerColumns::a_new_most_seen_responder_repaints_its_owner() {
    // Hop 2 answers from 10.77.2.1 in round 1 and from 10.77.4.1 after: from round 3 on the
    // latter is the most seen, with one other responder all along from round 2.
    const QStringList first{" 1  10.77.1.1  1.000 ms  1.100 ms  1.200 ms",
                            " 2  10.77.2.1  2.000 ms  2.100 ms  2.200 ms",
                            " 3  10.77.3.2  3.000 ms  3.100 ms  3.200 ms"};
    QStringList later = first;
    later[1] = QStringLiteral(" 2  10.77.4.1  2.000 ms  2.100 ms  2.200 ms");
    install_round_tool(*tools, QStringLiteral("10.77.3.2"), {first, later, later}, 0);
    window->round_interval_ms = 0;
    window->rounds_spin->setValue(3);
    window->target_input->setText(QStringLiteral("10.77.3.2"));
    ResultsTable *t = table();
    // Whose owner hop 2's AS cell shows each time the view is told it changed: it repaints only
    // then (owners found later repaint the column as a whole).
    QStringList told;
    connect(t->model(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &from, const QModelIndex &to) {
                const int column = t->as_column();
                if (from.row() <= 1 && to.row() >= 1 && from.column() <= column &&
                    to.column() >= column)
                    told << t->model()->index(1, column).data(OwnerCell::address_role).toString();
            });
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->start_btn->isEnabled(), 20000);
    QTRY_COMPARE(t->model()->index(1, t->as_column()).data().toString(),
                 QStringLiteral("AS64504 LAB-FOUR +1"));
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), QStringLiteral("10.77.4.1"));
}

#include "test_owner_columns.moc"
