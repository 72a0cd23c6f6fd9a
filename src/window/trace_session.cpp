// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace_session.h"

#include "engine/traceroute_worker.h"

namespace {

// Lines of output queued between the worker and the window at most: enough that the tool
// never waits while the window keeps up, few enough that one pass of the event loop over
// them stays short.
constexpr int kLinesInFlight = 128;

} // namespace

TraceSession::TraceSession(std::unique_ptr<TracerouteWorker> worker, QObject *parent)
    : QObject(parent), trace_worker(std::move(worker)) {
    TracerouteWorker *w = trace_worker.get();
    qRegisterMetaType<HopDetail>(); // these cross threads by value
    qRegisterMetaType<QList<Probe>>();
    // A tool that floods faster than the window can show waits on its pipe instead of
    // piling its output up in memory here.
    w->limit_output_in_flight(kLinesInFlight);
    // Queued into this object's (the GUI) thread: one sender, one receiver, so the order of
    // emission is the order of delivery, and QThread::finished comes after the verdict.
    connect(
        w, &TracerouteWorker::raw_output, this,
        [this](const QString &text) {
            trace_worker->output_taken();
            if (current)
                emit raw_output(text);
        },
        Qt::QueuedConnection);
    forward(&TracerouteWorker::hop_detail, &TraceSession::hop_detail);
    forward(&TracerouteWorker::hop_result, &TraceSession::hop_result);
    forward(&TracerouteWorker::finished_signal, &TraceSession::finished_signal);
    forward(&TracerouteWorker::progress, &TraceSession::progress);
    forward(&TracerouteWorker::raw_partial, &TraceSession::raw_partial);
    forward(&TracerouteWorker::hop_preview, &TraceSession::hop_preview);
    forward(&TracerouteWorker::hop_continuation, &TraceSession::hop_continuation);
    forward(&TracerouteWorker::destination_found, &TraceSession::destination_found);
    // After every other signal of the worker, since all come from one thread to this one.
    connect(w, &QThread::finished, this, &TraceSession::on_thread_finished, Qt::QueuedConnection);
}

template <typename To, typename... Args>
void TraceSession::forward(void (TracerouteWorker::*from)(Args...), To to) {
    // Queued into this object's (the GUI) thread: one sender, one receiver, so the order of
    // emission is the order of delivery.
    connect(
        trace_worker.get(), from, this,
        [this, to](Args... args) {
            if (current)
                (this->*to)(args...);
        },
        Qt::QueuedConnection);
}

TraceSession::~TraceSession() {
    abort_and_wait();
}

void TraceSession::start() {
    trace_worker->start();
}

void TraceSession::retire() {
    current = false;
}

void TraceSession::stop() {
    trace_worker->stop();
}

bool TraceSession::wait(int ms) {
    return trace_worker->wait(static_cast<unsigned long>(ms));
}

void TraceSession::abort_and_wait() {
    if (!trace_worker)
        return;
    trace_worker->abort();
    trace_worker->wait();
}

void TraceSession::on_thread_finished() {
    // Every signal of the worker was delivered before this one; nothing more can come.
    deleteLater();
}
