/*
 * Splits a byte stream into lines, carrying the unfinished one from one feed() to the next in
 * pending. after_cr carries a CR over as well, so feeding "a\r" and then "\nb" reports "a" once,
 * with no empty line after it. Once the stream has ended, take_rest() hands over the "b" and
 * leaves the splitter ready for another stream.
 */
#include "line_splitter.h"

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
        pending.append(chunk.constData() + start, i - start);
        lines.append(pending);
        pending.clear();
        after_cr = (c == '\r');
        start = i + 1;
    }
    // The tail has no terminator yet, so it waits for the next chunk.
    pending.append(chunk.constData() + start, size - start);
    return lines;
}

bool LineSplitter::take_rest(QByteArray &rest) {
    after_cr = false;
    if (pending.isEmpty())
        return false;
    rest = pending;
    pending.clear();
    return true;
}
