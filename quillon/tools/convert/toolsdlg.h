#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "fileconvert.h"
#include "fileconvertjob.h"
#include "glyph.h"

namespace Ui {
class CToolsDlg;
}

class QThread;
class QTimer;

/// The tools page: byte converter, seven-segment codes, glyph maker and the Hex/Bin conversions.
class CToolsDlg : public QWidget {
    Q_OBJECT
public:
    explicit CToolsDlg(QWidget* parent = nullptr);
    ~CToolsDlg() override;

    /// True while a file conversion runs.
    bool Converting() const { return m_job != nullptr; }

private:
    void SetByte(std::uint8_t v, bool binary, bool decimal, bool hex);
    void OnBitToggled();
    void OnParseBinary();
    void OnParseDecimal();
    void OnParseHex();
    void OnSegmentToggled();
    void OnMakeGlyph();
    void ChooseFile(int editId, bool hex);
    void RunConversion(std::function<quillon::FileConvertOutcome(quillon::ConvertProgress*)> conversion);
    void OnConversionDone();

    std::unique_ptr<Ui::CToolsDlg> m_ui;
    std::uint8_t m_byte = 0;
    std::uint8_t m_segments = 0;
    quillon::GlyphFonts m_fonts;
    quillon::ConvertProgress m_progress;
    quillon::FileConvertOutcome m_outcome;
    QThread* m_job = nullptr;
    QTimer* m_progressTimer;
};
