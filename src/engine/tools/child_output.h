// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QProcess;

// The merged output and error stream of a child process, read as it arrives, with an exact
// end: on Unix the stream ends when the child has closed it, even if it goes on running.
class ChildOutput {
public:
    enum class Read { Data, Silent, Ended };

    ChildOutput() = default;
    ~ChildOutput();
    ChildOutput(const ChildOutput &) = delete;
    ChildOutput &operator=(const ChildOutput &) = delete;

    // Before the start: routes the child's output and errors into this stream.
    bool attach(QProcess &process);
    // After a successful start.
    void started();
    // Waits at most `wait_ms` for output; appends what came to `out`.
    Read read(QByteArray &out, int wait_ms);

private:
    QProcess *process = nullptr;
#ifndef Q_OS_WIN
    int read_end = -1;
    int write_end = -1;
#endif
};
