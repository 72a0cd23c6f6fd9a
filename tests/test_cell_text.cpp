// SPDX-License-Identifier: GPL-3.0-or-later
// The hop table's text cells keep their shaped texts between paints, and look exactly as the
// style draws them: the same pixels, whatever the fonts, in either theme, selected or not. On
// a selected row every text reads on the selection, whatever colour its cell has.
#include "support/text_pens.h"
#include "window/cells/cell_text_delegate.h"
#include "window/cells/painted_cell.h"
#include "window/theme/theme.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>

namespace {

// The style's own drawing of a cell, with the selected cell's text colour the table's cells
// take.
class StyleDrawn : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class must run first: it fills the option from the index, the cell's own foreground
    // colour included, and the selection's colour is then settled on that filled option.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        make_selection_readable(*option);
    }
};

// One widget serves both delegates, so fonts, sizes, colours and selection are the same and a
// difference between two pictures can come only from the delegate.
struct Table {
    QTableWidget table{0, 4};
    // Both delegates are children of the table, which deletes them; setItemDelegate does not take
    // ownership. The table has to be declared before them, as their initialisers use its address.
    CellTextDelegate *cached = new CellTextDelegate(&table);
    StyleDrawn *plain = new StyleDrawn(&table);

    Table() {
        table.resize(520, 260);
        table.setWordWrap(false);
        table.setAlternatingRowColors(true);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Fixed sections keep the widths set below whatever the texts or fonts, so the same texts
        // are elided in each picture.
        table.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        for (int c = 0; c < 4; ++c)
            table.setColumnWidth(c, c == 3 ? 180 : 100);
        const QStringList texts = {
            QStringLiteral("1"), QStringLiteral("10.77.1.2"), QStringLiteral("r1.lab"),
            QStringLiteral("0.704 / 0.012 / 0.006 ms"),
            QStringLiteral("12"), QStringLiteral("fd77::2"), QStringLiteral("*"),
            QStringLiteral("* / * / *"),
            // Wider than its column: elided, as the style does it.
            QStringLiteral("3"), QStringLiteral("192.168.100.200"),
            QStringLiteral("a-rather-long-router-name.example.lab"),
            QStringLiteral("1000.125 / 2000.250 / 3000.375 ms !H"),
            QStringLiteral("4"), QString(), QStringLiteral("two\nlines"), QStringLiteral("5.0 ms"),
        };
        // The flat list holds 16 texts, four to a row. Its length must stay a multiple of four:
        // the division drops a remainder, and the cells left over would have no row.
        table.setRowCount(texts.size() / 4);
        for (int i = 0; i < texts.size(); ++i) {
            auto *item = new QTableWidgetItem(texts.at(i));
            const int column = i % 4;
            if (column == 0)
                item->setTextAlignment(Qt::AlignCenter);
            if (column == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The index counts through the flat list: 3 is row 0, column 3, the times in green,
            // and 7 is row 1, column 3, the timeouts in grey.
            if (i == 3)
                item->setForeground(theme::green);
            if (i == 7)
                item->setForeground(theme::timeout_grey);
            table.setItem(i / 4, column, item);
        }
        table.show();
    }

    // The grab paints the viewport at once, without waiting for a paint event, and leaves out the
    // headers. The delegate stays installed after the call.
    QImage drawn_with(QAbstractItemDelegate *delegate) {
        table.setItemDelegate(delegate);
        return table.viewport()->grab().toImage();
    }
};

} // namespace

