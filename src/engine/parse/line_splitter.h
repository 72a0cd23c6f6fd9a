// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// Cuts a byte stream into lines as it arrives. A line ends at LF, CR or CRLF; a CRLF split
// across two chunks still ends one line, and the CR is reported at once, not held back.
// A line longer than the limit keeps its first `max_line` bytes, gets kTruncatedMark, and the
// rest of it is dropped, so that a tool that never ends its line cannot exhaust memory.
class LineSplitter {
public:
    static constexpr qsizetype kDefaultMaxLine = qsizetype{64} * 1024;
    static const QByteArray kTruncatedMark;

    explicit LineSplitter(qsizetype max_line = kDefaultMaxLine) : max_line(max_line) {}

    // The lines that `chunk` completes, without their terminators.
    QList<QByteArray> feed(const QByteArray &chunk);

    // Whatever is left once the stream has ended (a last line without a terminator).
    bool take_rest(QByteArray &rest);

    // The line begun but not yet ended, as it stands (empty when none).
    const QByteArray &partial() const { return pending; }

private:
    void append(const char *data, qsizetype size);
    QByteArray finish_line();

    qsizetype max_line;
    QByteArray pending;
    bool truncated = false;
    bool after_cr = false;
};
