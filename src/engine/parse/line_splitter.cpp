// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parse/line_splitter.h"

// Scans each chunk for CR and LF, gathers the bytes between them in a buffer that outlives the
// call, and hands over a line at each terminator. The buffer, the truncation flag and the
// pending-CR flag carry an unfinished line or a split CRLF into the next chunk. Once the stream
// ends, take_rest yields what is left.
const QByteArray LineSplitter::kTruncatedMark = QByteArrayLiteral(" [line truncated]");

void LineSplitter::append(const char *data, qsizetype size) {
    // With a limit of 8 and 5 bytes pending, 6 more keep 3 and set the flag; a line of exactly 8
    // stays unmarked.
    const qsizetype room = max_line - pending.size();
    if (size > room) {
        truncated = true;
        size = room;
    }
    if (size > 0)
        pending.append(data, size);
}

QByteArray LineSplitter::finish_line() {
    QByteArray line = pending;
    if (truncated)
        line += kTruncatedMark;
    pending.clear();
    truncated = false;
    return line;
}

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = chunk.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = chunk.at(i);
        if (c != '\n' && c != '\r') {
            after_cr = false;
            continue;
        }
        if (c == '\n' && after_cr) {
            // Second half of a CRLF whose line was already reported.
            after_cr = false;
            start = i + 1;
            continue;
        }
        append(chunk.constData() + start, i - start);
        lines.append(finish_line());
        after_cr = (c == '\r');
        start = i + 1;
    }
    append(chunk.constData() + start, size - start);
    return lines;
}

bool LineSplitter::take_rest(QByteArray &rest) {
    after_cr = false;
    // An empty remainder is no line, so input ending in a terminator adds no blank one.
    if (pending.isEmpty() && !truncated)
        return false;
    rest = finish_line();
    return true;
}
