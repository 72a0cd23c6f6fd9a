// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QSplitter>

// The splitter of the table, the chart over rounds and the raw output pane, top to bottom.
// The chart comes and goes between the other two, taking its room from both and giving it back,
// so that the handle between the table and the pane stays where the user left it. When the
// splitter shrinks, the chart yields first; its handle can collapse it.
class ResultsSplitter : public QSplitter {
    Q_OBJECT

public:
    explicit ResultsSplitter(QWidget *parent = nullptr);

    // The chart between the table and the pane, shown at `height` (-1: a share of the room),
    // or hidden.
    void show_chart(QWidget *chart, int height);
    void hide_chart();
    bool showing_chart() const { return chart && !chart->isHidden(); }

    // What the user left, as it is kept between starts: the table's and the pane's heights as
    // they are without the chart, and the chart's height when it shows (-1: never shown).
    QList<int> table_and_pane() const;
    int chart_height() const;
    void restore(const QList<int> &table_and_pane, int chart_height);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Of the chart's height, what it takes from the table; the rest it takes from the pane.
    static int from_table(int chart_height) { return chart_height * 3 / 4; }
    static int least_height(const QWidget *widget);
    // The chart's handle, above it.
    int handle_height() const;

    QPointer<QWidget> chart;
    int kept_chart = -1; // the chart's height while it is hidden
};
