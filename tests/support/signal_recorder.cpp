// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_recorder.h"

#include "engine/tools/traceroute_worker.h"

// Turns a worker's four signals into one list of events, each tagged with a kind string and
// holding the signal's arguments in order. The accessors filter that list by kind and read the
// values back by position, so they depend on the order in which attach() stores them. As the kinds
// share one list, the order between them can be checked too.
void SignalRecorder::attach(TracerouteWorker *worker) {
    connect(worker, &TracerouteWorker::hop_result, this,
            [this](int hop, const QString &address, const QString &hostname, const QString &rtt) {
                events.append({QStringLiteral("hop"), {hop, address, hostname, rtt}});
            });
    connect(worker, &TracerouteWorker::raw_output, this, [this](const QString &text) {
        events.append({QStringLiteral("raw"), {text}});
    });
    connect(worker, &TracerouteWorker::finished_signal, this,
            [this](bool success, const QString &message) {
                events.append({QStringLiteral("finished"), {success, message}});
            });
    connect(worker, &TracerouteWorker::progress, this, [this](int value) {
        events.append({QStringLiteral("progress"), {value}});
    });
}

QStringList SignalRecorder::raw() const {
    QStringList out;
    for (const Event &e : events) {
        if (e.kind == QLatin1String("raw"))
            out << e.values.at(0).toString();
    }
    return out;
}

QList<HopRecord> SignalRecorder::hops() const {
    QList<HopRecord> out;
    for (const Event &e : events) {
        if (e.kind == QLatin1String("hop"))
            out.append({e.values.at(0).toInt(), e.values.at(1).toString(),
                        e.values.at(2).toString(), e.values.at(3).toString()});
    }
    return out;
}

QList<int> SignalRecorder::progress() const {
    QList<int> out;
    for (const Event &e : events) {
        if (e.kind == QLatin1String("progress"))
            out << e.values.at(0).toInt();
    }
    return out;
}

int SignalRecorder::finished_count() const {
    int n = 0;
    for (const Event &e : events)
        n += e.kind == QLatin1String("finished") ? 1 : 0;
    return n;
}

// Answers from the first verdict. False also stands for no verdict yet; finished_count() tells the
// two apart.
bool SignalRecorder::success() const {
    for (const Event &e : events) {
        if (e.kind == QLatin1String("finished"))
            return e.values.at(0).toBool();
    }
    return false;
}

QString SignalRecorder::message() const {
    for (const Event &e : events) {
        if (e.kind == QLatin1String("finished"))
            return e.values.at(1).toString();
    }
    return {};
}

// The count comes first, so last() is not reached on an empty list. The events hop, finished, raw
// give false: there is one verdict, but it is not at the end.
bool SignalRecorder::verdict_is_single_and_last() const {
    return finished_count() == 1 && events.last().kind == QLatin1String("finished");
}
