// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/chart/history_chart.h"

#include "window/theme/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(0x1a, 0x1a, 0x1a);
const QColor kGrid(0x3a, 0x3a, 0x3a);
const QColor kLine(0x66, 0xaa, 0xee);
// A route change's line: apart from the rounds' blue and the losses' red.
const QColor kChange(0xe0, 0x9a, 0x3c);
// How near a change's line the pointer shows the change rather than a round.
constexpr int kChangeReach = 4;
constexpr int kLossMark = 6; // the red mark's height, above the time axis
constexpr int kPointRadius = 2;

} // namespace

HistoryChart::HistoryChart(const RoundHistory &rounds, QWidget *parent)
    : QWidget(parent), history(rounds) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Latency History"));
    // Tab reaches it between the table and the pane.
    setFocusPolicy(Qt::StrongFocus);
}

QSize HistoryChart::sizeHint() const {
    return {600, 12 * fontMetrics().height()};
}

QSize HistoryChart::minimumSizeHint() const {
    // The title, the clock times and a plot two lines high: a small window keeps a plot.
    const QMargins around = plot_margins();
    return {200, around.top() + 2 * fontMetrics().height() + around.bottom()};
}

void HistoryChart::show_hop(int hop, const QString &address, const QString &hostname) {
    if (hop != data.hop) {
        data = HopChart{}; // drawn anew for the new hop
        data.hop = hop;
    }
    data.title = hop > 0 ? hop_chart_title(hop, address, hostname) : QString();
    describe();
    refresh();
}

void HistoryChart::describe() {
    // A screen reader reads the line the chart draws at its top.
    setAccessibleDescription(data.hop > 0 ? data.title : waiting);
}

void HistoryChart::set_waiting_text(const QString &text) {
    if (text == waiting)
        return;
    waiting = text;
    if (data.hop == 0) {
        describe();
        update();
    }
}

void HistoryChart::refresh() {
    if (!isVisible()) {
        stale = true; // nobody sees it: built when it shows
        return;
    }
    stale = false;
    if (data.hop > 0)
        update_hop_chart(data, history);
    update();
}

void HistoryChart::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (stale)
        refresh();
}

QMargins HistoryChart::plot_margins() const {
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const int left = metrics.horizontalAdvance(QStringLiteral("00000")) + 12;
    // A title line above (and half a line more, for the top mark's label), the clock times
    // below.
    return {left, line * 3 / 2 + 8, 16, line + 8};
}

QRect HistoryChart::plot_area() const {
    return rect().marginsRemoved(plot_margins());
}

double HistoryChart::x_of(const QRect &area, qint64 time_ms) const {
    const qint64 span = data.last_ms - data.first_ms;
    if (span <= 0)
        return area.left() + area.width() / 2.0;
    return area.left() + double(time_ms - data.first_ms) / double(span) * area.width();
}

double HistoryChart::y_of(const QRect &area, double rtt_ms) const {
    const double share = data.top_ms > 0 ? std::clamp(rtt_ms / data.top_ms, 0.0, 1.0) : 0;
    return area.bottom() + 1 - share * area.height();
}

void HistoryChart::set_route_changes(const QList<RouteChange> &changes) {
    // The tracker's own list, shared: nothing is copied. While the two share their data the
    // changes are the same, and nothing needs painting.
    if (changes.constData() == route_changes.constData() && changes.size() == route_changes.size())
        return;
    route_changes = changes;
    update();
}

QList<HistoryChart::MarkAt> HistoryChart::mark_positions() const {
    QList<MarkAt> at;
    if (data.points.isEmpty())
        return at;
    const QRect area = plot_area();
    // A change is at its round: the time the round began, as its point is.
    for (qsizetype i = 0; i < route_changes.size(); ++i) {
        const qint64 time = route_changes[i].time.toMSecsSinceEpoch();
        if (time >= data.first_ms && time <= data.last_ms)
            at.append({i, static_cast<int>(std::lround(x_of(area, time)))});
    }
    return at;
}

QList<HistoryChart::ChangeMark> HistoryChart::change_marks() const {
    QList<ChangeMark> marks;
    for (const MarkAt &at : mark_positions()) {
        const RouteChange &change = route_changes[at.change];
        marks.append({change.round, at.x, change.text()});
    }
    return marks;
}

