/*
 * Shows the three support texts handed in by the caller; nothing is read back from the page.
 */
#include "phonedlg.h"

#include "ui_phonedlg.h"

CPHONE_DLG::CPHONE_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::CPHONE_DLG>()) {
    m_ui->setupUi(this);
}

CPHONE_DLG::~CPHONE_DLG() = default;

void CPHONE_DLG::SetSupportTexts(const QString& maker, const QString& contact, const QString& shop) {
    m_ui->id1027->setText(maker);
    m_ui->id1017->setPlainText(contact);
    m_ui->id1018->setPlainText(shop);
}
