// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/tools/traceroute_worker.h"
#include "signal_recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <memory>

// One worker run against the fake tools, with its signals recorded.
struct Run {
    std::unique_ptr<TracerouteWorker> worker;
    SignalRecorder recorder;

    Run(const QString &target, const QString &family, int max_hops = 30, int timeout = 5,
        bool resolve = true, const QString &platform = QStringLiteral("linux"))
        : worker(std::make_unique<TracerouteWorker>(target, family, max_hops, timeout, resolve,
                                                    platform)) {
        recorder.attach(worker.get());
    }
    ~Run() {
        // A failed check may leave the tool waiting; never leave a running thread behind.
        worker->abort();
        worker->wait();
    }
    void start() { worker->start(); }
    // Waits for the verdict and for the thread to end, then takes in what is still queued.
    bool finish(int ms = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (recorder.finished_count() == 0 && clock.elapsed() < ms)
            QTest::qWait(5);
        const bool ended = worker->wait(static_cast<unsigned long>(ms));
        QCoreApplication::processEvents();
        return ended && recorder.finished_count() > 0;
    }
    // Lines the tool printed, as the pane receives them (headers left out).
    QStringList tool_lines() const { return recorder.raw().mid(3); }
};
