/*
 * Connects the encoding page's widgets to EncodeAll. A text change or a newly checked style runs
 * Rebuild, which reads the input, has Encode convert it for each byte encoding and replaces the
 * output. The chosen style is kept in m_style between rebuilds.
 */
#include "unicodedlg.h"

#include <QSignalBlocker>

#include "codepage.h"
#include "ui_unicodedlg.h"
#include "window.h"

namespace {

// ANSI and OEM are code page 936 here, as on a Chinese desktop.
platform::CodePage CodePageOf(quillon::TextEncoding encoding) {
    switch (encoding) {
    case quillon::TextEncoding::Macintosh:
        return platform::CodePage::MacChineseSimp;
    case quillon::TextEncoding::Utf7:
        return platform::CodePage::Utf7;
    case quillon::TextEncoding::Utf8:
        return platform::CodePage::Utf8;
    case quillon::TextEncoding::Ansi:
    case quillon::TextEncoding::Oem:
        break;
    }
    return platform::CodePage::Gbk;
}

std::vector<std::uint8_t> Encode(quillon::TextEncoding encoding, std::u16string_view text) {
    // QChar and char16_t are both 16 bits wide, so the pointer can be cast. QString copies the
    // units, so the view need only last for this call.
    const QByteArray bytes = platform::EncodeText(
        QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())), CodePageOf(encoding));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

CUnicode::CUnicode(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CUnicode>()) {
    // The widgets exist only after setupUi, so the ids and connections must follow it.
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1009, &QPlainTextEdit::textChanged, this, &CUnicode::Rebuild);
    const std::pair<QRadioButton*, quillon::ValueStyle> styles[] = {{m_ui->id1058, quillon::ValueStyle::Prefixed},
                                                                    {m_ui->id1059, quillon::ValueStyle::Comma},
                                                                    {m_ui->id1179, quillon::ValueStyle::Blank}};
    for (const auto& [button, style] : styles) {
        // A style change toggles two buttons, one off and one on; reacting only to the checked one
        // gives a single rebuild. The init-capture copies the structured binding, which C++17
        // cannot capture by name.
        connect(button, &QRadioButton::toggled, this, [this, style = style](bool on) {
            if (!on)
                return;
            m_style = style;
            Rebuild();
        });
    }
    connect(m_ui->id1013, &QPushButton::clicked, this, &CUnicode::Clear);
}

// Defined here because unique_ptr needs the complete Ui::CUnicode, which the header only forward
// declares.
CUnicode::~CUnicode() = default;

void CUnicode::Rebuild() {
    // The edit gives line breaks as LF; the text is encoded with CR LF.
    QString text = m_ui->id1009->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const std::string out = quillon::EncodeAll(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
        m_style, Encode);
    m_ui->id1008->setPlainText(QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())));
}

void CUnicode::Clear() {
    {
        // Without the block, clear() would run Rebuild and write bare headings just before they
        // are cleared.
        const QSignalBlocker block(m_ui->id1009);
        m_ui->id1009->clear();
    }
    m_ui->id1008->clear();
}
