// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's layout: lines are shaped only when shown, yet the pane scrolls, selects and copies
// as any text view does.
#include "window/pane/console_layout.h"
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

namespace {

// A QTextEdit is given a ConsoleLayout and filled with numbered lines, then scrolled, clicked or
// given a new font, and what the layout reports is compared with what the widget shows or selects.
// Each test builds its own Pane, whose constructor ends with one paint, so shapes for the first
// page are there before the first check. Two counts tell how much was shaped: the shapes the
// layout keeps itself, and the blocks whose own QTextLayout holds lines. Mouse tests take points
// from middle_of(), which are in document coordinates, and need them moved by the scroll offset
// first.
struct Pane {
    QTextEdit edit;
    // Handed to the document, which deletes its layout when another is set; Pane must not delete
    // it.
    ConsoleLayout *layout;

    explicit Pane(int lines) {
        edit.setReadOnly(true);
        edit.setUndoRedoEnabled(false);
        edit.setFont(QFont(QStringLiteral("Courier"), 10));
        layout = new ConsoleLayout(edit.document());
        // Set while the document is still empty, so that this layout is told of each insertion
        // below.
        edit.document()->setDocumentLayout(layout);
        edit.resize(400, 200);
        QTextCursor cursor(edit.document());
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                cursor.insertBlock();
            cursor.insertText(QStringLiteral("%1  10.0.%1.1 (10.0.%1.1)  1.000 ms").arg(i));
        }
        edit.show();
        edit.grab(); // one paint
    }

    int shaped_lines() const { return layout->kept_shapes(); }

    // The blocks' own layouts, which the document frees only with the block.
    int blocks_laid_out() const {
        // Asking a block for its layout creates an empty one, so the lines in it are counted, not
        // its existence.
        int laid_out = 0;
        for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
            laid_out += b.layout()->lineCount() > 0 ? 1 : 0;
        return laid_out;
    }

    QPointF middle_of(int block_number, int column) const {
        const QTextBlock block = edit.document()->findBlockByNumber(block_number);
        const QRectF rect = layout->blockBoundingRect(block);
        // One pixel right of the column's left edge, so the nearest cursor position is that column
        // and not the one before.
        return {rect.left() + block.layout()->lineAt(0).cursorToX(column) + 1,
                rect.top() + rect.height() / 2};
    }
};

} // namespace

class TestConsoleLayout : public QObject {
    Q_OBJECT

private slots:
    void only_shown_lines_are_shaped() {
        Pane pane(20000);
        // With a viewport of 200 and lines of 16, say, 12.5 becomes 12, plus 1 for the cut line:
        // 13. The check allows one more, as a line can be cut at both top and bottom.
        const int visible = static_cast<int>(pane.edit.viewport()->height() /
                                             pane.layout->line_height()) + 1;
        // Without this, a pane that shaped nothing would pass the upper bound.
        QVERIFY(pane.shaped_lines() > 0);
        QVERIFY2(pane.shaped_lines() <= visible + 1,
                 qPrintable(QString::number(pane.shaped_lines())));
        QVERIFY2(pane.blocks_laid_out() <= 2, qPrintable(QString::number(pane.blocks_laid_out())));
        // Every line still has its place: the pane is as tall as all of them.
        const QSizeF size = pane.layout->documentSize();
        QCOMPARE(size.height(), 20000 * pane.layout->line_height() +
                                    2 * pane.edit.document()->documentMargin());
        QCOMPARE(pane.edit.verticalScrollBar()->maximum(),
                 qRound(size.height()) - pane.edit.viewport()->height());
    }

