// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/owners/network_owner.h"
#include "window/cells/cell_text_delegate.h"

#include <QTableWidgetItem>

#include <functional>

class QFontMetrics;

// Whose network an address is in, as far as the trace has found (TraceRun::owner_of).
using OwnerSource = std::function<NetworkOwner(const QString &address)>;

// A cell of the owner's columns: the AS of its row's responder ("AS15169 GOOGLE", or the class
// in words) or its country's code, and the whole owner as its tooltip and for a screen reader.
// It keeps the address alone and asks the source whenever it is read, so that an owner found
// later shows as its cell is painted again, with no change to the cell. A single trace's rows
// do without these cells while no screen reader listens: the delegate paints the owner of
// the row's address.
class OwnerCell : public QTableWidgetItem {
public:
    enum Part { AsPart, CountryPart };
    // The responder's address.
    static constexpr int address_role = Qt::UserRole + 22;
    // The AS text without the "+N" of the hop's other responders, for the delegate.
    static constexpr int as_text_role = Qt::UserRole + 20;
    // How many other responders the hop has (over rounds).
    static constexpr int others_role = Qt::UserRole + 21;

    // `source` outlives the cell (the table keeps it).
    OwnerCell(const OwnerSource &source, Part part, QString address, int others = 0);

    QVariant data(int role) const override;
    QTableWidgetItem *clone() const override { return new OwnerCell(*this); }

    // Over rounds: the responder the row shows, and how many others answered for its hop. The
    // cell is painted again when they change.
    void show_responder(const QString &address, int others);

    // What a cell of `part` gives in `role` for the responder `address` and its hop's
    // `others`, with or without an item.
    static QVariant owner_data(const OwnerSource &source, Part part, const QString &address,
                               int others, int role);

private:
    Part part() const { return static_cast<Part>(type() - UserType - 100); }

    const OwnerSource *source;
    QString responder;
    int other_count = 0;
};

// The AS text in `width` pixels: where it is longer, its name elided at its right with "…"
// after the AS's number, kept whole, and the "+N" of the hop's other responders whole after
// it, as the address column shows it.
QString elided_owner_text(const QString &as_text, int others, const QFontMetrics &metrics,
                          int width);

// Paints an owner's column, from its cells, or where a single trace's row has none from the
// owner of the row's address: the AS's text too long for its cell elides between its number
// and its "+N"; the tooltip gives the whole owner.
class OwnerDelegate : public CellTextDelegate {
    Q_OBJECT
public:
    // `source` outlives the delegate (the table keeps both).
    OwnerDelegate(const OwnerSource &source, OwnerCell::Part part, QObject *parent = nullptr);

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The cell as it is painted in option->rect (public: what a cell shows, for a test).
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The cell's data in `role`: its item's, or that of its row's address.
    QVariant owner_data(const QModelIndex &index, int role) const;

    const OwnerSource *source;
    OwnerCell::Part part;
};
