// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TracerouteWorker;

// Records a worker's signals, in the order they arrive, in the thread that owns it.
class SignalRecorder : public QObject {
    Q_OBJECT

public:
    struct Event {
        QString kind; // "hop", "raw", "finished", "progress"
        QVariantList values;
    };

    void attach(TracerouteWorker *worker);

    QList<Event> events;

    QStringList raw() const;
    QList<HopRecord> hops() const;
    QList<int> progress() const;
    int finished_count() const;
    bool success() const;
    QString message() const;
    // True when exactly one verdict came and nothing after it.
    bool verdict_is_single_and_last() const;
};
