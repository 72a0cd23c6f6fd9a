// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/trace_session.h"

#include "engine/tools/traceroute_worker.h"

#include <QPointer>

#include <iterator>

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
    // Called in the worker's thread; delivered in this object's (the GUI) thread.
    constexpr auto direct = Qt::DirectConnection;
    const auto queue_text = [this, w](void (TracerouteWorker::*from)(QString), Kind kind) {
        connect(
            w, from, this,
            [this, kind](const QString &text) {
                queue({kind, 0, text, {}});
            },
            direct);
    };
    const auto queue_detail = [this, w](void (TracerouteWorker::*from)(HopDetail), Kind kind) {
        connect(
            w, from, this,
            [this, kind](const HopDetail &detail) {
                queue({kind, 0, {}, detail});
            },
            direct);
    };
    queue_text(&TracerouteWorker::raw_output, Kind::raw_output);
    queue_text(&TracerouteWorker::raw_partial, Kind::raw_partial);
    queue_text(&TracerouteWorker::destination_found, Kind::destination_found);
    queue_detail(&TracerouteWorker::hop_detail, Kind::hop_detail);
    queue_detail(&TracerouteWorker::hop_preview, Kind::hop_preview);
    connect(
        w, &TracerouteWorker::hop_result, this,
        [this](int hop, const QString &address, const QString &hostname, const QString &rtt) {
            queue({Kind::hop_result, 0, {}, {{hop, address, hostname, rtt}, {}, {}}});
        },
        direct);
    connect(
        w, &TracerouteWorker::finished_signal, this,
        [this](bool success, const QString &message) {
            queue({Kind::finished, success ? 1 : 0, message, {}});
        },
        direct);
    connect(
        w, &TracerouteWorker::progress, this,
        [this](int value) {
            queue({Kind::progress, value, {}, {}});
        },
        direct);
    connect(
        w, &TracerouteWorker::hop_continuation, this,
        [this](const QList<Probe> &probes) {
            queue({Kind::hop_continuation, 0, {}, {{}, probes, {}}});
        },
        direct);
    // A line's signals go to the GUI thread together: woken at its first, that thread would
    // take the line's text alone and make its row wait for another pass.
    connect(w, &TracerouteWorker::output_handled, this, &TraceSession::on_output_handled, direct);
    // After every delivery: the worker's last signal posted its wake-up, if one was due,
    // before its thread ended.
    connect(w, &QThread::finished, this, &TraceSession::on_thread_finished, Qt::QueuedConnection);
}

void TraceSession::queue(Signal signal) {
    // A piece's signals gather here and cross under one lock when it ends.
    piece.push_back(std::move(signal));
    if (!trace_worker->handling_output())
        on_output_handled();
}

void TraceSession::on_output_handled() {
    const QMutexLocker lock(&queue_mutex);
    std::move(piece.begin(), piece.end(), std::back_inserter(incoming));
    piece.clear();
    wake_locked();
}

void TraceSession::wake_locked() {
    if (!incoming.empty() && !std::exchange(wake_posted, true))
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void TraceSession::deliver() {
    {
        const QMutexLocker lock(&queue_mutex);
        wake_posted = false;
        if (next_delivered == delivering.size()) {
            // All delivered: the queues change places, and the worker fills the one emptied
            // here, which keeps its room.
            delivering.clear();
            next_delivered = 0;
            std::swap(delivering, incoming);
        } else {
            std::move(incoming.begin(), incoming.end(), std::back_inserter(delivering));
            incoming.clear();
        }
    }
    // One at a time from the front: a handler that runs the event loop (a message box) and
    // so delivers again continues this same queue, in order. A handler may also end this
    // session (the window closing); then nothing of it is touched again.
    const QPointer<TraceSession> alive(this);
    while (alive && next_delivered < delivering.size()) {
        const Signal signal = std::move(delivering[next_delivered++]);
        pass_on(signal);
    }
}

void TraceSession::pass_on(const Signal &signal) {
    // Each line given to the window frees its place in the worker's limit.
    if (signal.kind == Kind::raw_output)
        trace_worker->output_taken();
    if (!current)
        return;
    const HopRecord &record = signal.detail.record;
    switch (signal.kind) {
    case Kind::raw_output:
        emit raw_output(signal.text);
        break;
    case Kind::hop_detail:
        emit hop_detail(signal.detail);
        break;
    case Kind::hop_result:
        emit hop_result(record.hop, record.address, record.hostname, record.rtt);
        break;
    case Kind::finished:
        emit finished_signal(signal.number != 0, signal.text);
        break;
    case Kind::progress:
        emit progress(signal.number);
        break;
    case Kind::raw_partial:
        emit raw_partial(signal.text);
        break;
    case Kind::hop_preview:
        emit hop_preview(signal.detail);
        break;
    case Kind::hop_continuation:
        emit hop_continuation(signal.detail.probes);
        break;
    case Kind::destination_found:
        emit destination_found(signal.text);
        break;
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
