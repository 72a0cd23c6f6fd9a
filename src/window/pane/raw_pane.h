// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextEdit>

class QTimer;

// The raw output pane: the tool's output exactly as it came, paced so that a burst costs one
// insertion and one scroll rather than one per line.
//
// Output that arrives in a burst reaches the pane once per pass of the event loop, and once a
// frame while rows come fast, as one insertion; the text and its order stay as received. A line
// the tool has begun and paused in is shown as it stands and completed in place later. Over
// a line limit the oldest lines go; the view follows the end unless the user scrolled away.
//
// The hop rows and the progress shown with the output are paced here too: flushing() comes
// before each showing of the text, for whatever waits with it to go in first.
class RawPane : public QTextEdit {
    Q_OBJECT

public:
    explicit RawPane(QWidget *parent = nullptr);

    // The tool's output, shown at the end of this pass (or with the frame's rows).
    void append_output(const QString &text);
    // A line the tool has begun and paused in: shown now, replaced by the next output.
    void show_partial(const QString &text);
    // A paragraph of the program's own, after everything that came before it.
    void append_paragraph(const QString &text);
    // A new trace: no partial line of the last one stands to be replaced.
    void forget_partial() { provisional_length = 0; }
    // The lines the pane keeps at most; 0: all of them.
    void set_line_limit(int lines) { line_limit = lines; }
    // Clear: everything shown and waiting goes.
    void clear_output();

    // A row has arrived: true when it may go in at once (its text follows on this pass); false
    // when it waits for the frame's end, where flushing() takes it in.
    bool admit_row();
    // Shows what waits at the end of this pass, unless a frame's end is due to show it.
    void schedule_flush();
    // Shows what waits, now.
    void flush();

signals:
    void flushing();

private:
    Q_SLOT void end_pass();
    void insert_at_end(const QString &text, bool new_block);
    void replace_provisional(const QString &text);
    void trim();
    void follow();
    void watch_scrolling();

    QString pending_output;
    // The length of the partial line at the pane's end that its complete text will replace.
    int provisional_length = 0;
    bool flush_posted = false;
    // A burst is shown once a frame: the frame under way, the rows that arrived in it, and the
    // timer for its end (running while rows wait).
    QElapsedTimer frame;
    int rows_in_frame = 0;
    QTimer *frame_timer = nullptr;
    bool following = true; // the view stays at the end as output arrives
    int line_limit = 0;
};
