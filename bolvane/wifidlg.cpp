#include "wifidlg.h"

#include "pagefields.h"
#include "ui_wifidlg.h"

using namespace bolvane::fields;

WIFI_DLG::WIFI_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::WIFI_DLG>()) {
    m_ui->setupUi(this);
}

WIFI_DLG::~WIFI_DLG() = default;

bool WIFI_DLG::Pull(bolvane::WifiValues& v) {
    if (!UnsignedValue(this, m_ui->id1012, v.port))
        return false;
    v.serverAddress = Text(m_ui->id1011);
    v.deviceId = Text(m_ui->id1013);
    v.frameHeader = Text(m_ui->id1014);
    v.lockFeedback = Index(m_ui->id1015);
    v.account = Text(m_ui->id1016);
    v.password = Text(m_ui->id1017);
    return true;
}

void WIFI_DLG::Push(const bolvane::WifiValues& v) {
    SetText(m_ui->id1011, v.serverAddress);
    m_ui->id1012->setText(QString::number(v.port));
    SetText(m_ui->id1013, v.deviceId);
    SetText(m_ui->id1014, v.frameHeader);
    SetIndex(m_ui->id1015, v.lockFeedback);
    SetText(m_ui->id1016, v.account);
    SetText(m_ui->id1017, v.password);
}
