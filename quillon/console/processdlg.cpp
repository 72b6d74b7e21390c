#include "processdlg.h"

#include <algorithm>
#include <limits>

#include "ui_processdlg.h"
#include "window.h"

CProcessDlg::CProcessDlg(const QString& title, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CProcessDlg>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    setWindowTitle(title);
    SetRange(0);
}

CProcessDlg::~CProcessDlg() = default;

void CProcessDlg::SetRange(qint64 maximum) {
    m_maximum = std::max<qint64>(maximum, 0);
    // The bar counts in int; a longer file moves it in coarser steps.
    constexpr qint64 kBarMax = std::numeric_limits<int>::max();
    m_scale = m_maximum > kBarMax ? m_maximum / kBarMax + 1 : 1;
    m_ui->id1072->setRange(0, static_cast<int>(m_maximum / m_scale));
    SetPosition(0);
}

void CProcessDlg::SetPosition(qint64 position) {
    m_position = std::clamp<qint64>(position, 0, m_maximum);
    m_ui->id1072->setValue(static_cast<int>(m_position / m_scale));
}

void CProcessDlg::ShowCentred() {
    show();
    if (const QWidget* owner = parentWidget()) {
        const QWidget* window = owner->window();
        QRect frame = frameGeometry();
        frame.moveCenter(window->frameGeometry().center());
        move(frame.topLeft());
    }
    raise();
}

void CProcessDlg::reject() {
    QDialog::reject();
    emit closed();
}
