#include "listctrlex.h"

#include <algorithm>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHeaderView>

#include "messagebox.h"
#include "monitorrowmodel.h"
#include "recordfile.h"

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent), m_model(new MonitorRowModel(this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Every row is one line high: fixed sections keep long sessions fast to lay out and scroll.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    for (int column = MonitorRowModel::kNumberColumn; column < MonitorRowModel::kDataColumn; ++column)
        setColumnWidth(column, kNarrowColumnWidth);
    SetDataColumnWidth(kPseudoMonitorDataWidth);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { FitShownLength(); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit RowClicked(index.row());
    });
}

void CListCtrlEx::SetDataColumnWidth(int pixels) {
    setColumnWidth(MonitorRowModel::kDataColumn, pixels);
    FitShownLength();
}

void CListCtrlEx::FitShownLength() {
    // As many characters as the narrowest ones fill the data column with: the rest is never seen.
    int narrowest = fontMetrics().horizontalAdvance(QLatin1Char('l'));
    for (const QChar c : QStringLiteral(" .,:;'|i!"))
        narrowest = std::min(narrowest, fontMetrics().horizontalAdvance(c));
    m_model->SetShownLength(columnWidth(MonitorRowModel::kDataColumn) / std::max(narrowest, 1) + 2);
}

void CListCtrlEx::AddStateRow(bool opened) {
    m_model->Append(monitor::StateRow(m_rowCounter, opened));
    scrollToBottom();
    ++m_rowCounter;
}

void CListCtrlEx::AddDataRow(char16_t type, const std::uint8_t* bytes, std::size_t count) {
    if (!bytes || count == 0)
        return;
    std::u16string data;
    if (m_hex) {
        data = monitor::HexDataText(bytes, count);
    } else {
        // The bytes are shown as a C string: the text ends at the first zero byte.
        const auto* end = std::find(bytes, bytes + count, std::uint8_t{0});
        const QByteArray text(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(end - bytes));
        data = monitor::CharDataText(platform::DecodeText(text, m_codePage).toStdU16String());
    }
    m_model->Append(monitor::DataRow(m_rowCounter, type, count, std::move(data)));
    scrollToBottom();
    ++m_rowCounter;
}

void CListCtrlEx::ClearRows() {
    m_rowCounter = 0;
    m_model->Clear();
}

int CListCtrlEx::RowCount() const {
    return m_model->rowCount();
}

QString CListCtrlEx::Text(int row, int column) const {
    return m_model->CellText(row, column);
}

bool CListCtrlEx::WriteRecordFile(const QString& path, int ascLegendBlanks) const {
    const QString text = QString::fromStdU16String(monitor::RecordFileText(m_model->Rows(), ascLegendBlanks));
    const QByteArray bytes = platform::EncodeText(text, m_codePage);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

void CListCtrlEx::SaveRecordFile(const QString& fileName, int ascLegendBlanks, const QString& successMessage) {
    const QString path = QDir::current().filePath(fileName);
    if (WriteRecordFile(path, ascLegendBlanks))
        uikit::ShowMessage(window(), successMessage);
    else
        uikit::ShowMessage(window(), QStringLiteral("保存记录失败，无法写入文件：") + path, uikit::MessageKind::Error);
}

void CListCtrlEx::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitShownLength();
}
