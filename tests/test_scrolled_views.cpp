// SPDX-License-Identifier: GPL-3.0-or-later
// The hop table and the output pane follow new rows and lines down by moving the pixels they
// show and painting only what is new. What the window shows must stay what a full repaint
// draws, and a new row must not repaint the whole view.
#include "window/pane/console_layout.h"
#include "window/table/hop_table.h"
#include "window/theme/theme.h"
#include "window/widgets/opaque_viewport.h"

#include <QBackingStore>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// What the window shows of `view` (its part of the window's backing store, which a scroll
// moves) against the view painted afresh: empty when they agree, else where both images went.
QString difference(QWidget *view) {
    QWidget *window = view->window();
    const auto *store = dynamic_cast<const QImage *>(window->backingStore()->paintDevice());
    if (!store)
        return {}; // not a raster backing store: nothing to compare here
    const QRect area(view->mapTo(window, QPoint(0, 0)), view->size());
    const QImage shown = store->copy(area).convertToFormat(QImage::Format_RGB32);
    const QImage painted = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown == painted)
        return {};
    const QString saved = QDir::temp().filePath(QStringLiteral("scrolled_view_%1.png"));
    shown.save(saved.arg(QStringLiteral("shown")));
    painted.save(saved.arg(QStringLiteral("painted")));
    return QStringLiteral("differs, see ") + saved.arg(QStringLiteral("*"));
}

// `view` alone in `window`, in the dark theme or not, shown and exposed.
bool show_alone(QWidget &window, QWidget *view, bool dark, QSize size) {
    (new QVBoxLayout(&window))->addWidget(view);
    if (dark)
        window.setStyleSheet(dark_style_sheet());
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// The union of the view's paint events' areas, in pixels.
struct PaintedArea : QObject {
    qint64 pixels = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                pixels += static_cast<qint64>(r.width()) * r.height();
        }
        return false;
    }
};

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestScrolledViews : public QObject {
    Q_OBJECT

private slots:
    void table_follows_its_rows_data() {
        QTest::addColumn<bool>("per_pixel");
        QTest::addColumn<bool>("dark");
        QTest::newRow("per item") << false << false;
        QTest::newRow("per pixel") << true << false;
        QTest::newRow("per item, dark") << false << true;
    }

    void table_follows_its_rows() {
        QFETCH(bool, per_pixel);
        QFETCH(bool, dark);
        QWidget window;
        auto *table = new HopTable(0, 3);
        table->verticalHeader()->setVisible(false);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->setAlternatingRowColors(true);
        if (per_pixel)
            table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        QVERIFY(show_alone(window, table, dark, QSize(400, 300)));
        PaintedArea painted;
        table->viewport()->installEventFilter(&painted);
        qint64 last_row_pixels = 0;
        for (int row = 0; row < 40; ++row) {
            painted.pixels = 0;
            table->setRowCount(row + 1);
            for (int column = 0; column < 3; ++column)
                table->setItem(
                    row, column,
                    new QTableWidgetItem(QStringLiteral("row %1 cell %2").arg(row).arg(column)));
            table->scrollToBottom();
            settle();
            last_row_pixels = painted.pixels; // before the comparison paints it all
            const QString differs = difference(table->viewport());
            QVERIFY2(differs.isEmpty(),
                     qPrintable(QStringLiteral("row %1: %2").arg(row).arg(differs)));
        }
        // The view is full and scrolls: a row costs about a row's paint, not the view's.
        const QWidget *view = table->viewport();
        QVERIFY2(last_row_pixels <= 3 * table->rowHeight(0) * view->width(),
                 qPrintable(QString::number(last_row_pixels)));
        // Anything else still repaints what it changes.
        table->removeRow(5);
        settle();
        QVERIFY2(difference(table->viewport()).isEmpty(), "after the change above");
        table->insertRow(2);
        table->setItem(2, 0, new QTableWidgetItem(QStringLiteral("between")));
        settle();
        QVERIFY2(difference(table->viewport()).isEmpty(), "after the change above");
        table->verticalScrollBar()->setValue(0);
        settle();
        QVERIFY2(difference(table->viewport()).isEmpty(), "after the change above");
    }

    void scroll_bars_paint_all_they_cover_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("plain") << false;
        QTest::newRow("dark") << true;
    }

    void scroll_bars_paint_all_they_cover() {
        // Marked opaque, a scroll bar is painted over whatever the window held there before:
        // it must cover every pixel of its own, over any background.
        QFETCH(bool, dark);
        QWidget window;
        auto *table = new HopTable(200, 2);
        QVERIFY(show_alone(window, table, dark, QSize(300, 300)));
        QScrollBar *bar = table->verticalScrollBar();
        if (!bar->testAttribute(Qt::WA_OpaquePaintEvent))
            QSKIP("this style lets its scroll bars show what is behind them");
        bar->setValue(50);
        QImage over[2];
        for (int i = 0; i < 2; ++i) {
            QPixmap canvas(bar->size());
            canvas.fill(i == 0 ? Qt::red : Qt::blue);
            bar->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
            over[i] = canvas.toImage();
        }
        QVERIFY(over[0] == over[1]);
    }

    void pane_follows_its_lines() {
        QWidget window;
        auto *pane = new QTextEdit;
        pane->setReadOnly(true);
        pane->setUndoRedoEnabled(false);
        pane->document()->setDocumentLayout(new ConsoleLayout(pane->document()));
        paint_own_background(pane);
        QVERIFY(show_alone(window, pane, true, QSize(400, 200)));
        PaintedArea painted;
        pane->viewport()->installEventFilter(&painted);
        QScrollBar *bar = pane->verticalScrollBar();
        qint64 last_line_pixels = 0;
        for (int line = 0; line < 40; ++line) {
            painted.pixels = 0;
            QTextCursor cursor(pane->document());
            cursor.beginEditBlock();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("%1  10.0.0.%1  1.0 ms\n").arg(line));
            cursor.endEditBlock();
            bar->setValue(bar->maximum());
            settle();
            last_line_pixels = painted.pixels;
            const QString differs = difference(pane->viewport());
            QVERIFY2(differs.isEmpty(),
                     qPrintable(QStringLiteral("line %1: %2").arg(line).arg(differs)));
        }
        // The pane is full and scrolls: a line costs a few lines' paint, not the pane's.
        const QWidget *view = pane->viewport();
        QVERIFY2(last_line_pixels < view->width() * view->height() / 2,
                 qPrintable(QString::number(last_line_pixels)));
    }
};

QTEST_MAIN(TestScrolledViews)
#include "test_scrolled_views.moc"
