// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/theme/theme.h"

#include "engine/figures/contrast.h"

namespace {

// Holds the window's look as Qt style sheet text, one sheet for the program and two narrower ones
// for the completer's list and the trace tabs, and picks text colours that can be read on a given
// background. The sheets are constants with their colours written out, and nothing here applies
// them: the caller sets the returned text on a widget. The colour choice goes through the engine's
// Rgb type, which this helper fills from a QColor.
Rgb rgb_of(const QColor &colour) {
    return {colour.red(), colour.green(), colour.blue()};
}

} // namespace

// Only red, green and blue make the trip to readable_on and back, so the result is opaque even if
// the text colour was translucent. An invalid QColor counts as black, since its three parts read
// as 0.
QColor readable_colour(const QColor &text, const QColor &background) {
    const Rgb chosen = readable_on(rgb_of(text), rgb_of(background));
    return {chosen.red, chosen.green, chosen.blue};
}

// Matches the fields of dark_style_sheet: the same #2a2a2a and #e0e0e0, framed in the accent like
// a field with focus. A change to those colours there has to be repeated here.
QString completer_style_sheet() {
    return QStringLiteral(R"(
QAbstractItemView {
    background-color: #2a2a2a;
    color: #e0e0e0;
    border: 1px solid #cc3333;
    selection-background-color: #cc3333;
    selection-color: #ffffff;
}
QAbstractItemView::item {
    padding: 3px 4px;
}
)");
}

QString dark_style_sheet() {
    // Order matters, as Qt gives type selectors equal weight and lets the last match win. QWidget
    // also matches every subclass, so its block stays first: a QLineEdit gets #1a1a1a from it,
    // then #2a2a2a from its own rule. Likewise a button held down under the pointer matches both
    // :hover and :pressed, and turns #cc3333 because :pressed comes later. The accent and the text
    // colour are repeated as theme::red and theme::text for painted cells, so change them
    // together.
    return QStringLiteral(R"(
QMainWindow, QWidget {
    background-color: #1a1a1a;
    color: #e0e0e0;
}
QGroupBox {
    border: 1px solid #444;
    border-radius: 5px;
    margin-top: 10px;
    padding-top: 10px;
    font-weight: bold;
    color: #cc3333;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 10px;
    padding: 0 5px;
}
QLineEdit, QSpinBox, QComboBox {
    background-color: #2a2a2a;
    border: 1px solid #444;
    border-radius: 3px;
    padding: 5px;
    color: #e0e0e0;
    selection-background-color: #cc3333;
}
QLineEdit:focus, QSpinBox:focus, QComboBox:focus {
    border: 1px solid #cc3333;
}
QPushButton {
    background-color: #333;
    border: 1px solid #555;
    border-radius: 5px;
    padding: 8px 16px;
    color: #e0e0e0;
}
QPushButton:hover {
    background-color: #444;
    border-color: #cc3333;
}
QPushButton:pressed {
    background-color: #cc3333;
}
QPushButton:disabled {
    background-color: #222;
    color: #666;
}
QTextEdit {
    background-color: #0a0a0a;
    border: 1px solid #333;
    border-radius: 3px;
    color: #00ff00;
    font-family: Courier;
}
QTableWidget {
    background-color: #1a1a1a;
    alternate-background-color: #222;
    border: 1px solid #333;
    gridline-color: #333;
    color: #e0e0e0;
}
QTableWidget::item:selected {
    background-color: #cc3333;
}
QHeaderView::section {
    background-color: #2a2a2a;
    color: #cc3333;
    padding: 5px;
    border: 1px solid #333;
    font-weight: bold;
}
QProgressBar {
    border: 1px solid #444;
    border-radius: 3px;
    background-color: #222;
    text-align: center;
    color: #e0e0e0;
}
QProgressBar::chunk {
    background-color: #cc3333;
}
QStatusBar {
    background-color: #1a1a1a;
    color: #888;
    border-top: 1px solid #333;
}
QMenuBar {
    background-color: #1a1a1a;
    color: #e0e0e0;
}
QMenuBar::item:selected {
    background-color: #cc3333;
}
QMenu {
    background-color: #2a2a2a;
    color: #e0e0e0;
    border: 1px solid #444;
}
QMenu::item:selected {
    background-color: #cc3333;
}
QCheckBox {
    color: #e0e0e0;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border: 1px solid #555;
    border-radius: 3px;
    background-color: #2a2a2a;
}
QCheckBox::indicator:checked {
    background-color: #cc3333;
}
QLabel {
    color: #e0e0e0;
}
QTableWidget:focus, QTextEdit:focus {
    border: 1px solid #cc3333;
}
QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled {
    background-color: #222;
    color: #666;
}
QMenu:disabled {
    color: #666;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: padding;
    width: 16px;
    border-left: 1px solid #444;
    background-color: #333;
}
QSpinBox::up-button {
    subcontrol-position: top right;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background-color: #444;
}
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed {
    background-color: #cc3333;
}
QSpinBox::up-button:disabled, QSpinBox::down-button:disabled {
    background-color: #222;
}
QTableWidget {
    selection-background-color: #cc3333;
    selection-color: #ffffff;
}
QTabWidget::pane {
    border: 1px solid #444;
    border-radius: 3px;
    top: -1px;
}
QTabBar::tab {
    background-color: #222;
    border: 1px solid #444;
    border-bottom: none;
    border-top-left-radius: 4px;
    border-top-right-radius: 4px;
    padding: 3px 12px;
    margin-right: 2px;
    color: #aaa;
}
QTabBar::tab:selected {
    background-color: #1a1a1a;
    color: #cc3333;
    font-weight: bold;
}
QTabBar::tab:hover {
    border-color: #cc3333;
}
)");
}

QString tabs_style_sheet() {
    // On a widget inside one that has dark_style_sheet, these properties win over that sheet's,
    // while those not named here still come from it, such as the bold text of the selected tab.
    // The max-width keeps a long target from stretching its tab across the bar.
    return QStringLiteral(R"(
QTabWidget::pane {
    border-top: 1px solid #444;
}
QTabBar::tab {
    background-color: #2a2a2a;
    color: #e0e0e0;
    border: 1px solid #444;
    border-bottom: none;
    border-top-left-radius: 4px;
    border-top-right-radius: 4px;
    padding: 5px 10px;
    margin-right: 2px;
    max-width: 220px;
}
QTabBar::tab:selected {
    background-color: #1a1a1a;
    color: #ffffff;
    border-color: #cc3333;
}
QTabBar::tab:hover {
    border-color: #cc3333;
}
)");
}
