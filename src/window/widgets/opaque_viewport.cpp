// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/widgets/opaque_viewport.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

namespace {

// Runs before the scroll area's own handling of the viewport's paint event: filters
// installed later are asked first.
class BackgroundPainter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            auto *view = static_cast<QWidget *>(watched);
            QPainter painter(view);
            // The palette's background, then whatever the style sheet draws over it.
            painter.fillRect(static_cast<QPaintEvent *>(event)->rect(),
                             view->palette().brush(view->backgroundRole()));
            if (view->testAttribute(Qt::WA_StyledBackground)) {
                QStyleOption option;
                option.initFrom(view);
                view->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, view);
            }
        }
        return false;
    }
};

// Marks a scroll bar opaque, again after each new style: a style sheet's polish clears it.
class SolidScrollBar : public QObject {
public:
    explicit SolidScrollBar(QScrollBar *bar) : QObject(bar) {
        mark(bar);
        bar->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            mark(static_cast<QScrollBar *>(watched));
        return false;
    }

private:
    // A style that lets its scroll bars fade over the view does not cover what is behind.
    static void mark(QScrollBar *bar) {
        bar->setAttribute(Qt::WA_OpaquePaintEvent,
                          !bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar));
    }
};

} // namespace

void paint_own_background(QAbstractScrollArea *area) {
    QWidget *view = area->viewport();
    view->setAttribute(Qt::WA_OpaquePaintEvent);
    view->installEventFilter(new BackgroundPainter(view));
    // The scroll bars move on every line too. A style that draws them solid covers every
    // pixel of theirs, so what is behind them need not be painted first.
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        new SolidScrollBar(bar);
}
