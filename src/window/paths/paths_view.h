// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTableWidget>

class RouteTracker;

// The distinct paths a series of rounds took, one a row in the order first seen: the path's
// hops as addresses, its rounds and their share of all, when it was last seen, and the loss
// and average round trip at its last hop. It follows the tracker whenever told the paths
// changed while it shows, else when it shows.
class PathsView : public QTableWidget {
    Q_OBJECT

public:
    enum Column { PathColumn, RoundsColumn, ShareColumn, LastSeenColumn, LossColumn, AvgColumn };

    explicit PathsView(const RouteTracker &routes, QWidget *parent = nullptr);

    // The tracker's paths changed.
    void refresh();

    // A path's hops as one line: "10.77.0.2 > 10.77.1.2 > * > 10.77.3.2".
    static QString path_text(const QStringList &hops);

    // Room for the column titles and two rows.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill();

    const RouteTracker &tracker;
    bool stale = false; // changed while hidden
};
