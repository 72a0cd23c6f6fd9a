// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/widgets/deferred_icon_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace {

// Stands for one of the style's icons and asks the style for it when it is first needed.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(const QStyle *style, QStyle::StandardPixmap which) : style(style), which(which) {}

    QIconEngine *clone() const override { return new DeferredIcon(*this); }
    bool isNull() override { return icon().isNull(); }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }

private:
    const QIcon &icon() {
        if (!made) {
            made = true;
            const QStyle *from = style ? style.data() : QApplication::style();
            real = from->standardIcon(which);
        }
        return real;
    }

    QPointer<const QStyle> style;
    QStyle::StandardPixmap which;
    bool made = false;
    QIcon real;
};

} // namespace

void DeferredIconStyle::install() {
    // The application owns its style; this only tells ours from one set after it.
    static QPointer<QStyle> installed;
    if (installed && installed == QApplication::style())
        return;
    // The proxy takes the current style over, so a style the user chose stays the one drawn.
    installed = new DeferredIconStyle(QApplication::style());
    QApplication::setStyle(installed);
}

QIcon DeferredIconStyle::standardIcon(StandardPixmap which, const QStyleOption *option,
                                      const QWidget *widget) const {
    // Asked with an option, the icon is made now: a deferred one could not keep the option.
    if (which == SP_ToolBarHorizontalExtensionButton && !option)
        return QIcon(new DeferredIcon(baseStyle(), which));
    return QProxyStyle::standardIcon(which, option, widget);
}
