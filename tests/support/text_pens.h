// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/contrast.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QString>
#include <QTableView>
#include <QTextItem>

#include <memory>

// A paint device that draws nothing and notes, for every text painted on it, the text, where
// it began and the colour of the pen it was drawn with. A widget rendered on it tells which
// colours its texts take, whatever font draws them.
class TextPens : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF at; // the start of its baseline, in the device's coordinates
        QColor colour;
    };

    explicit TextPens(QSize size) : size(size), engine(std::make_unique<Engine>()) {}

    QPaintEngine *paintEngine() const override { return engine.get(); }
    const QList<Text> &texts() const { return engine->texts; }

protected:
    int metric(PaintDeviceMetric which) const override {
        switch (which) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(which);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override {
            if (state.state() & DirtyPen)
                pen = state.pen().color();
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawTextItem(const QPointF &at, const QTextItem &item) override {
            texts.append({item.text(), transform.map(at), pen});
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        Type type() const override { return User; }

        QColor pen;
        QTransform transform;
        QList<Text> texts;
    };

    QSize size;
    std::unique_ptr<Engine> engine;
};

// The texts painted on a table's row, and the background they are painted on, as seen above
// the second cell's text (the first cell may be the current one, which a focus frame tints).
struct PaintedRow {
    QColor background;
    QList<TextPens::Text> texts;

    // The first text that reads poorly on the background, in words; empty when all read.
    QString unreadable() const {
        const Rgb under{background.red(), background.green(), background.blue()};
        for (const TextPens::Text &text : texts) {
            const double ratio =
                contrast_ratio({text.colour.red(), text.colour.green(), text.colour.blue()}, under);
            if (ratio < kReadableContrast)
                return QStringLiteral("\"%1\" in %2 on %3: %4")
                    .arg(text.text, text.colour.name(), background.name())
                    .arg(ratio);
        }
        return {};
    }
};

inline PaintedRow painted_row(QTableView &table, int row) {
    QWidget *viewport = table.viewport();
    const QRect first = table.visualRect(table.model()->index(row, 0));
    const QRect second = table.visualRect(table.model()->index(row, 1));
    PaintedRow painted;
    painted.background = viewport->grab().toImage().pixelColor(second.topLeft() + QPoint(2, 2));
    TextPens pens(viewport->size());
    viewport->render(&pens);
    for (const TextPens::Text &text : pens.texts()) {
        if (text.at.y() >= first.top() && text.at.y() <= first.bottom())
            painted.texts.append(text);
    }
    return painted;
}
