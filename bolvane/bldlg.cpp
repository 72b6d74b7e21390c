#include "bldlg.h"

#include <QRegularExpressionValidator>

#include "pagefields.h"
#include "ui_bldlg.h"

using namespace bolvane::fields;

BL_DLG::BL_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::BL_DLG>()) {
    m_ui->setupUi(this);
    // The cabinet number takes digits only.
    m_ui->id1013->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
}

BL_DLG::~BL_DLG() = default;

bool BL_DLG::Pull(bolvane::BluetoothValues& v) {
    v.zoneCode = Text(m_ui->id1011);
    v.cabinetNumber = Text(m_ui->id1013);
    v.key = Text(m_ui->id1012);
    v.authorisation = Index(m_ui->id1016);
    v.broadcastTime = Index(m_ui->id1015);
    return true;
}

void BL_DLG::Push(const bolvane::BluetoothValues& v) {
    SetText(m_ui->id1011, v.zoneCode);
    SetText(m_ui->id1013, v.cabinetNumber);
    SetText(m_ui->id1012, v.key);
    SetIndex(m_ui->id1016, v.authorisation);
    SetIndex(m_ui->id1015, v.broadcastTime);
}
