/*
 * Builds one form for both pairing dialogs; the two subclasses differ only in the id, title and
 * note they hand up. The device fields are filled separately by SetDevices, and Pin reads the
 * input field at the moment of the call.
 */
#include "dlgpair.h"

#include "plaintext.h"
#include "ui_dlgpair.h"
#include "window.h"

CDlgPair::CDlgPair(int dialogId, const QString& title, const QString& note, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDlgPair>()) {
    m_ui->setupUi(this);
    // The window follows the naming scheme of its controls: dialogId 132 gives "id132".
    setObjectName(QStringLiteral("id%1").arg(dialogId));
    setWindowTitle(title);
    m_ui->note->setText(note);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->id2, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->id1029->setFocus();  // the devices are shown, only the PIN is typed
}

CDlgPair::~CDlgPair() = default;

void CDlgPair::SetDevices(const QString& local, const QString& remote) {
    m_ui->id1027->setText(local);
    m_ui->id1028->setText(remote);
    // Names from the stack may be longer than the fields: whole in their tool tips.
    uikit::SetPlainToolTip(m_ui->id1027, local);
    uikit::SetPlainToolTip(m_ui->id1028, remote);
}

QString CDlgPair::Pin() const {
    // The text comes back exactly as typed, so an untouched field gives an empty string.
    return m_ui->id1029->text();
}

CDlgPairSend::CDlgPairSend(QWidget* parent)
    : CDlgPair(132, QStringLiteral("发送配对请求"), QStringLiteral("说明：本地设备向远程设备发送配对请求"), parent) {}

CDlgPairRecv::CDlgPairRecv(QWidget* parent)
    : CDlgPair(133, QStringLiteral("自动回复配对请求"),
               QStringLiteral("说明：远程设备向本地设备发送配对请求时，本地设备自动用此密码回复"), parent) {}
