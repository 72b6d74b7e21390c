#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>
#include <QTableView>

#include "codepage.h"

class MonitorRowModel;

/// The coloured monitor list: four columns ("序号", "C/O/R/S", "数据长度", "数据"), one row per
/// port event, each row's background chosen by its type. It also keeps the list owner's row
/// counter and hex flag, so every owner formats and numbers rows the same way.
class CListCtrlEx : public QTableView {
    Q_OBJECT
public:
    static constexpr int kNarrowColumnWidth = 60;
    static constexpr int kPseudoMonitorDataWidth = 573;
    static constexpr int kSerialMonitorDataWidth = 590;

    explicit CListCtrlEx(QWidget* parent = nullptr);

    void SetDataColumnWidth(int pixels);
    /// The ANSI code page text rows ("CHR: ") are decoded from and the record file is written in.
    void SetCodePage(platform::CodePage page) { m_codePage = page; }

    /// Hexadecimal data text for rows added from now on.
    void SetHex(bool hex) { m_hex = hex; }
    bool Hex() const { return m_hex; }
    /// The number the next row gets.
    std::size_t RowCounter() const { return m_rowCounter; }

    /// Appends an "O" (opened) or "C" (closed) row.
    void AddStateRow(bool opened);
    /// Appends an "S" or "R" row; missing bytes or a count of 0 add nothing.
    void AddDataRow(char16_t type, const std::uint8_t* bytes, std::size_t count);
    /// Deletes all rows and numbers from 0 again.
    void ClearRows();

    int RowCount() const;
    /// The text of a cell, complete however long.
    QString Text(int row, int column) const;

    /// Writes the record file of all rows to the path; false when it cannot be written whole.
    bool WriteRecordFile(const QString& path, int ascLegendBlanks) const;
    /// Writes the record file under the name in the current directory and reports the outcome.
    void SaveRecordFile(const QString& fileName, int ascLegendBlanks, const QString& successMessage);

signals:
    /// A click on a row (the list's click notification).
    void RowClicked(int row);

protected:
    void changeEvent(QEvent* event) override;

private:
    void FitShownLength();

    MonitorRowModel* m_model;
    platform::CodePage m_codePage = platform::CodePage::Gbk;
    bool m_hex = false;
    std::size_t m_rowCounter = 0;
};
