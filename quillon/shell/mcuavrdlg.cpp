#include "mcuavrdlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "messagebox.h"
#include "process.h"

CMcuAvrDlg::CMcuAvrDlg(QWidget* parent)
    : QWidget(parent), m_picture(new QLabel(this)), m_programFolder(QCoreApplication::applicationDirPath()) {
    setObjectName(QStringLiteral("id159"));
    auto* layout = new QVBoxLayout(this);
    m_picture->setObjectName(QStringLiteral("id1212"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setCursor(Qt::PointingHandCursor);
    QPixmap picture(QStringLiteral(":/res/BITMAP/217"));
    if (picture.isNull())
        m_picture->setText(QStringLiteral("蓝牙调试助手\n\n(点击启动)"));
    else
        m_picture->setPixmap(picture);
    m_picture->installEventFilter(this);
    layout->addWidget(m_picture);
}

bool CMcuAvrDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_picture && event->type() == QEvent::MouseButtonRelease) {
        // A click is the left button let go over the picture.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_picture->rect().contains(mouse->position().toPoint()))
            BluetoothLaunch();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CMcuAvrDlg::BluetoothLaunch() {
    if (platform::IsExecutableRunning(kProgramFile, m_procRoot.toStdString()))
        return;
    // The assistant is installed beside the program, never written out of it.
    const QFileInfo program(QDir(m_programFolder).filePath(QString::fromLatin1(kProgramFile)));
    if (!program.isFile() || !program.isExecutable() || !platform::StartProgram(program.filePath().toStdString()))
        uikit::ShowMessage(this, QStringLiteral("创建蓝牙调试助手文件失败！"), uikit::MessageKind::Error);
}
