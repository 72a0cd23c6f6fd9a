// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For the widget floor only: needs Qt Gui.
#include <QImage>
#include <QImageReader>
#include <QString>

// Reads a PNG as a PNG and as nothing else. A reader left to find the format itself loads
// every image plugin to ask it, which costs memory the program never gets back.
inline QImage read_png(const QString &path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
