#pragma once

#include <QMutex>
#include <QString>

#include <deque>

// Carries a worker's signals from its thread to the GUI thread, in the order they were
// emitted, so that the GUI can take them in slices and stay responsive when a tool floods it.
class TraceSignalQueue {
public:
    enum class Kind { Hop, Raw, Finished, Progress };

    struct Item {
        quint64 trace = 0; // which trace the signal belongs to
        Kind kind = Kind::Raw;
        int number = 0; // hop number or progress value
        bool success = false;
        QString a, b, c; // texts, in the signal's order
    };

    // From any thread. True when the caller must schedule a drain: the queue had none pending.
    bool push(Item item) {
        QMutexLocker lock(&mutex);
        items.push_back(std::move(item));
        if (drain_scheduled)
            return false;
        drain_scheduled = true;
        return true;
    }

    // From the draining thread. False when the queue is empty; the next push schedules again.
    bool pop(Item &item) {
        QMutexLocker lock(&mutex);
        if (items.empty()) {
            drain_scheduled = false;
            return false;
        }
        item = std::move(items.front());
        items.pop_front();
        return true;
    }

private:
    QMutex mutex;
    std::deque<Item> items;
    bool drain_scheduled = false;
};
