#include "vieweditdlg.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include "ui_vieweditdlg.h"
#include "window.h"

CViewEditDlg::CViewEditDlg(const QString& caption, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CViewEditDlg>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    setWindowTitle(caption);

    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(16);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    m_ui->id1008->setFont(font);
    QPalette palette = m_ui->id1008->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, QColor(0, 0, 255));
    m_ui->id1008->setPalette(palette);
    m_ui->id1008->setPlainText(QStringLiteral("点击监视数据列表的某一项，将在当前文本框显示完整的数据！"));
}

CViewEditDlg::~CViewEditDlg() = default;

void CViewEditDlg::SetPreviewText(const QString& text) {
    m_ui->id1008->setPlainText(text);
}

QString CViewEditDlg::PreviewText() const {
    return m_ui->id1008->toPlainText();
}
