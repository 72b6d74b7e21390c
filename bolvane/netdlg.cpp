/*
 * Runs the five shared fields through the server helpers and adds the work mode. The mode is read
 * only after the port has parsed, so a refused port leaves the whole struct unchanged.
 */
#include "netdlg.h"

#include "pagefields.h"
#include "ui_netdlg.h"

using namespace bolvane::fields;

CNET_DLG::CNET_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CNET_DLG>()) {
    m_ui->setupUi(this);
}

CNET_DLG::~CNET_DLG() = default;

bool CNET_DLG::Pull(bolvane::NetValues& v) {
    if (!PullServer(this, ServerEdits{m_ui->id1011, m_ui->id1012, m_ui->id1013, m_ui->id1014, m_ui->id1015}, v))
        return false;
    v.workMode = Index(m_ui->id1016);
    return true;
}

void CNET_DLG::Push(const bolvane::NetValues& v) {
    PushServer(ServerEdits{m_ui->id1011, m_ui->id1012, m_ui->id1013, m_ui->id1014, m_ui->id1015}, v);
    SetIndex(m_ui->id1016, v.workMode);
}
