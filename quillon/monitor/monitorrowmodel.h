#pragma once

#include <vector>

#include <QAbstractTableModel>

#include "monitorrow.h"

/// The rows of a monitor list; each row's background follows its "C/O/R/S" text.
class MonitorRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kNumberColumn, kTypeColumn, kCountColumn, kDataColumn, kColumnCount };

    explicit MonitorRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// A cell's complete text, however long (the list is given only what its column can show).
    QString CellText(int row, int column) const;
    /// How many characters of a cell the list is given to draw. Drawing lays out the whole text it
    /// gets, so a row of a few thousand bytes would cost that much at every paint.
    void SetShownLength(int characters);
    int ShownLength() const { return m_shownLength; }

    void Append(monitor::MonitorRow row);
    void Clear();
    const std::vector<monitor::MonitorRow>& Rows() const { return m_rows; }

private:
    std::vector<monitor::MonitorRow> m_rows;
    int m_shownLength = 1024;
};
