#pragma once

#include <QByteArray>
#include <QList>

// Cuts a byte stream into lines as it arrives. A line ends at LF, CR or CRLF; a CRLF split
// across two chunks still ends one line, and the CR is reported at once, not held back.
class LineSplitter {
public:
    // The lines that `chunk` completes, without their terminators.
    QList<QByteArray> feed(const QByteArray &chunk);

    // Whatever is left once the stream has ended (a last line without a terminator).
    bool take_rest(QByteArray &rest);

private:
    QByteArray pending;
    bool after_cr = false;
};
