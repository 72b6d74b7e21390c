/*
 * Offers the search choices and turns the state of the controls into one SearchOptions value.
 * Options only reads, so it can be called after the dialog was accepted, as long as the object
 * lives.
 */
#include "dlgscan.h"

#include "ui_dlgscan.h"
#include "window.h"

CDlgScan::CDlgScan(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CDlgScan>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgScan::~CDlgScan() = default;

btassist::SearchOptions CDlgScan::Options() const {
    btassist::SearchOptions o;
    // Tested in turn: 1011, then 1013; whatever else is ticked, 1012 included, means FindDevices.
    o.method = m_ui->id1011->isChecked()   ? btassist::SearchMethod::ServiceLookup
               : m_ui->id1013->isChecked() ? btassist::SearchMethod::SelectDevices
                                           : btassist::SearchMethod::FindDevices;
    o.fReturnAuthenticated = m_ui->id1015->isChecked();
    o.fReturnRemembered = m_ui->id1016->isChecked();
    o.fReturnUnknown = m_ui->id1017->isChecked();
    o.fReturnConnected = m_ui->id1018->isChecked();
    o.fIssueInquiry = m_ui->id1019->isChecked();
    // Kept as the raw multiplier; InquiryMilliseconds converts it later, 30 giving 38400 ms.
    o.cTimeoutMultiplier = m_ui->id1026->value();
    o.fAddNewDeviceWizard = m_ui->id1020->isChecked();
    o.fSkipServicesPage = m_ui->id1021->isChecked();
    o.fForceAuthentication = m_ui->id1022->isChecked();
    o.fShowAuthenticated = m_ui->id1023->isChecked();
    o.fShowRemembered = m_ui->id1024->isChecked();
    o.fShowUnknown = m_ui->id1025->isChecked();
    return o;
}
