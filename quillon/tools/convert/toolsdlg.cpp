#include "toolsdlg.h"

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTextEdit>
#include <QTimer>
#include <QtMath>

#include "bytetools.h"
#include "codepage.h"
#include "filedialog.h"
#include "glyphfonts.h"
#include "hextypedlg.h"
#include "messagebox.h"
#include "plaintext.h"
#include "ui_toolsdlg.h"
#include "window.h"

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The first character of a text, whole: a surrogate pair is one character.
QString FirstCharacter(const QString& text) {
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return text.left(2);
    return text.left(1);
}

// Segment buttons as large as their letters in the window's font, and no smaller than drawn.
void SizeSegments(const std::array<QToolButton*, 8>& segments) {
    const QFontMetrics metrics = segments[0]->fontMetrics();
    const int thick = std::max(12, metrics.height() + 4);
    for (QToolButton* button : segments) {
        const bool upright = button->minimumHeight() > button->minimumWidth();
        const int letter = metrics.horizontalAdvance(button->text()) + 8;
        if (upright)
            button->setFixedSize(std::max(thick, letter), button->minimumHeight());
        else
            button->setFixedSize(std::max(button->minimumWidth(), letter), thick);
    }
}

std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// Segment buttons lit and unlit; the pictures are drawn by the style.
const char* const kSegmentStyle =
    "QToolButton { background: #d8d8d8; border: 1px solid #b0b0b0; border-radius: 3px; color: #808080; }"
    "QToolButton:checked { background: #e02020; border-color: #a00000; color: white; }";

// Places the bit boxes (bit 7 first) so that each one's tick box stands over its digit in the
// label below the row, whatever the font's digit and blank widths.
void AlignBitBoxes(QHBoxLayout* row, const QLabel* label, const std::array<QCheckBox*, 8>& boxes) {
    const QString text = label->text();
    const QFontMetrics metrics = label->fontMetrics();
    std::array<int, 8> centres{};
    for (int i = 0; i < 8; ++i) {
        const qsizetype at = text.indexOf(QString::number(7 - i));
        if (at < 0)
            return;
        centres[static_cast<std::size_t>(i)] = label->contentsRect().left() +
                                               metrics.horizontalAdvance(text.left(at)) +
                                               metrics.horizontalAdvance(text.at(at)) / 2;
    }
    QStyleOptionButton option;
    option.initFrom(boxes[0]);
    option.rect = QRect(QPoint(0, 0), boxes[0]->sizeHint());
    const int indicatorCentre =
        boxes[0]->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, boxes[0]).center().x();
    row->setSpacing(0);
    row->insertSpacing(0, std::max(0, centres[0] - indicatorCentre));
    for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
        boxes[i]->setFixedWidth(std::max(1, centres[i + 1] - centres[i]));
}

}  // namespace

