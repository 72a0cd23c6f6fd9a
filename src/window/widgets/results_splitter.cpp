// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/widgets/results_splitter.h"

#include <QResizeEvent>

#include <algorithm>
#include <numeric>

namespace {
// The chart's first height: three tenths of the room.
constexpr int kChartShare = 30;
} // namespace

ResultsSplitter::ResultsSplitter(QWidget *parent) : QSplitter(Qt::Vertical, parent) {}

int ResultsSplitter::least_height(const QWidget *widget) {
    return std::max(widget->minimumHeight(), widget->minimumSizeHint().height());
}

void ResultsSplitter::show_chart(QWidget *shown, int height) {
    if (chart == shown && showing_chart())
        return;
    const QList<int> sizes = table_and_pane();
    if (chart != shown) {
        chart = shown;
        insertWidget(1, shown);
        setStretchFactor(1, 2);
        // Only the chart gives way to the handle entirely; the table and the pane keep their
        // least heights.
        setCollapsible(0, false);
        setCollapsible(1, true);
        setCollapsible(2, false);
    }
    if (height < 0)
        height =
            kept_chart >= 0 ? kept_chart : (sizes.value(0) + sizes.value(1)) * kChartShare / 100;
    shown->show();
    // Its room holds its handle too.
    const int room = height + handle_height();
    const int table = from_table(room);
    setSizes({sizes.value(0) - table, height, sizes.value(1) - (room - table)});
}

void ResultsSplitter::hide_chart() {
    if (!showing_chart())
        return;
    const QList<int> sizes = table_and_pane();
    kept_chart = chart_height();
    chart->hide();
    setSizes({sizes.value(0), 0, sizes.value(1)});
}

QList<int> ResultsSplitter::table_and_pane() const {
    const QList<int> now = sizes();
    if (!chart)
        return {now.value(0), now.value(1)};
    const int room = showing_chart() ? now.value(1) + handle_height() : 0;
    const int table = from_table(room);
    return {now.value(0) + table, now.value(2) + room - table};
}

int ResultsSplitter::handle_height() const {
    return chart ? handle(indexOf(chart))->sizeHint().height() : 0;
}

int ResultsSplitter::chart_height() const {
    return showing_chart() ? sizes().value(1) : kept_chart;
}

void ResultsSplitter::restore(const QList<int> &table_and_pane, int chart_height) {
    kept_chart = chart_height;
    if (!chart) {
        setSizes(table_and_pane);
        return;
    }
    const bool shown = showing_chart();
    chart->hide();
    setSizes({table_and_pane.value(0), 0, table_and_pane.value(1)});
    if (shown)
        show_chart(chart, chart_height);
}

void ResultsSplitter::resizeEvent(QResizeEvent *event) {
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    const int had = std::accumulate(before.begin(), before.end(), 0);
    const QList<int> after = sizes();
    const int has = std::accumulate(after.begin(), after.end(), 0);
    if (!showing_chart() || had <= 0 || has >= had)
        return;
    // Less room: the chart gives first, down to its least height (or none, collapsed), then
    // the table and the pane, each from what it has above its least.
    QList<int> sizes = before;
    int short_by = had - has;
    const int chart_gives = std::clamp(sizes[1] - least_height(chart), 0, short_by);
    sizes[1] -= chart_gives;
    short_by -= chart_gives;
    int spare = 0;
    for (int i : {0, 2})
        spare += std::max(0, sizes[i] - least_height(widget(i)));
    for (int i : {0, 2}) {
        const int own = std::max(0, sizes[i] - least_height(widget(i)));
        const int gives = spare > 0 ? std::min(own, short_by * own / spare) : 0;
        sizes[i] -= gives;
    }
    // What rounding left goes from the table.
    sizes[0] -= std::accumulate(sizes.begin(), sizes.end(), 0) - has;
    setSizes(sizes);
}
