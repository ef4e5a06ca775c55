// SPDX-License-Identifier: GPL-2.0-or-later
// The hex view's table over the image buffer.
#include "hexmodel.h"

#include <QFont>
#include <QFontDatabase>

#include "../platform/msg.h"

// Shows a byte buffer as a grid and writes edits back into it. Views read through data, and a
// typed cell goes through setData to setByte, which changes the buffer and announces both the cell
// and its row's ASCII text. fill does the same for a range, while setBytes replaces everything and
// resets the views. The read-only flag stops only edits made through setData; setByte and fill
// ignore it.
HexModel::HexModel(QObject *parent)
    : QAbstractTableModel(parent), font(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
}

void HexModel::setBytes(const QByteArray &data)
{
    // The row count may change with the new buffer, so views must drop their indexes, which
    // dataChanged would not make them do.
    beginResetModel();
    buf = data;
    endResetModel();
}

void HexModel::fill(int from, int to, quint8 value)
{
    // A range that doesn't fit is refused whole, not clipped; an empty buffer refuses every range.
    if (from < 0 || to >= buf.size() || from > to)
        return;
    for (int a = from; a <= to; a++)
        buf[a] = (char)value;
    // One signal covers whole rows, ASCII included: 20 to 40 refreshes rows 1 and 2.
    emit dataChanged(index(from / BYTES_PER_ROW, 0), index(to / BYTES_PER_ROW, ASCII_COLUMN));
    emit edited();
}

bool HexModel::setByte(int addr, quint8 value)
{
    if (addr < 0 || addr >= buf.size())
        return false;
    buf[addr] = (char)value;
    QModelIndex i = indexOf(addr);
    emit dataChanged(i, i);
    // The row's ASCII text is built from the same byte, so it would go stale without its own
    // signal.
    QModelIndex a = index(i.row(), ASCII_COLUMN);
    emit dataChanged(a, a);
    emit edited();
    return true;
}

QModelIndex HexModel::indexOf(int addr) const
{
    // Address 37 is row 2, column 5.
    return index(addr / BYTES_PER_ROW, addr % BYTES_PER_ROW);
}

int HexModel::rowCount(const QModelIndex &parent) const
{
    // Rounded up, so 17 bytes take two rows. A valid parent has no children, as a table model
    // requires.
    return parent.isValid() ? 0 : (int)((buf.size() + BYTES_PER_ROW - 1) / BYTES_PER_ROW);
}

int HexModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : BYTES_PER_ROW + 1;
}

static QString hex(unsigned v, int digits)
{
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QVariant HexModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    int row = index.row(), col = index.column();
    int addr = row * BYTES_PER_ROW + col;
    if (role == Qt::FontRole)
        return font;
    // Must precede the range test: for this column addr is already the next row's first byte, past
    // the end on a full last row.
    if (col == ASCII_COLUMN) {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return QVariant();
        QString s;
        for (int i = 0; i < BYTES_PER_ROW && row * BYTES_PER_ROW + i < buf.size(); i++) {
            unsigned char c = (unsigned char)buf[row * BYTES_PER_ROW + i];
            s += c >= 0x20 && c < 0x7F ? QLatin1Char((char)c) : QLatin1Char('.');
        }
        return s;
    }
    // Cells after the last byte of a partly filled row stay empty.
    if (addr >= buf.size())
        return QVariant();
    unsigned char b = (unsigned char)buf[addr];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return hex(b, 2);
    case Qt::AccessibleTextRole:
        return QString::fromUtf8(_("Indirizzo %1: %2")).arg(hex(addr, 4), hex(b, 2));
    case Qt::TextAlignmentRole:
        return Qt::AlignCenter;
    default:
        return QVariant();
    }
}

bool HexModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checked here too, since setData can be called without asking flags.
    if (role != Qt::EditRole || readOnly || index.column() == ASCII_COLUMN)
        return false;
    bool ok = false;
    QString text = value.toString().trimmed();
    unsigned v = text.toUInt(&ok, 16);
    // One or two hex digits pass, "a" giving 0x0A; empty or longer text leaves the byte alone.
    if (!ok || text.size() > 2 || v > 0xFF)
        return false;
    return setByte(index.row() * BYTES_PER_ROW + index.column(), (quint8)v);
}

Qt::ItemFlags HexModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() != ASCII_COLUMN && !readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant HexModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    // Row 2 is headed 0020, its first address.
    if (o == Qt::Vertical)
        return hex(section * BYTES_PER_ROW, 4);
    if (section == ASCII_COLUMN)
        return QStringLiteral("ASCII");
    return hex(section, 2);
}