CToolsDlg::CToolsDlg(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CToolsDlg>()), m_fonts(quillon::BuiltInGlyphFonts()),
      m_progressTimer(new QTimer(this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);

    // Boxes for bits 7 down to 0.
    const std::array<QCheckBox*, 8> bits = {m_ui->id1010, m_ui->id1011, m_ui->id1028, m_ui->id1029,
                                            m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1033};
    for (QCheckBox* box : bits)
        connect(box, &QCheckBox::toggled, this, &CToolsDlg::OnBitToggled);
    AlignBitBoxes(m_ui->layout2, m_ui->bitLabel, bits);
    connect(m_ui->id1051, &QPushButton::clicked, this, &CToolsDlg::OnParseBinary);
    connect(m_ui->id1052, &QPushButton::clicked, this, &CToolsDlg::OnParseDecimal);
    connect(m_ui->id1053, &QPushButton::clicked, this, &CToolsDlg::OnParseHex);

    // Segments a to g, then the dot.
    const std::array<QToolButton*, 8> segments = {m_ui->id1007, m_ui->id1012, m_ui->id1013, m_ui->id1014,
                                                  m_ui->id1021, m_ui->id1023, m_ui->id1034, m_ui->id1038};
    for (QToolButton* button : segments) {
        button->setStyleSheet(QString::fromLatin1(kSegmentStyle));
        connect(button, &QToolButton::toggled, this, &CToolsDlg::OnSegmentToggled);
    }
    SizeSegments(segments);
    // The table's rows break after every eighth value, never inside one: its values have no
    // break between them, so the lines are as wide as eight values in a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (m_ui->id1019->font().pointSizeF() > 0)
        fixed.setPointSizeF(m_ui->id1019->font().pointSizeF());
    m_ui->id1019->setFont(fixed);
    const qreal digit = QFontMetricsF(m_ui->id1019->font()).horizontalAdvance(QLatin1Char('0'));
    const qreal margins = 2 * m_ui->id1019->document()->documentMargin();  // inside the wrap width
    m_ui->id1019->setLineWrapMode(QTextEdit::FixedPixelWidth);
    m_ui->id1019->setLineWrapColumnOrWidth(qCeil(digit * (8 * 5 + 0.5) + margins));
    m_ui->id1019->setWordWrapMode(QTextOption::WrapAnywhere);
    m_ui->id1019->setPlainText(FromUtf8(std::string(quillon::SegmentDigitTable())));

    connect(m_ui->id1049, &QPushButton::clicked, this, &CToolsDlg::OnMakeGlyph);
    // One character, which may take two UTF-16 units (😀): the edit's own limit would keep half.
    m_ui->id1020->setMaxLength(2);
    connect(m_ui->id1020, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString first = FirstCharacter(text);
        if (first != text)
            m_ui->id1020->setText(first);
    });
    m_ui->id1020->setText(QStringLiteral("中"));
    for (QLineEdit* path : {m_ui->id1055, m_ui->id1056, m_ui->id1060}) {
        path->setMinimumWidth(path->fontMetrics().averageCharWidth() * 36);
        connect(path, &QLineEdit::textChanged, path,
                [path](const QString& text) { uikit::SetPlainToolTip(path, text); });
    }

    connect(m_ui->id1189, &QPushButton::clicked, this, [this] { ChooseFile(1055, false); });
    connect(m_ui->id1190, &QPushButton::clicked, this, [this] { ChooseFile(1056, true); });
    connect(m_ui->id1191, &QPushButton::clicked, this, [this] { ChooseFile(1060, true); });
    connect(m_ui->id1186, &QPushButton::clicked, this, [this] {
        const QString path = m_ui->id1055->text();
        RunConversion([path](quillon::ConvertProgress* p) { return quillon::BinToText(path, p); });
    });
    connect(m_ui->id1187, &QPushButton::clicked, this, [this] {
        const auto type = CHexTypeDlg::Ask(this);
        if (!type)
            return;
        const QString path = m_ui->id1056->text();
        RunConversion([path, type](quillon::ConvertProgress* p) { return quillon::HexToText(path, *type, p); });
    });
    connect(m_ui->id1192, &QPushButton::clicked, this, [this] {
        const auto type = CHexTypeDlg::Ask(this);
        if (!type)
            return;
        const QString path = m_ui->id1060->text();
        RunConversion([path, type](quillon::ConvertProgress* p) { return quillon::HexToBin(path, *type, p); });
    });
    m_progressTimer->setInterval(50);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        const auto total = m_progress.total.load(std::memory_order_relaxed);
        const auto done = m_progress.done.load(std::memory_order_relaxed);
        m_ui->convertProgress->setValue(total ? static_cast<int>(done * 100 / total) : 0);
    });

    SetByte(0, true, true, true);
    OnSegmentToggled();
}

CToolsDlg::~CToolsDlg() {
    if (m_job) {
        m_job->wait();
        delete m_job;
    }
}

void CToolsDlg::SetByte(std::uint8_t v, bool binary, bool decimal, bool hex) {
    m_byte = v;
    const quillon::ByteFields fields = quillon::ShowByte(v);
    if (binary)
        m_ui->id1008->setText(FromUtf8(fields.binary));
    if (decimal)
        m_ui->id1009->setText(FromUtf8(fields.decimal));
    if (hex)
        m_ui->id1015->setText(FromUtf8(fields.hex));
    const std::array<QCheckBox*, 8> bits = {m_ui->id1010, m_ui->id1011, m_ui->id1028, m_ui->id1029,
                                            m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1033};
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const QSignalBlocker block(bits[i]);
        bits[i]->setChecked((v >> (7 - i) & 1) != 0);
    }
}

void CToolsDlg::OnBitToggled() {
    const std::array<QCheckBox*, 8> bits = {m_ui->id1010, m_ui->id1011, m_ui->id1028, m_ui->id1029,
                                            m_ui->id1030, m_ui->id1031, m_ui->id1032, m_ui->id1033};
    unsigned v = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]->isChecked())
            v |= 1u << (7 - i);
    SetByte(static_cast<std::uint8_t>(v), true, true, true);
}

