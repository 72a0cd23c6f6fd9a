#include "trace_session.h"

#include "engine/traceroute_worker.h"

namespace {

// Lines of output queued between the worker and the window at most: enough that the tool
// never waits while the window keeps up, few enough that one pass of the event loop over
// them stays short.
constexpr int kLinesInFlight = 256;

} // namespace

TraceSession::TraceSession(std::unique_ptr<TracerouteWorker> worker, QObject *parent)
    : QObject(parent), trace_worker(std::move(worker)) {
    TracerouteWorker *w = trace_worker.get();
    // A tool that floods faster than the window can show waits on its pipe instead of
    // piling its output up in memory here.
    w->limit_output_in_flight(kLinesInFlight);
    // Queued into this object's (the GUI) thread: one sender, one receiver, so the order of
    // emission is the order of delivery, and QThread::finished comes after the verdict.
    const auto queued = Qt::QueuedConnection;
    connect(
        w, &TracerouteWorker::hop_result, this,
        [this](int hop, const QString &address, const QString &hostname, const QString &rtt) {
            if (current)
                emit hop_result(hop, address, hostname, rtt);
        },
        queued);
    connect(
        w, &TracerouteWorker::raw_output, this,
        [this](const QString &text) {
            trace_worker->output_taken();
            if (current)
                emit raw_output(text);
        },
        queued);
    connect(
        w, &TracerouteWorker::finished_signal, this,
        [this](bool success, const QString &message) {
            if (current)
                emit finished_signal(success, message);
        },
        queued);
    connect(
        w, &TracerouteWorker::progress, this,
        [this](int value) {
            if (current)
                emit progress(value);
        },
        queued);
    connect(w, &QThread::finished, this, &TraceSession::on_thread_finished, queued);
}

TraceSession::~TraceSession() {
    abort_and_wait();
}

bool TraceSession::is_running() const {
    return trace_worker && trace_worker->isRunning();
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
