// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cells/owner_cell.h"

#include "window/cells/hop_cell.h"
#include "window/cells/hop_columns.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

// Shows who owns the network of a hop's responder, as an AS text or a country, looked up when a
// view asks and not stored in the cell. OwnerCell holds an address and a count of other
// responders, while OwnerDelegate gives the same answers for rows that have no such cell, from the
// address column's text. Both go through the static owner_data(), so the wording is the same
// either way. Cell and delegate keep a pointer to the source, which must outlive them. The item
// types start at UserType + 100, clear of the column numbers that HopCell adds to UserType.
OwnerCell::OwnerCell(const OwnerSource &source, Part part, QString address, int others)
    : QTableWidgetItem(UserType + 100 + part), source(&source), responder(std::move(address)),
      other_count(others) {
    setFlags(kReadOnlyCell);
}

void OwnerCell::show_responder(const QString &address, int others) {
    if (address == responder && others == other_count)
        return;
    // Set before the notices below, since data() works out its texts from these two fields.
    responder = address;
    other_count = others;
    // A change notice, as a text set on the cell would give: the view paints the cell again.
    // An item tells of a role only when its value changes, so both are kept: a new responder
    // with as many others as before is a change too.
    QTableWidgetItem::setData(address_role, address);
    QTableWidgetItem::setData(others_role, others);
}

QVariant OwnerCell::data(int role) const {
    QVariant own = QTableWidgetItem::data(role);
    if (own.isValid())
        return own;
    // Valid even when the address is empty, as a QVariant holding an empty QString is.
    // OwnerDelegate relies on this to tell a row with an OwnerCell from one without.
    if (role == address_role)
        return responder;
    return owner_data(*source, part(), responder, other_count, role);
}

QVariant OwnerCell::owner_data(const OwnerSource &source, Part part, const QString &address,
                               int others, int role) {
    // Roles that need no owner are answered or refused here, so that a view asking for fonts or
    // colours causes no lookup.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
    case as_text_role:
        break;
    case others_role:
        return others;
    case Qt::TextAlignmentRole:
        return part == CountryPart ? QVariant(int(Qt::AlignCenter)) : QVariant();
    default:
        return {};
    }
    if (address.isEmpty() || !source)
        return {};
    const NetworkOwner owner = source(address);
    // An unknown owner leaves the cell empty, and without a tooltip.
    if (!owner.known())
        return {};
    // These give the full text for either part, with the others in words: "; 1 other responder" or
    // "; 2 other responders".
    if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        if (others == 0)
            return owner.full_text();
        return QStringLiteral("%1; %2 other responder%3")
            .arg(owner.full_text())
            .arg(others)
            .arg(others == 1 ? QString() : QStringLiteral("s"));
    }
    if (part == CountryPart)
        return owner.country;
    const QString text = owner.as_text();
    // as_text_role leaves out the count, so that the delegate can shorten the text and add the
    // count after it.
    if (role == as_text_role || others == 0 || text.isEmpty())
        return text;
    return QStringLiteral("%1 +%2").arg(text).arg(others);
}

// Shortens the AS text but never the count. If each character were 10 wide, "AS64500 Example Net"
// with 2 others would need 220; in 180 the name gets 180 - 80 - 30 = 70 and the result is "AS64500
// Exampl… +2".
QString elided_owner_text(const QString &as_text, int others, const QFontMetrics &metrics,
                          int width) {
    const QString suffix = others > 0 ? QStringLiteral(" +%1").arg(others) : QString();
    QString whole = as_text + suffix;
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // The AS's number stays whole where it can, its name elides after it.
    const qsizetype space = as_text.indexOf(QLatin1Char(' '));
    if (as_text.startsWith(QLatin1String("AS")) && space > 0) {
        const QString number = as_text.left(space + 1);
        const int room =
            width - metrics.horizontalAdvance(number) - metrics.horizontalAdvance(suffix);
        // With no room for even an ellipsis after the number, the text is elided as a whole below,
        // number included.
        if (room >= metrics.horizontalAdvance(QChar(0x2026)))
            return number + metrics.elidedText(as_text.mid(space + 1), Qt::ElideRight, room) +
                   suffix;
    }
    // In a cell narrower than the count the room is 0, not negative, and the count is still
    // returned.
    const int room = std::max(0, width - metrics.horizontalAdvance(suffix));
    return metrics.elidedText(as_text, Qt::ElideRight, room) + suffix;
}

OwnerDelegate::OwnerDelegate(const OwnerSource &source, OwnerCell::Part part, QObject *parent)
    : CellTextDelegate(parent), source(&source), part(part) {}

// A valid address_role means that the cell is an OwnerCell and answers for itself. Otherwise the
// row has one responder, so the others are 0.
QVariant OwnerDelegate::owner_data(const QModelIndex &index, int role) const {
    if (index.data(OwnerCell::address_role).isValid())
        return index.data(role);
    // A single trace's row without the cell: its address is the address column's text.
    return OwnerCell::owner_data(
        *source, part, index.siblingAtColumn(HopColumns::AddressColumn).data().toString(), 0, role);
}

// CellTextDelegate::paint() takes its text from here, so an AS text arrives there already
// shortened to the cell and can be drawn from the kept layouts.
void OwnerDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    CellTextDelegate::initStyleOption(option, index);
    if (!index.data(OwnerCell::address_role).isValid()) {
        option->text = owner_data(index, Qt::DisplayRole).toString();
        if (part == OwnerCell::CountryPart)
            option->displayAlignment = Qt::AlignCenter;
        // Laid out as a cell with text is: the style reads the feature.
        if (!option->text.isEmpty())
            option->features |= QStyleOptionViewItem::HasDisplay;
    }
    if (part != OwnerCell::AsPart || option->text.isEmpty() || option->rect.width() <= 0)
        return;
    // The text's room as the style works it out: the cell less a margin each side.
    const QWidget *widget = option->widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Starts from the bare AS text, because option->text may already end in the count, which would
    // then appear twice.
    option->text = elided_owner_text(owner_data(index, OwnerCell::as_text_role).toString(),
                                     owner_data(index, OwnerCell::others_role).toInt(),
                                     option->fontMetrics, option->rect.width() - 2 * margin);
}

// Steps in only for rows without an OwnerCell, whose index has no tooltip to give. When the owner
// is not known the event goes on to the base class.
bool OwnerDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                              const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (event && event->type() == QEvent::ToolTip &&
        !index.data(OwnerCell::address_role).isValid()) {
        const QString whole = owner_data(index, Qt::ToolTipRole).toString();
        if (!whole.isEmpty()) {
            QToolTip::showText(event->globalPos(), whole, view);
            return true;
        }
    }
    return CellTextDelegate::helpEvent(event, view, option, index);
}