void CToolsDlg::OnParseBinary() {
    SetByte(quillon::ParseBinary(ToU16(m_ui->id1008->text())), false, true, true);
}

void CToolsDlg::OnParseDecimal() {
    const auto v = quillon::ParseDecimal(ToU16(m_ui->id1009->text()));
    if (!v) {
        uikit::ShowMessage(this, QStringLiteral("最大值不能够超过255！"), uikit::MessageKind::Warning);
        return;
    }
    SetByte(*v, true, false, true);
}

void CToolsDlg::OnParseHex() {
    const QByteArray ansi = platform::EncodeText(m_ui->id1015->text());
    SetByte(quillon::ParseHex(std::string_view(ansi.constData(), static_cast<std::size_t>(ansi.size()))), true, true,
            false);
}

void CToolsDlg::OnSegmentToggled() {
    const std::array<QToolButton*, 8> segments = {m_ui->id1007, m_ui->id1012, m_ui->id1013, m_ui->id1014,
                                                  m_ui->id1021, m_ui->id1023, m_ui->id1034, m_ui->id1038};
    unsigned s = 0;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i]->isChecked())
            s |= 1u << i;
    m_segments = static_cast<std::uint8_t>(s);
    const quillon::SegmentCodeTexts codes = quillon::SegmentCodes(m_segments);
    m_ui->id1016->setText(FromUtf8(codes.commonAnode));
    m_ui->id1017->setText(FromUtf8(codes.commonCathode));
}

void CToolsDlg::OnMakeGlyph() {
    const QString first = FirstCharacter(m_ui->id1020->text());
    const QByteArray ansi = platform::EncodeText(first);
    // A character the code page cannot hold would come back as '?': it has no glyph here.
    const bool representable = platform::DecodeText(ansi) == first;
    const quillon::Glyph glyph =
        representable ? quillon::MakeGlyph(std::string_view(ansi.constData(), static_cast<std::size_t>(ansi.size())),
                                           m_fonts)
                      : quillon::MissingWideGlyph();
    m_ui->glyphPreview->SetGlyph(glyph);
    m_ui->id1050->setPlainText(FromUtf8(quillon::GlyphOutputText(glyph)));
    if (!glyph.found && !first.isEmpty())
        uikit::ShowMessage(this, QStringLiteral("字库中没有“%1”的字模，输出的是空白字模！").arg(first),
                           uikit::MessageKind::Warning);
}

void CToolsDlg::ChooseFile(int editId, bool hex) {
    const QString path =
        hex ? uikit::AskOpenFileName(this, QStringLiteral("hex"), QStringLiteral("HEX Files (*.hex)|*.hex;||"))
            : uikit::AskOpenFileName(this, QStringLiteral("bin"), QStringLiteral("BIN Files (*.bin)|*.bin;||"));
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("id%1").arg(editId)))
        edit->setText(path);
}

void CToolsDlg::RunConversion(std::function<quillon::FileConvertOutcome(quillon::ConvertProgress*)> conversion) {
    if (m_job)
        return;
    m_progress.done = 0;
    m_progress.total = 0;
    for (QPushButton* button : {m_ui->id1186, m_ui->id1187, m_ui->id1192})
        button->setEnabled(false);
    m_ui->convertProgress->setValue(0);
    m_ui->convertProgress->setVisible(true);
    // Files of many megabytes take a while; the window keeps working meanwhile.
    m_job = QThread::create([this, conversion] { m_outcome = conversion(&m_progress); });
    connect(m_job, &QThread::finished, this, &CToolsDlg::OnConversionDone);
    m_progressTimer->start();
    m_job->start();
}

void CToolsDlg::OnConversionDone() {
    m_progressTimer->stop();
    m_job->wait();
    delete m_job;
    m_job = nullptr;
    m_ui->convertProgress->setValue(100);
    m_ui->convertProgress->setVisible(false);
    for (QPushButton* button : {m_ui->id1186, m_ui->id1187, m_ui->id1192})
        button->setEnabled(true);
    uikit::ShowMessage(this, m_outcome.message,
                       m_outcome.success ? uikit::MessageKind::Information : uikit::MessageKind::Warning);
}
