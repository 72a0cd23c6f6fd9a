// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/pane/raw_pane.h"

#include "window/pane/console_layout.h"
#include "window/widgets/opaque_viewport.h"
#include "window/widgets/release_memory.h"

#include <QFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

// How often a burst of output is shown: about a display's frame, and the rows of a frame that
// go in at once before the rest wait for its end.
constexpr qint64 kFrameMs = 16;
constexpr int kRowsAtOnce = 8;

} // namespace

RawPane::RawPane(QWidget *parent) : QTextEdit(parent) {
    setReadOnly(true);
    setFont(QFont(QStringLiteral("Courier"), 10));
    // Nothing typed here can be undone; an undo history of every insertion only costs memory.
    setUndoRedoEnabled(false);
    frame_timer = new QTimer(this);
    frame_timer->setSingleShot(true);
    frame_timer->setTimerType(Qt::PreciseTimer);
    connect(frame_timer, &QTimer::timeout, this, &RawPane::flush);
    // Output is shaped as it is shown, not as it arrives: a flood of lines costs no layout.
    document()->setDocumentLayout(new ConsoleLayout(document()));
    // Each line scrolls the pane; scrolled as pixels, only the new line is painted.
    paint_own_background(this);
    watch_scrolling();
}

void RawPane::append_output(const QString &text) {
    if (provisional_length > 0) {
        replace_provisional(text);
        provisional_length = 0;
        return;
    }
    pending_output += text;
    schedule_flush();
}

void RawPane::show_partial(const QString &text) {
    flush();
    replace_provisional(text);
    provisional_length = static_cast<int>(text.size());
}

void RawPane::append_paragraph(const QString &text) {
    flush(); // what came before stays before
    insert_at_end(text, !document()->isEmpty());
}

void RawPane::clear_output() {
    pending_output.clear();
    provisional_length = 0;
    clear();
}

bool RawPane::admit_row() {
    // Rows that come a few a frame go in the moment they arrive. Faster, the rest of a frame's
    // rows wait for its end and go in together: each showing scrolls and repaints the table,
    // which costs more than the rows themselves.
    if (!frame.isValid() || frame.elapsed() >= kFrameMs) {
        frame.start();
        rows_in_frame = 0;
    }
    if (++rows_in_frame <= kRowsAtOnce && !frame_timer->isActive()) {
        schedule_flush(); // the line's text follows on this pass
        return true;
    }
    if (!frame_timer->isActive())
        frame_timer->start(static_cast<int>(std::max<qint64>(0, kFrameMs - frame.elapsed())));
    return false;
}

void RawPane::schedule_flush() {
    // A posted call, not a zero timer: it runs on the very next pass of the event loop, after
    // the signals already queued, where an idle loop may leave a zero timer until it wakes.
    if (!flush_posted) {
        flush_posted = true;
        QMetaObject::invokeMethod(this, "end_pass", Qt::QueuedConnection);
    }
}

void RawPane::end_pass() {
    flush_posted = false;
    if (!frame_timer->isActive()) // else the frame's end shows the text with its rows
        flush();
}

void RawPane::flush() {
    frame_timer->stop();
    emit flushing();
    if (pending_output.isEmpty())
        return;
    insert_at_end(pending_output, false);
    pending_output.clear();
}

void RawPane::replace_provisional(const QString &text) {
    // The partial line is the pane's last text; its complete form takes its place.
    QTextCursor cursor(document());
    cursor.beginEditBlock(); // before the cursor moves: see insert_at_end
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, provisional_length);
    cursor.insertText(text);
    cursor.endEditBlock();
    trim();
    follow();
}

void RawPane::insert_at_end(const QString &text, bool new_block) {
    // Always at the end, as plain text: the user may have clicked into the pane or selected
    // text in it, and inserting there would scramble the output or overwrite the selection.
    QTextCursor cursor(document());
    // One edit: the pane's layout and scroll bars hear of a burst once, not once per line.
    // Begun before the cursor moves: a cursor moved outside an edit lays out the line it lands
    // on to know its x, and that layout stays with the line for as long as the pane keeps it.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (new_block)
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    trim();
    follow();
}

void RawPane::trim() {
    // The oldest lines go a tenth of the limit at a time: each removal at the top lays the
    // whole pane out again, which per inserted line (as a maximum block count does it) made a
    // full pane cost 30 ms a round. The last line, which may be a partial one, always stays.
    QTextDocument *doc = document();
    if (line_limit <= 0 || doc->blockCount() <= line_limit)
        return;
    // Selected by position: moving a cursor block by block lays every block it passes out.
    QTextCursor cursor(doc);
    const int first_kept = doc->blockCount() - line_limit * 9 / 10;
    cursor.beginEditBlock();
    cursor.setPosition(doc->findBlockByNumber(first_kept).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // An all-day series trims again and again: what the old lines held goes back to the system.
    release_free_memory();
}

void RawPane::follow() {
    // The view follows the output only while the user leaves it at the end: one who has
    // scrolled up to read keeps the place.
    if (following) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void RawPane::watch_scrolling() {
    // Whether the view is at the end is the user's doing, not the layout's: the document is
    // laid out in steps after a large insertion, and its height grows after the text went in.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { following = value >= bar->maximum(); });
}
