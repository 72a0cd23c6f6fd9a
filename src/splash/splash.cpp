// SPDX-License-Identifier: GPL-3.0-or-later
#include "splash/splash.h"

#include "common/app_info.h"
#include "common/read_png.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

// The size of the drawn background and the box a picture file is scaled into. The error text in
// build_picture() spells out the same numbers.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
const QColor kBackground(20, 20, 20);
const QColor kText(255, 255, 255);

const char *const kSkull[] = {
    "        ___________      ", "       /           \\    ", "      |  O       O  |   ",
    "      |      ^      |   ",  "      |   \\_____/   |   ", "       \\_         _/    ",
    "         |_______|      ",
};

QPixmap dark_field() {
    // A new pixmap's contents are undefined until it is filled.
    QPixmap picture(kWidth, kHeight);
    picture.fill(kBackground);
    return picture;
}

// The picture's full width, from row `top` to row `bottom` (the last row inside).
QRect band(const QPixmap &picture, int top, int bottom) {
    QRect r = picture.rect();
    // Each setter moves one edge and leaves the other in place; rows 40 to 100 make a band 61 rows
    // high.
    r.setTop(top);
    r.setBottom(bottom);
    return r;
}

// The font stays set on the painter afterwards; the colour is the pen the caller chose.
void draw_centred(QPainter &painter, const QRect &where, const QFont &font, const QString &text) {
    painter.setFont(font);
    painter.drawText(where, Qt::AlignCenter, text);
}

QPixmap build_picture(const QString &image_path) {
    const QFont title_font(QStringLiteral("Courier"), 36, QFont::Bold);
    const QFont maker_font(QStringLiteral("Courier"), 14, QFont::Bold);

    QPixmap picture;
    // Records that a path was given, not that it could be read. A null picture from the file
    // becomes the dark field but keeps the file layout, without the skull.
    const bool from_file = !image_path.isEmpty();
    if (from_file) {
        picture = QPixmap::fromImage(read_png(image_path));
        if (picture.isNull())
            picture = dark_field();
        else if (picture.size() != QSize(kWidth, kHeight))
            picture =
                picture.scaled(kWidth, kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        picture = dark_field();
    }
    if (picture.isNull())
        throw std::runtime_error("the picture could not be scaled to fit 800 x 600");

    QPainter painter;
    if (!painter.begin(&picture))
        throw std::runtime_error("cannot paint on the splash picture");
    // begin() resets the painter's settings, so the pen is set after it.
    painter.setPen(kText);
    draw_centred(painter, band(picture, 40, 100), title_font, APP_NAME);
    // Scaling keeps the aspect ratio, so the height may be below 600: a 1600 x 900 file becomes
    // 800 x 450, and the lower text goes in rows 350 to 400.
    const int h = picture.height();
    if (from_file) {
        draw_centred(painter, band(picture, h - 100, h - 50), maker_font, ORG_NAME);
    } else {
        painter.setFont(QFont(QStringLiteral("Courier"), 14));
        // Seven rows, 25 pixels apart, put the baselines at 250 to 400. The leading spaces shape
        // the figure, so it needs a fixed-pitch font.
        int baseline = 250;
        for (const char *line : kSkull) {
            painter.drawText(250, baseline, QString::fromLatin1(line));
            baseline += 25;
        }
        draw_centred(painter, band(picture, h - 50, h), maker_font, ORG_NAME);
    }
    // Releases the pixmap before it is handed out.
    painter.end();
    return picture;
}

} // namespace

QStringList splash_search_dirs() {
    // Beside the program in a build tree; in the install's data folder once installed.
    const QString here = QCoreApplication::applicationDirPath();
    return {here, QDir(here).filePath(QStringLiteral("../share/vantorra"))};
}

QStringList splash_messages() {
    return {QStringLiteral("Initializing..."), QStringLiteral("Loading modules..."),
            QStringLiteral("Preparing network tools..."), QStringLiteral("Ready to trace!")};
}

// Without a splash.png in the folders the picture is drawn instead. A failure while building it
// gives nullptr, so the caller must check the result.
std::unique_ptr<QSplashScreen> create_splash(const QStringList &dirs) {
    try {
        QString image_path;
        for (const QString &dir : dirs) {
            const QString candidate = QDir(dir).filePath(QStringLiteral("splash.png"));
            if (QFileInfo::exists(candidate)) {
                image_path = candidate;
                // The first folder that has the file wins, so the order of `dirs` is an order of
                // preference.
                break;
            }
        }
        return std::make_unique<QSplashScreen>(build_picture(image_path), Qt::WindowStaysOnTopHint);
    } catch (const std::exception &e) {
        std::printf("Splash error: %s\n", e.what());
        std::fflush(stdout);
    }
    return nullptr;
}

// Blocks the calling thread for the four pauses together: 500 ms each makes two seconds. pause_ms
// must not be negative, as the cast to unsigned would make it a huge wait.
void run_splash_messages(QSplashScreen &splash, int pause_ms) {
    for (const QString &message : splash_messages()) {
        splash.showMessage(QString(7, QLatin1Char('\n')) + message,
                           Qt::AlignBottom | Qt::AlignCenter, kText);
        // The sleep holds up event handling, so pending paints are dealt with first.
        QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(pause_ms));
    }
}
