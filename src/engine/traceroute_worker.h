#pragma once

#include "hop_record.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

class QProcess;

// Runs one trace of the system's route-tracing tool in its own thread and reports what the
// tool prints: every line as raw text, hop lines as hop records, progress, and one verdict.
class TracerouteWorker : public QThread {
    Q_OBJECT

public:
    TracerouteWorker(const QString &target, const QString &ip_version, int max_hops, int timeout,
                     bool resolve_hostnames = true, QObject *parent = nullptr);
    ~TracerouteWorker() override;

    // Asks the trace to end; the worker acts on it when the tool prints its next line.
    void stop();

    // Ends the trace now, without waiting for the tool's next line: the child is killed and the
    // cancelled verdict follows. For a window that must close while the tool stays silent.
    void abort();

    // Turns one trimmed, non-empty output line into a hop record, or nothing when it is not a
    // hop line. `system` is the platform key: "windows" picks the tracert dialect.
    static std::optional<HopRecord> parse_traceroute_line(const QString &line,
                                                          const QString &system);

    // The tool's argument vector, program first.
    static QStringList build_command(const QString &platform, const QString &ip_version,
                                     int max_hops, int timeout, bool resolve_hostnames);

    // Percent of the hop limit reached at `hop`, truncated toward zero.
    static int progress_percent(int hop, int max_hops);

    // "windows" on Windows, otherwise the kernel's name in lower case.
    static QString system_platform_key();

    // Lets tests run another platform's command line and dialect here. Workers constructed
    // afterwards use `key`; an empty key restores the real platform.
    static void override_platform_key(const QString &key);

    QString platform_key() const { return platform; }

    const QString target;
    const QString ip_version;
    const int max_hops;
    const int timeout;
    const bool resolve_hostnames;

signals:
    void hop_result(int hop, QString address, QString hostname, QString rtt);
    void raw_output(QString text);
    void finished_signal(bool success, QString message);
    void progress(int value);

protected:
    void run() override;

private:
    enum class LineOutcome { Continue, Cancelled };

    void run_trace();
    LineOutcome handle_line(const QByteArray &bytes, QProcess &process, int &last_hop);
    void cancel(QProcess &process);
    void end_child(QProcess &process);
    QString start_failure_message(const QString &program, const QString &error) const;

    const QString platform;
    std::atomic<bool> _is_running{true};
    std::atomic<bool> _abort{false};
};
