/*
 * Edits two linked switches, connectable and discoverable, keeping the second off whenever the
 * first is off. A toggle handler holds that rule while the user clicks, and the constructor and
 * Discoverable apply it again.
 */
#include "dlgvisible.h"

#include "ui_dlgvisible.h"
#include "window.h"

CDlgVisible::CDlgVisible(bool connectable, bool discoverable, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDlgVisible>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->id2, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->id1009, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            m_ui->id1008->setChecked(false);
        m_ui->id1008->setEnabled(on);
    });
    m_ui->id1009->setChecked(connectable);
    m_ui->id1008->setChecked(connectable && discoverable);
    // Set explicitly because toggled fires only on a change: a box that starts clear and stays
    // clear never runs the handler.
    m_ui->id1008->setEnabled(connectable);
}

CDlgVisible::~CDlgVisible() = default;

bool CDlgVisible::Connectable() const {
    return m_ui->id1009->isChecked();
}

bool CDlgVisible::Discoverable() const {
    return m_ui->id1009->isChecked() && m_ui->id1008->isChecked();
}
