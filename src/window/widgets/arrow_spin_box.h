// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSpinBox>

// A spin box that draws the arrows on its step buttons itself, as small triangles in the
// text's colour, grey where it cannot step. Under the window's style sheet the buttons are the
// sheet's own, and a sheet draws an arrow there only from an image file, whose reading would
// load every image plugin; drawn, the arrows need no file and no font.
class ArrowSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};
