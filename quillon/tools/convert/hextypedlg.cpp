#include "hextypedlg.h"

#include "ui_hextypedlg.h"
#include "window.h"

CHexTypeDlg::CHexTypeDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CHexTypeDlg>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    connect(m_ui->id1058, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_type = quillon::HexType::Type1;
    });
    connect(m_ui->id1059, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_type = quillon::HexType::Type2;
    });
    connect(m_ui->id1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->id2, &QPushButton::clicked, this, &QDialog::reject);
}

CHexTypeDlg::~CHexTypeDlg() = default;

std::optional<quillon::HexType> CHexTypeDlg::Ask(QWidget* parent) {
    CHexTypeDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Type();
}
