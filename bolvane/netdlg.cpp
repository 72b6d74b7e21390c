#include "netdlg.h"

#include "pagefields.h"
#include "ui_netdlg.h"

using namespace bolvane::fields;

CNET_DLG::CNET_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CNET_DLG>()) {
    m_ui->setupUi(this);
}

CNET_DLG::~CNET_DLG() = default;

bool CNET_DLG::Pull(bolvane::NetValues& v) {
    if (!UnsignedValue(this, m_ui->id1012, v.port))
        return false;
    v.serverAddress = Text(m_ui->id1011);
    v.deviceId = Text(m_ui->id1013);
    v.frameHeader = Text(m_ui->id1014);
    v.lockFeedback = Index(m_ui->id1015);
    v.workMode = Index(m_ui->id1016);
    return true;
}

void CNET_DLG::Push(const bolvane::NetValues& v) {
    SetText(m_ui->id1011, v.serverAddress);
    m_ui->id1012->setText(QString::number(v.port));
    SetText(m_ui->id1013, v.deviceId);
    SetText(m_ui->id1014, v.frameHeader);
    SetIndex(m_ui->id1015, v.lockFeedback);
    SetIndex(m_ui->id1016, v.workMode);
}