    void scrolling_through_keeps_few_shapes() {
        Pane pane(5000);
        QScrollBar *bar = pane.edit.verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            // setValue() only asks for a repaint. Painting here makes each page really shown, so
            // its lines are shaped before the next step.
            pane.edit.grab();
        }
        // The lines that left the view gave their shapes back.
        QVERIFY2(pane.shaped_lines() < 1000, qPrintable(QString::number(pane.shaped_lines())));
        QVERIFY2(pane.blocks_laid_out() <= 2, qPrintable(QString::number(pane.blocks_laid_out())));
    }

    void hit_test_finds_line_and_column_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("column");
        QTest::newRow("first line") << 0 << 0;
        QTest::newRow("inside a line") << 123 << 5;
        QTest::newRow("last line") << 299 << 10;
    }
    void hit_test_finds_line_and_column() {
        QFETCH(int, block);
        QFETCH(int, column);
        Pane pane(300);
        const QTextBlock b = pane.edit.document()->findBlockByNumber(block);
        QCOMPARE(pane.layout->hitTest(pane.middle_of(block, column), Qt::FuzzyHit),
                 b.position() + column);
        // Below the last line a click lands on it; an exact hit there is none.
        const QPointF below(pane.middle_of(299, 0).x(), pane.layout->documentSize().height() + 50);
        QCOMPARE(pane.layout->hitTest(below, Qt::ExactHit), -1);
        // hitTest() gives a position in the document, so it is turned back into a block; the
        // column is left open.
        QCOMPARE(pane.edit.document()->findBlock(pane.layout->hitTest(below, Qt::FuzzyHit))
                     .blockNumber(),
                 299);
    }

    void mouse_selection_copies_the_lines_under_it() {
        Pane pane(50);
        QScrollBar *bar = pane.edit.verticalScrollBar();
        bar->setValue(bar->maximum());
        pane.edit.grab();
        const int last = 49;
        // Read after the scroll to the end, as these values turn document points into viewport
        // points.
        const QPoint offset(pane.edit.horizontalScrollBar()->value(), bar->value());
        const QPoint from = pane.middle_of(last - 1, 0).toPoint() - offset;
        const QPoint to = pane.middle_of(last, 2).toPoint() - offset;
        QWidget *view = pane.edit.viewport();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        // selectedText() parts blocks with U+2029, not a line feed. The drag ends at column 2 of
        // the last line, just after "49".
        QCOMPARE(pane.edit.textCursor().selectedText(),
                 QStringLiteral("48  10.0.48.1 (10.0.48.1)  1.000 ms") + QChar::ParagraphSeparator +
                     QStringLiteral("49"));
    }

    void double_click_selects_the_word() {
        Pane pane(50);
        pane.edit.verticalScrollBar()->setValue(0);
        pane.edit.grab();
        // Scrolled to the top, document and viewport heights agree, so no offset is taken off.
        // Column 1 is just after the "7", and still touches that word.
        const QPoint at = pane.middle_of(7, 1).toPoint();
        QTest::mouseDClick(pane.edit.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(pane.edit.textCursor().selectedText(), QStringLiteral("7"));
        QCOMPARE(pane.edit.textCursor().block().blockNumber(), 7);
    }

    void a_long_line_widens_the_pane() {
        Pane pane(10);
        QTextCursor cursor(pane.edit.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(QString(500, QLatin1Char('x')));
        // Shown, the line is measured, and the pane can scroll sideways to its end.
        pane.edit.verticalScrollBar()->setValue(pane.edit.verticalScrollBar()->maximum());
        pane.edit.grab();
        // Polled, since the scroll bar's range may follow the measured width only in a later
        // event.
        QTRY_VERIFY(pane.edit.horizontalScrollBar()->maximum() > 0);
        QVERIFY(pane.layout->documentSize().width() > pane.edit.viewport()->width());
    }

    void new_font_shapes_again() {
        Pane pane(100);
        // Taken before the font changes; the height check below then fails if lines keep their old
        // height.
        const qreal before = pane.layout->line_height();
        pane.edit.setFont(QFont(QStringLiteral("Courier"), 30));
        pane.edit.grab();
        QVERIFY(pane.layout->line_height() > before);
        QCOMPARE(pane.layout->documentSize().height(),
                 100 * pane.layout->line_height() + 2 * pane.edit.document()->documentMargin());
    }
};

QTEST_MAIN(TestConsoleLayout)
#include "test_console_layout.moc"
