// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "engine/parse/hop_detail.h"

class TracerouteWorker;

// One trace as the window sees it: owns its worker from start to end, takes the worker's
// signals in the GUI thread, in the order they were emitted, and passes them on only while it
// is the current trace. A session deletes itself once its worker's thread has ended; destroying
// it earlier ends its worker first.
class TraceSession : public QObject {
    Q_OBJECT

public:
    // Takes `worker` over; `parent` is the window.
    TraceSession(std::unique_ptr<TracerouteWorker> worker, QObject *parent);
    ~TraceSession() override;

    TracerouteWorker *worker() const { return trace_worker.get(); }

    void start();
    // No longer the window's trace: its later signals change nothing.
    void retire();
    // Asks the worker to stop; its cancelled verdict follows.
    void stop();
    // Waits for the worker's thread at most `ms`; true when it has ended.
    bool wait(int ms);
    // Ends the worker at once (its tool is killed) and waits for its thread.
    void abort_and_wait();

signals:
    void hop_detail(const HopDetail &detail);
    void hop_result(int hop, const QString &address, const QString &hostname, const QString &rtt);
    void raw_output(const QString &text);
    void finished_signal(bool success, const QString &message);
    void progress(int value);
    void raw_partial(const QString &text);
    void hop_preview(const HopDetail &detail);
    void hop_continuation(const QList<Probe> &probes);
    void destination_found(const QString &address);

private:
    // One signal of the worker on its way to the GUI thread, with its arguments: a plain
    // record, where a closure per signal cost an allocation in the worker and its free here.
    struct Signal {
        enum class Kind : quint8 {
            raw_output,
            hop_detail,
            hop_result, // its four texts in detail.record
            finished,
            progress,
            raw_partial,
            hop_preview,
            hop_continuation, // its probes in detail.probes
            destination_found,
        };
        Kind kind;
        int number;   // progress's value; the verdict's success
        QString text; // the output, the verdict's message, the destination
        HopDetail detail;
    };
    using Kind = Signal::Kind;

    // In the worker's thread: queues one signal, and wakes the GUI thread if it sleeps,
    // unless more signals of the same piece of output are to come.
    void queue(Signal signal);
    // In the worker's thread: a piece of output has all its signals queued.
    void on_output_handled();
    // With queue_mutex held: wakes the GUI thread for what is queued, once per batch.
    void wake_locked();
    // In the GUI thread: passes the signals queued so far on, in order.
    Q_SLOT void deliver();
    void pass_on(const Signal &signal);
    void on_thread_finished();

    std::unique_ptr<TracerouteWorker> trace_worker;
    bool current = true;

    // One queue for every signal, so the order of emission is the order of delivery; one
    // wake-up per batch rather than an event per signal.
    std::vector<Signal> piece; // the worker's thread only
    QMutex queue_mutex;
    std::vector<Signal> incoming; // guarded by queue_mutex
    bool wake_posted = false;     // guarded by queue_mutex
    // GUI thread only: what was taken from `incoming`, and the first not yet passed on.
    std::vector<Signal> delivering;
    size_t next_delivered = 0;
};
