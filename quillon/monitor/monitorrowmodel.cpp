#include "monitorrowmodel.h"

#include <algorithm>

#include <QBrush>
#include <QColor>

namespace {

const std::u16string& Cell(const monitor::MonitorRow& row, int column) {
    switch (column) {
    case MonitorRowModel::kNumberColumn:
        return row.number;
    case MonitorRowModel::kTypeColumn:
        return row.type;
    case MonitorRowModel::kCountColumn:
        return row.count;
    default:
        return row.data;
    }
}

QVariant Alignment(int column) {
    const Qt::Alignment alignment =
        column == MonitorRowModel::kDataColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
    return QVariant::fromValue(alignment);
}

}  // namespace

MonitorRowModel::MonitorRowModel(QObject* parent) : QAbstractTableModel(parent) {}

int MonitorRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MonitorRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant MonitorRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount)
        return {};
    const monitor::MonitorRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        const std::u16string& text = Cell(row, index.column());
        std::size_t shown = std::min<std::size_t>(text.size(), static_cast<std::size_t>(m_shownLength));
        // A surrogate pair is not cut in half.
        if (shown < text.size() && QChar::isHighSurrogate(text[shown - 1]))
            --shown;
        return QString::fromUtf16(text.data(), static_cast<qsizetype>(shown));
    }
    case Qt::BackgroundRole: {
        const monitor::Rgb colour = monitor::RowBackground(row.type);
        return QBrush(QColor(colour.red, colour.green, colour.blue));
    }
    case Qt::TextAlignmentRole:
        return Alignment(index.column());
    default:
        return {};
    }
}

QVariant MonitorRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return Alignment(section);
    if (role != Qt::DisplayRole)
        return {};
    static const char16_t* const kHeads[] = {u"序号", u"C/O/R/S", u"数据长度", u"数据"};
    return QString::fromUtf16(kHeads[section]);
}

QString MonitorRowModel::CellText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount)
        return {};
    return QString::fromStdU16String(Cell(m_rows[static_cast<std::size_t>(row)], column));
}

void MonitorRowModel::SetShownLength(int characters) {
    characters = std::max(characters, 2);
    if (characters == m_shownLength)
        return;
    m_shownLength = characters;
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), {Qt::DisplayRole});
}

void MonitorRowModel::Append(monitor::MonitorRow row) {
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void MonitorRowModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    endResetModel();
}