class TestCellText : public QObject {
    Q_OBJECT

private slots:
    void looks_as_the_style_draws_it_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("selected_row");
        QTest::addColumn<bool>("focused");
        QTest::newRow("plain") << false << -1 << false;
        QTest::newRow("plain, a row selected") << false << 0 << true;
        QTest::newRow("dark") << true << -1 << false;
        // The selected rows differ on purpose in what they hold: row 0 has the green cell, row 1
        // the grey one and row 2 the elided texts. A row of -1 selects nothing.
        QTest::newRow("dark, a row selected") << true << 1 << true;
        QTest::newRow("dark, selected, window inactive") << true << 2 << false;
    }

    void looks_as_the_style_draws_it() {
        QFETCH(bool, dark);
        QFETCH(int, selected_row);
        QFETCH(bool, focused);
        Table t;
        if (dark)
            t.table.setStyleSheet(dark_style_sheet());
        if (selected_row >= 0)
            t.table.selectRow(selected_row);
        // Activation arrives later through the window system, and the style draws a selection
        // differently in an active window, so the pictures must wait for it.
        if (focused) {
            t.table.activateWindow();
            t.table.setFocus();
            QVERIFY(QTest::qWaitForWindowActive(&t.table));
        }
        // The order matters: the style's picture is the measure, the first cached one shapes the
        // texts, and the last one below is painted from those kept.
        const QImage plain = t.drawn_with(t.plain);
        const QImage cached = t.drawn_with(t.cached);
        QCOMPARE(cached.size(), plain.size());
        // The pictures are saved before the check, because a failing QVERIFY2 returns from the
        // function at once.
        if (cached != plain) {
            cached.save(QDir::temp().filePath(QStringLiteral("cell_text_cached.png")));
            plain.save(QDir::temp().filePath(QStringLiteral("cell_text_plain.png")));
        }
        QVERIFY2(cached == plain, "the cells differ from the style's; see cell_text_*.png");
        // Drawn again from what it kept.
        QCOMPARE(t.drawn_with(t.cached), plain);
    }

    void selected_texts_read_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("focused");
        // The selection's text colour the desktop gives, if any: a dark desktop's light grey,
        // a light one's black.
        QTest::addColumn<QColor>("desktop");
        // Five colours with four settings each make twenty rows. An invalid QColor in the last
        // column leaves the palette as it is.
        const QList<std::pair<const char *, QColor>> colours{{"green", theme::green},
                                                             {"yellow", theme::yellow},
                                                             {"red", theme::red},
                                                             {"grey", theme::timeout_grey},
                                                             {"text", theme::text}};
        for (const auto &[name, colour] : colours) {
            QTest::addRow("%s", name) << colour << true << QColor();
            QTest::addRow("%s, window inactive", name) << colour << false << QColor();
            QTest::addRow("%s, a desktop's light grey", name) << colour << true << theme::text;
            QTest::addRow("%s, a desktop's black", name) << colour << false << QColor(Qt::black);
        }
    }

    void selected_texts_read() {
        QFETCH(QColor, colour);
        QFETCH(bool, focused);
        QFETCH(QColor, desktop);
        Table t;
        if (desktop.isValid()) {
            QPalette palette = t.table.palette();
            // Without a colour group, setColor sets the role for active, inactive and disabled
            // alike, so the colour holds in both window states.
            palette.setColor(QPalette::HighlightedText, desktop);
            t.table.setPalette(palette);
        }
        t.table.setStyleSheet(dark_style_sheet());
        t.table.setItemDelegate(t.cached);
        // This overwrites the green and grey from the constructor. No item is null, since the
        // constructor fills all sixteen cells, even the one with an empty text.
        for (int row = 0; row < t.table.rowCount(); ++row) {
            for (int column = 0; column < t.table.columnCount(); ++column)
                t.table.item(row, column)->setForeground(colour);
        }
        if (focused) {
            t.table.activateWindow();
            t.table.setFocus();
            QVERIFY(QTest::qWaitForWindowActive(&t.table));
        }
        for (int row = 0; row < t.table.rowCount(); ++row) {
            t.table.selectRow(row);
            const PaintedRow painted = painted_row(t.table, row);
            // The selection is painted in the same red as one of the cell colours under test, so
            // in the "red" rows a text that kept its own colour would vanish.
            QCOMPARE(painted.background, theme::red);
            const QString unreadable = painted.unreadable();
            QVERIFY2(unreadable.isEmpty(),
                     qPrintable(QStringLiteral("row %1, ").arg(row + 1) + unreadable));
            // The last row has one empty cell and so gives three texts; the others give four.
            // Without this check, a row that painted no text at all would pass as readable.
            QVERIFY2(painted.texts.size() >= 3, qPrintable(QString::number(painted.texts.size())));
        }
    }

    void keeps_a_bounded_number_of_texts() {
        Table t;
        t.table.setItemDelegate(t.cached);
        t.table.viewport()->grab();
        const int first = t.cached->kept_texts();
        QVERIFY(first > 0);
        t.table.viewport()->grab();
        QCOMPARE(t.cached->kept_texts(), first); // the same texts again: nothing new kept
        // Many rows scrolled past keep no more than a bounded number.
        t.table.setRowCount(3000);
        for (int row = 0; row < 3000; ++row)
            t.table.setItem(row, 1, new QTableWidgetItem(QStringLiteral("10.0.%1.%2")
                                                              .arg(row / 250)
                                                              .arg(row % 250)));
        // Steps of five make 600 stops, each with a new text in view. That is more than the 512
        // allowed, so a store that dropped nothing would fail.
        for (int row = 0; row < 3000; row += 5) {
            t.table.scrollToItem(t.table.item(row, 1));
            t.table.viewport()->grab();
        }
        QVERIFY2(t.cached->kept_texts() <= 512, qPrintable(QString::number(t.cached->kept_texts())));
    }
};

// Widgets need a full QApplication, which this main creates, and with it a platform to draw on.
QTEST_MAIN(TestCellText)
#include "test_cell_text.moc"
