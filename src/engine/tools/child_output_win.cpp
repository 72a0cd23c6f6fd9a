// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's output on Windows: QProcess's merged channel.

#include "engine/tools/child_output.h"

#include <QProcess>

ChildOutput::~ChildOutput() = default;

bool ChildOutput::attach(QProcess &p) {
    process = &p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    return true;
}

void ChildOutput::started() {}

ChildOutput::Read ChildOutput::read(QByteArray &out, int wait_ms) {
    // waitForReadyRead() returns at once for a child that has ended.
    if (process->bytesAvailable() == 0 && !process->waitForReadyRead(wait_ms) &&
        process->bytesAvailable() == 0)
        return process->state() == QProcess::NotRunning ? Read::Ended : Read::Silent;
    out += process->readAll();
    return Read::Data;
}
