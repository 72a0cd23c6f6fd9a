// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The application's style, except that the icon of a menu bar's overflow button is read when
// first drawn. Qt's menu bar asks for it in its constructor, and reading its file loads every
// image plugin to ask whether it reads the file; the button shows only when the menus do not
// fit, which in this window they always do.
class DeferredIconStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    // Puts the style in front of the application's own, once; later calls keep it.
    static void install();

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
