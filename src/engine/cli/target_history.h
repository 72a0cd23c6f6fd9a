// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The targets that traces were started with, most recent first: at most `limit` distinct
// ones. Two targets are the same whatever their case and surrounding spaces; an entry keeps
// the text as it was given, trimmed, and a target given again moves to the front as given.
class TargetHistory {
public:
    static constexpr int limit = 20;

    TargetHistory() = default;
    // From what was kept: blank entries, repeats and those past the limit go.
    explicit TargetHistory(const QStringList &kept);

    void add(const QString &target);
    // Removes the entry that is the same as `target`; false when there is none.
    bool remove(const QString &target);
    void clear() { list.clear(); }

    const QStringList &entries() const { return list; }

private:
    qsizetype index_of(const QString &target) const;

    QStringList list;
};
