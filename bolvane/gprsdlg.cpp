/*
 * Passes the tab's five controls to the shared server-field helpers in both directions. The port
 * is parsed before any text is copied, so a refused port leaves the caller's values as they were.
 */
#include "gprsdlg.h"

#include "pagefields.h"
#include "ui_gprsdlg.h"

using namespace bolvane::fields;

CGPRS_DLG::CGPRS_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CGPRS_DLG>()) {
    m_ui->setupUi(this);
}

CGPRS_DLG::~CGPRS_DLG() = default;

bool CGPRS_DLG::Pull(bolvane::GprsValues& v) {
    if (!PullServer(this, ServerEdits{m_ui->id1011, m_ui->id1012, m_ui->id1013, m_ui->id1014, m_ui->id1015}, v))
        return false;
    return true;
}

void CGPRS_DLG::Push(const bolvane::GprsValues& v) {
    PushServer(ServerEdits{m_ui->id1011, m_ui->id1012, m_ui->id1013, m_ui->id1014, m_ui->id1015}, v);
}
