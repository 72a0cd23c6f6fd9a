// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

// Watches for modal message boxes while it lives, notes their title and text, and closes
// them, so that a test can drive code that opens one.
class ModalCatcher : public QObject {
public:
    ModalCatcher() {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++count;
            title = box->windowTitle();
            text = box->text();
            text_format = box->textFormat();
            icon = box->icon();
            icon_pixmap = box->iconPixmap();
            // Clicked, as a user would: a question box reads the button, not the result.
            if (QAbstractButton *button = box->button(QMessageBox::StandardButton(answer)))
                button->click();
            else
                box->done(answer);
        });
        timer.start(20);
    }

    // The button each box is closed with.
    int answer = QMessageBox::Ok;
    int count = 0;
    QString title;
    QString text;
    Qt::TextFormat text_format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPixmap icon_pixmap;

private:
    QTimer timer;
};
