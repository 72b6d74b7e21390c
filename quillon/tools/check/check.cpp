/*
 * Runs the checksum page: it turns the typed text into bytes, has ComputeAll work out the check
 * values and writes them into the result fields. The input mode and the CRC-16 choice are kept as
 * members and take effect at the next press of a compute button. A double-click on the edit
 * switches the mode through the event filter. The constructor fills the lists before it connects
 * the handlers, and this order matters for the starting CRC-16 choice.
 */
#include "check.h"

#include <QEvent>
#include <QFile>

#include "codepage.h"
#include "dataareaconvert.h"
#include "mcu51guidecodeviewdlg.h"
#include "ui_check.h"
#include "window.h"

namespace {

const char* kHexCaption = "校验数据[16进制]（双击文本框切换数据类型）";
const char* kTextCaption = "校验数据[字符串]（双击文本框切换数据类型）";
// The number in this text has to be changed together with kMaxData.
const char* kTruncatedNote = "数据超过4096字节，只校验了前4096字节";
const char* kSourceResource = ":/res/Verify/214";

}  // namespace

CCheck::CCheck(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CCheck>()) {
    // Registers the resources explicitly, which Qt needs when they are linked in from a static
    // library.
    Q_INIT_RESOURCE(verify);
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_ui->id1008->clear();
    m_ui->id1003->addItem(QStringLiteral("0x31-国际标准"));
    // The position in this list is cast to Crc16Variant below, so the entries must stay in the
    // order of the enum's values.
    m_ui->id1002->addItems(
        {QStringLiteral("0x8005-美国标准"), QStringLiteral("0x1021-CCITT标准"), QStringLiteral("0xA001-RTU标准  ")});
    m_ui->id1004->addItem(QStringLiteral("0x04C11DB7-文件校验标准  "));
    // No handler is connected yet, so m_crc16 keeps its Default value and the first entry has to
    // be the matching one.
    for (QComboBox* list : {m_ui->id1002, m_ui->id1003, m_ui->id1004})
        list->setCurrentIndex(0);
    m_ui->id1087->setTitle(QString::fromUtf8(kHexCaption));
    // The default style clips a group title to its glyphs' ink, which drops the closing full-width
    // parenthesis of both captions; with a title rule the title is laid out by its advance.
    m_ui->id1087->setStyleSheet(QStringLiteral("QGroupBox::title { padding-right: 0px; }"));
    m_ui->truncationNote->clear();

    connect(m_ui->id1002, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports -1 when a list has no current entry; such an index leaves the last variant in
        // place.
        if (index >= 0 && index <= 2)
            m_crc16 = static_cast<quillon::Crc16Variant>(index);
    });
    connect(m_ui->id1007, &QPushButton::clicked, this, [this] { Compute(false); });
    connect(m_ui->id1013, &QPushButton::clicked, this, [this] { Compute(true); });
    connect(m_ui->id1012, &QPushButton::clicked, this, [this] { m_ui->id1008->clear(); });
    connect(m_ui->id1014, &QPushButton::clicked, this, &CCheck::ShowSource);
    // Mouse events of a text edit are delivered to its viewport, so a filter on the edit itself
    // would miss the double-click.
    m_ui->id1008->viewport()->installEventFilter(this);
}

// Defined here because unique_ptr needs the complete Ui::CCheck, which ui_check.h provides, to
// delete it.
CCheck::~CCheck() = default;

// The pointer is written without a test, so it must not be null. In text mode each line break
// counts as two bytes, so "a", a break and "b" give four. Exactly 4096 bytes are not reported as
// truncated; 4097 are.
QByteArray CCheck::InputBytes(bool* truncated) const {
    const QString text = m_ui->id1008->toPlainText();
    // One byte past the buffer tells that the data was longer than what is checked.
    QByteArray bytes = m_hexMode
                           ? quillon::HexTextToBytes(text, kMaxData + 1)
                           : quillon::TextToAnsiBytes(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    *truncated = bytes.size() > kMaxData;
    if (*truncated)
        bytes.truncate(kMaxData);
    return bytes;
}

void CCheck::Compute(bool invert) {
    bool truncated = false;
    const QByteArray bytes = InputBytes(&truncated);
    // The span only points into bytes, which therefore has to stay alive and unchanged until
    // ComputeAll returns.
    const quillon::ByteSpan data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 static_cast<std::size_t>(bytes.size()));
    const quillon::CheckResults r = quillon::ComputeAll(data, m_crc16, invert);
    const auto show = [](QLineEdit* field, std::uint32_t value, int bits) {
        field->setText(QString::fromStdString(quillon::HexField(value, bits)));
    };
    show(m_ui->id1015, r.evenField, 8);
    show(m_ui->id1009, r.oddField, 8);
    show(m_ui->id1016, r.sum8, 8);
    show(m_ui->id1017, r.sum16, 16);
    show(m_ui->id1019, r.sum32, 32);
    show(m_ui->id1060, r.intelHex, 8);
    show(m_ui->id1064, r.net, 16);
    show(m_ui->id1050, r.crc8, 8);
    show(m_ui->id1055, r.crc16, 16);
    show(m_ui->id1056, r.crc32, 32);
    show(m_ui->id1088, r.bcc, 8);
    // Set on every run, so a note from earlier, longer data disappears.
    m_ui->truncationNote->setText(truncated ? QString::fromUtf8(kTruncatedNote) : QString());
}

// The typed text and the shown results stay as they are; the new mode only changes how the next
// Compute reads the text.
void CCheck::ToggleInputMode() {
    m_hexMode = !m_hexMode;
    m_ui->id1087->setTitle(QString::fromUtf8(m_hexMode ? kHexCaption : kTextCaption));
}

void CCheck::ShowSource() {
    QFile resource(QString::fromLatin1(kSourceResource));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = resource.readAll();
    if (bytes.isEmpty())
        return;
    CMcu51GuideCodeViewDlg::Show(this, QStringLiteral("校验源码预览"), platform::DecodeText(bytes));
}

bool CCheck::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->id1008->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Returning true afterwards consumes the event, so the edit does not also select the word
        // under the mouse.
        ToggleInputMode();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
