#include "wifidlg.h"

#include "pagefields.h"
#include "ui_wifidlg.h"

using namespace bolvane::fields;

WIFI_DLG::WIFI_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::WIFI_DLG>()) {
    m_ui->setupUi(this);
}

WIFI_DLG::~WIFI_DLG() = default;

bool WIFI_DLG::Pull(bolvane::WifiValues& v) {
    if (!PullServer(this, ServerEdits{m_ui->id1011, m_ui->id1012, m_ui->id1013, m_ui->id1014, m_ui->id1015}, v))
        return false;
    v.account = Text(m_ui->id1016);
    v.password = Text(m_ui->id1017);
    return true;
}

void WIFI_DLG::Push(const bolvane::WifiValues& v) {
    PushServer(ServerEdits{m_ui->id1011, m_ui->id1012, m_ui->id1013, m_ui->id1014, m_ui->id1015}, v);
    SetText(m_ui->id1016, v.account);
    SetText(m_ui->id1017, v.password);
}
