/*
 * Moves the RS485 tab's values between its controls and Rs485Values. Baud rate, feedback and close
 * upload travel as list indexes, while the address travels as its items, its selection and its
 * free text.
 */
#include "rs485dlg.h"

#include "codepage.h"
#include "pagefields.h"
#include "ui_rs485dlg.h"

using namespace bolvane::fields;

RS485_DLG::RS485_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::RS485_DLG>()) {
    m_ui->setupUi(this);
    m_ui->id1020->clear();
    // The stored baud rate is a position in this table, so the list must keep the table's order.
    for (int rate : bolvane::kRs485BaudRates)
        m_ui->id1020->addItem(QString::number(rate));
    m_ui->id1020->setCurrentIndex(-1);
}

RS485_DLG::~RS485_DLG() = default;

bool RS485_DLG::Pull(bolvane::Rs485Values& v) {
    // Comes first because it alone can fail; a refusal then leaves every value untouched.
    if (!IntValue(this, m_ui->id1016, v.unlockTime))
        return false;
    v.frameHeader = Text(m_ui->id1014);
    v.baudRate = Index(m_ui->id1020);
    v.lockFeedback = Index(m_ui->id1015);
    v.addressText = platform::EncodeText(m_ui->id1017->currentText()).toStdString();
    v.addressItems.clear();
    for (int i = 0; i < m_ui->id1017->count(); ++i)
        v.addressItems.push_back(platform::EncodeText(m_ui->id1017->itemText(i)).toStdString());
    v.addressSelection = m_ui->id1017->currentIndex();
    v.closeUpload = Index(m_ui->id1018);
    return true;
}

void RS485_DLG::Push(const bolvane::Rs485Values& v) {
    SetText(m_ui->id1014, v.frameHeader);
    SetIndex(m_ui->id1020, v.baudRate);
    SetIndex(m_ui->id1015, v.lockFeedback);
    m_ui->id1017->clear();
    for (const auto& item : v.addressItems)
        m_ui->id1017->addItem(platform::DecodeText(QByteArray::fromStdString(item)));
    SetIndex(m_ui->id1017, v.addressSelection);
    // Must follow the selection, which puts the chosen item's text into the edit. A typed address
    // that matches no item would be lost otherwise.
    m_ui->id1017->setEditText(platform::DecodeText(QByteArray::fromStdString(v.addressText)));
    SetIndex(m_ui->id1018, v.closeUpload);
    m_ui->id1016->setText(QString::number(v.unlockTime));
}
