#include "bmp2hexdlg.h"

#include <QFile>

#include "bmparray.h"
#include "bmpdecode.h"
#include "codepage.h"
#include "filedialog.h"
#include "messagebox.h"
#include "ui_bmp2hexdlg.h"
#include "window.h"

namespace {

constexpr qsizetype kShownCharacters = 512;

}  // namespace

CBmp2HexDlg::CBmp2HexDlg(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CBmp2HexDlg>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1007, &QPushButton::clicked, this, &CBmp2HexDlg::ChooseBitmap);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CBmp2HexDlg::GenerateBitmapCode);
}

CBmp2HexDlg::~CBmp2HexDlg() = default;

void CBmp2HexDlg::ChooseBitmap() {
    m_ui->id1008->setText(
        uikit::AskOpenFileName(this, QStringLiteral("bmp"), QStringLiteral("BMP Files (*.bmp)|*.bmp;||")));
}

void CBmp2HexDlg::GenerateBitmapCode() {
    const QString path = m_ui->id1008->text();
    QByteArray bytes;
    QFile file(path);
    const bool read = !path.isEmpty() && file.open(QIODevice::ReadOnly) && (bytes = file.readAll()).size() == file.size();
    const quillon::BmpConversion result =
        read ? quillon::BmpToArray(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size())),
                                   quillon::DecodeBmpWithQt)
             : quillon::BmpConversion{};
    const QString text = QString::fromUtf8(result.text.data(), static_cast<qsizetype>(result.text.size()));
    if (result.status != quillon::BmpConversion::Status::Done) {
        // An unreadable file or one that is no BMP picture of ours gets a text of its own.
        uikit::ShowMessage(this, result.status == quillon::BmpConversion::Status::NotAccepted
                                     ? QStringLiteral("不支持的BMP文件！")
                                     : text,
                           uikit::MessageKind::Warning);
        return;
    }
    m_ui->id1009->setPlainText(text.left(kShownCharacters) + QStringLiteral("...\r\n") + QString(53, QLatin1Char('.')) +
                               QStringLiteral("\r\n\r\n保存的*.h文件在当前位图文件目录下创建！\r\n"));
    QFile header(path.chopped(std::min<qsizetype>(3, path.size())) + QStringLiteral("h"));
    // The text alone: a text file does not end in a terminating zero.
    const QByteArray ansi = platform::EncodeText(text);
    if (!header.open(QIODevice::WriteOnly | QIODevice::Truncate) || header.write(ansi) != ansi.size() ||
        !header.flush())
        uikit::ShowMessage(this, QStringLiteral("创建*.h文件失败！"), uikit::MessageKind::Warning);
}
