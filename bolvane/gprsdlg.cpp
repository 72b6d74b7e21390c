#include "gprsdlg.h"

#include "pagefields.h"
#include "ui_gprsdlg.h"

using namespace bolvane::fields;

CGPRS_DLG::CGPRS_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CGPRS_DLG>()) {
    m_ui->setupUi(this);
}

CGPRS_DLG::~CGPRS_DLG() = default;

bool CGPRS_DLG::Pull(bolvane::GprsValues& v) {
    if (!UnsignedValue(this, m_ui->id1012, v.port))
        return false;
    v.serverAddress = Text(m_ui->id1011);
    v.deviceId = Text(m_ui->id1013);
    v.frameHeader = Text(m_ui->id1014);
    v.lockFeedback = Index(m_ui->id1015);
    return true;
}

void CGPRS_DLG::Push(const bolvane::GprsValues& v) {
    SetText(m_ui->id1011, v.serverAddress);
    m_ui->id1012->setText(QString::number(v.port));
    SetText(m_ui->id1013, v.deviceId);
    SetText(m_ui->id1014, v.frameHeader);
    SetIndex(m_ui->id1015, v.lockFeedback);
}
