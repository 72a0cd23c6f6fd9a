// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace_session.h"

#include "engine/traceroute_worker.h"

#include <QPointer>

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
    // Each line given to the window frees its place in the worker's limit.
    connect(
        w, &TracerouteWorker::raw_output, this,
        [this](const QString &text) {
            queue([this, text] {
                trace_worker->output_taken();
                if (current)
                    emit raw_output(text);
            });
        },
        Qt::DirectConnection);
    forward(&TracerouteWorker::hop_detail, &TraceSession::hop_detail);
    forward(&TracerouteWorker::hop_result, &TraceSession::hop_result);
    forward(&TracerouteWorker::finished_signal, &TraceSession::finished_signal);
    forward(&TracerouteWorker::progress, &TraceSession::progress);
    forward(&TracerouteWorker::raw_partial, &TraceSession::raw_partial);
    forward(&TracerouteWorker::hop_preview, &TraceSession::hop_preview);
    forward(&TracerouteWorker::hop_continuation, &TraceSession::hop_continuation);
    forward(&TracerouteWorker::destination_found, &TraceSession::destination_found);
    // A line's signals go to the GUI thread together: woken at its first, that thread would
    // take the line's text alone and make its row wait for another pass.
    connect(
        w, &TracerouteWorker::output_handled, this,
        [this] {
            QMutexLocker lock(&queue_mutex);
            wake_locked();
        },
        Qt::DirectConnection);
    // After every delivery: the worker's last signal posted its wake-up, if one was due,
    // before its thread ended.
    connect(w, &QThread::finished, this, &TraceSession::on_thread_finished, Qt::QueuedConnection);
}

template <typename To, typename... Args>
void TraceSession::forward(void (TracerouteWorker::*from)(Args...), To to) {
    // Called in the worker's thread; delivered in this object's (the GUI) thread.
    connect(
        trace_worker.get(), from, this,
        [this, to](Args... args) {
            queue([this, to, args...] {
                if (current)
                    (this->*to)(args...);
            });
        },
        Qt::DirectConnection);
}

void TraceSession::queue(std::function<void()> delivery) {
    QMutexLocker lock(&queue_mutex);
    incoming.push_back(std::move(delivery));
    if (!trace_worker->handling_output())
        wake_locked();
}

void TraceSession::wake_locked() {
    if (!incoming.empty() && !std::exchange(wake_posted, true))
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void TraceSession::deliver() {
    {
        QMutexLocker lock(&queue_mutex);
        wake_posted = false;
        for (auto &delivery : incoming)
            delivering.push_back(std::move(delivery));
        incoming.clear();
    }
    // One at a time from the front: a handler that runs the event loop (a message box) and
    // so delivers again continues this same queue, in order. A handler may also end this
    // session (the window closing); then nothing of it is touched again.
    const QPointer<TraceSession> alive(this);
    while (alive && !delivering.empty()) {
        const std::function<void()> delivery = std::move(delivering.front());
        delivering.pop_front();
        delivery();
    }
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
