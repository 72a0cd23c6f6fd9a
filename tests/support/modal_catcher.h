// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
            icon = box->icon();
            icon_pixmap = box->iconPixmap();
            box->done(QMessageBox::Ok);
        });
        timer.start(20);
    }

    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPixmap icon_pixmap;

private:
    QTimer timer;
};
