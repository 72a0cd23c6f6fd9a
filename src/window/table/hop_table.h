// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableWidget>

// The hop table. A trace adds its rows at the end, one or a few at a time, and the view follows
// them down: a table view lays all its items out again and repaints its whole viewport for each
// row added, which was most of a row's cost. Here the rows already shown are moved, as pixels,
// and only the new rows are painted. Any other change (rows removed, the model reset, columns
// changed) takes the view's full layout as before.
class HopTable : public QTableWidget {
    Q_OBJECT
public:
    HopTable(int rows, int columns, QWidget *parent = nullptr);
    ~HopTable() override;

    void doItemsLayout() override;

protected:
    void verticalScrollbarValueChanged(int value) override;

private:
    void note_rows_added(const QModelIndex &parent, int first, int last);
    void note_reshaped() { reshaped = true; }

    int first_added = -1;  // the first row added at the end since the last layout
    bool reshaped = false; // anything else changed since the last layout
};
