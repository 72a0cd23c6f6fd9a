// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cli/target_history.h"

#include <algorithm>

// Holds a most-recent-first list whose rules are all applied in add(): trimming, dropping repeats
// and capping the length. This constructor replays the kept entries through it, and index_of()
// decides for both add() and remove() when two targets match.
TargetHistory::TargetHistory(const QStringList &kept) {
    // Oldest first, so that the most recent of any repeats stays where it was.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        add(*it);
}

qsizetype TargetHistory::index_of(const QString &target) const {
    const QString key = target.trimmed();
    const auto it = std::find_if(list.cbegin(), list.cend(), [&key](const QString &entry) {
        return entry.compare(key, Qt::CaseInsensitive) == 0;
    });
    return it == list.cend() ? -1 : it - list.cbegin();
}

void TargetHistory::add(const QString &target) {
    const QString entry = target.trimmed();
    if (entry.isEmpty())
        return;
    // The old copy goes before the prepend, so a repeat in a full list does not push out the
    // oldest entry.
    if (const qsizetype at = index_of(entry); at >= 0)
        list.removeAt(at);
    list.prepend(entry);
    while (list.size() > limit)
        list.removeLast();
}

bool TargetHistory::remove(const QString &target) {
    const qsizetype at = index_of(target);
    if (at < 0)
        return false;
    list.removeAt(at);
    return true;
}
