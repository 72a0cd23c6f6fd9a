// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's output on Unix: a pipe of our own, whose end is exact.

#include "engine/tools/child_output.h"

#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

ChildOutput::~ChildOutput() {
    if (read_end >= 0)
        ::close(read_end);
    if (write_end >= 0)
        ::close(write_end);
}

bool ChildOutput::attach(QProcess &p) {
    // A pipe of our own, so that its end is seen even while the child runs on; QProcess's
    // own channels go nowhere.
    int fds[2];
#ifdef __linux__
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
#else
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    read_end = fds[0];
    write_end = fds[1];
    process = &p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const int target = write_end;
    p.setChildProcessModifier([target] {
        // In the child, just before exec: both streams into the pipe (dup2 clears CLOEXEC).
        ::dup2(target, STDOUT_FILENO);
        ::dup2(target, STDERR_FILENO);
    });
    return true;
}

void ChildOutput::started() {
    // Only the child may hold the writing end, or the stream would never end.
    if (write_end >= 0) {
        ::close(write_end);
        write_end = -1;
    }
}

ChildOutput::Read ChildOutput::read(QByteArray &out, int wait_ms) {
    pollfd pfd{read_end, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, wait_ms);
    if (ready < 0)
        return errno == EINTR ? Read::Silent : Read::Ended;
    if (ready == 0)
        return Read::Silent;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(read_end, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, n);
            return Read::Data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return Read::Ended;
    }
}
