// SPDX-License-Identifier: GPL-2.0-or-later
// The image buffer as a table for the hex view: 16 bytes a row, each an
// editable cell of two hex digits, and the row's bytes as ASCII in a last
// column; rows named by their first address.
#ifndef CHIPBURN_GUI_HEXMODEL_H
#define CHIPBURN_GUI_HEXMODEL_H

#include <QAbstractTableModel>
#include <QByteArray>

class HexModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { BYTES_PER_ROW = 16, ASCII_COLUMN = BYTES_PER_ROW };

    explicit HexModel(QObject *parent = nullptr);

    const QByteArray &bytes() const { return buf; }
    // A new buffer: every byte shown anew (its size is the part's).
    void setBytes(const QByteArray &data);
    // Bytes from..to (inclusive) set to value.
    void fill(int from, int to, quint8 value);
    bool setByte(int addr, quint8 value);
    QModelIndex indexOf(int addr) const;
    void setReadOnly(bool on) { readOnly = on; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    // The buffer changed by an edit or a fill (not by setBytes).
    void edited();

private:
    QByteArray buf;
    bool readOnly = false;
    QVariant font; // the fixed font every cell is shown in
};

#endif