QString HistoryChart::tooltip_at(const QPoint &pos) const {
    if (data.points.isEmpty() || !plot_area().adjusted(-8, -8, 8, 8).contains(pos))
        return {};
    // Near a change's line: the change (more than one, where their lines meet).
    QStringList changes;
    for (const MarkAt &at : mark_positions()) {
        if (std::abs(at.x - pos.x()) <= kChangeReach)
            changes << route_changes[at.change].text();
    }
    if (!changes.isEmpty())
        return changes.join(QLatin1Char('\n'));
    // The time under the pointer, then the round that began nearest it.
    const QRect area = plot_area();
    const qint64 span = data.last_ms - data.first_ms;
    const double share = area.width() > 0 ? double(pos.x() - area.left()) / area.width() : 0;
    const qint64 time = data.first_ms + static_cast<qint64>(std::llround(share * double(span)));
    const ChartPoint *point = data.nearest(time);
    return point ? HopChart::point_text(*point) : QString();
}

bool HistoryChart::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = tooltip_at(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void HistoryChart::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (hasFocus()) {
        painter.setPen(theme::red);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QFontMetrics metrics = fontMetrics();
    const QRect area = plot_area();

    painter.setPen(theme::text);
    const QRect title_box(area.left(), 4, area.width(), metrics.height());
    const QString &title = data.hop > 0 ? data.title : waiting;
    painter.drawText(title_box, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(title, Qt::ElideRight, title_box.width()));
    if (data.hop == 0 || area.width() < 10 || area.height() < 10)
        return;

    // The RTT axis: its marks and grid lines, "ms" at the top.
    // Marks a line and a half of text apart at the least, so that their labels never touch.
    const int marks = std::max(1, area.height() * 2 / (3 * metrics.height()));
    for (const ChartTick &tick : rtt_ticks(data.top_ms, marks)) {
        const int y = static_cast<int>(std::lround(y_of(area, tick.at)));
        painter.setPen(kGrid);
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(theme::timeout_grey);
        painter.drawText(QRect(0, y - metrics.height() / 2, area.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }
    // The unit on the title's line, above the marks' labels.
    painter.drawText(QRect(0, title_box.top(), area.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("ms"));

    // The time axis: as many clock times as fit side by side.
    const int label_width = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 16;
    const QList<ChartTick> times =
        time_ticks(data.first_ms, data.last_ms, std::max(1, area.width() / label_width));
    painter.setPen(theme::timeout_grey);
    for (const ChartTick &tick : times) {
        const int x = static_cast<int>(std::lround(x_of(area, static_cast<qint64>(tick.at))));
        painter.drawLine(x, area.bottom() + 1, x, area.bottom() + 4);
        // Centred on its mark, but inside the chart at either end.
        const int left = std::clamp(x - label_width / 2, 0, width() - label_width);
        painter.drawText(QRect(left, area.bottom() + 5, label_width, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, tick.label);
    }
    painter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);

    // The route changes: a dashed line at each one's round, behind the rounds' line, with a
    // notch at its top.
    painter.setPen(QPen(kChange, 1, Qt::DashLine));
    for (const MarkAt &at : mark_positions()) {
        painter.drawLine(at.x, area.top(), at.x, area.bottom());
        painter.fillRect(QRect(at.x - 2, area.top(), 5, 3), kChange);
    }

    // The rounds: answered ones joined, a lost one breaking the line with a red mark on the
    // time axis. Rounds that fall on one pixel column are drawn as their lowest and highest
    // there, so that hours of rounds cost a path as wide as the chart, and a spike still shows.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath line;
    QList<QPointF> dots;
    const bool show_dots = data.points.size() * 4 <= area.width();
    bool joined = false;
    int column = -1;
    double low = 0;
    double high = 0;
    const auto close_column = [&] {
        if (column < 0)
            return;
        line.lineTo(column, low);
        if (high != low)
            line.lineTo(column, high);
        column = -1;
    };
    for (const ChartPoint &point : data.points) {
        const double x = x_of(area, point.time_ms);
        if (point.lost) {
            close_column();
            joined = false;
            painter.fillRect(QRectF(x - 1, area.bottom() + 1 - kLossMark, 2, kLossMark),
                             theme::red);
            continue;
        }
        const double y = y_of(area, point.rtt_ms);
        if (show_dots)
            dots.append({x, y});
        if (!joined) {
            line.moveTo(x, y);
            joined = true;
            continue;
        }
        const int here = static_cast<int>(x);
        if (here != column) {
            close_column();
            column = here;
            low = high = y;
        } else {
            low = std::max(low, y); // lower on screen: a larger y
            high = std::min(high, y);
        }
    }
    close_column();
    painter.setPen(QPen(kLine, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    painter.setBrush(kLine);
    painter.setPen(Qt::NoPen);
    for (const QPointF &dot : dots)
        painter.drawEllipse(dot, kPointRadius, kPointRadius);
}
