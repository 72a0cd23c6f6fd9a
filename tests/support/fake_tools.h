// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A folder of fake trace tools put first on PATH for as long as the object lives. Each tool
// is a shell script that records its arguments and process id, then runs the body a test
// gives it. `wait_release` in a body blocks until the test calls release(), `wait_gate N`
// until it calls open_gate(N).
//
// A worker asks `traceroute --version` which tool it is before it traces. A fake tool answers
// that from its preamble (by default as the Linux 2.x tool), so that the question never runs
// the body, takes a gate or overwrites the recorded arguments and process id.
class FakeTools {
public:
    FakeTools();
    ~FakeTools();
    FakeTools(const FakeTools &) = delete;
    FakeTools &operator=(const FakeTools &) = delete;

    // Writes an executable script `name` with `body` after the recording preamble; it answers
    // `--version` as the Linux 2.x tool.
    void install(const QString &name, const QString &body, bool executable = true);

    // As install, but `--version` prints `version` and exits 0. With an empty `version` the
    // body answers `--version` itself, and that run is recorded like any other.
    void install_tool(const QString &name, const QByteArray &version, const QString &body,
                      bool executable = true);

    // What a fake tool says to `--version` unless told otherwise.
    static QByteArray linux_version_text();

    // PATH holds nothing but this folder (no real tool can be found).
    void hide_system_tools();

    // Lets every `wait_release` in a running tool go on.
    void release();

    // Lets a tool blocked in `wait_gate N` go on.
    void open_gate(int n);

    QString dir() const { return folder.path(); }
    QString file(const QString &name) const;

    // The arguments of the tool's last run (program name not included); empty if it never ran.
    QStringList recorded_args() const;
    bool tool_ran() const;
    qint64 recorded_pid() const;

    // Whether a process with this id still exists (a zombie counts as gone).
    static bool process_alive(qint64 pid);

    // The trace tool's name for a platform key.
    static QString tool_for(const QString &platform);

    // printf-safe single-quoted shell word for `text`.
    static QString shell_quote(const QString &text);

    // A shell command that writes `bytes` exactly.
    static QString emit_bytes(const QByteArray &bytes);

    // The Linux tool's header line for `target`, as a shell command.
    static QString trace_header(const QString &target);
    // A tool body that prints the header and these hop lines, then exits with `status`.
    static QString trace_body(const QString &target, const QStringList &lines, int status = 0);

private:
    QTemporaryDir folder;
    QByteArray saved_path;
};
