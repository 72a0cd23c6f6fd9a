// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/opened_results.h"

bool OpenedResults::rounds_mode() const {
    return kind == Kind::record || report.rounds > 0;
}

int OpenedResults::round_count() const {
    return kind == Kind::record ? static_cast<int>(rounds.size()) : report.rounds;
}

OpenedResults open_results(const QString &path) {
    OpenedResults out;
    out.path = path;
    out.error = path + QStringLiteral(": not a Vantorra report or record");
    return out;
}

OpenedResults read_results(const QByteArray &, const QString &path) {
    return open_results(path);
}
