#include "mcu51guidecodeviewdlg.h"

#include <QFontDatabase>

#include "ui_mcu51guidecodeviewdlg.h"
#include "window.h"

CMcu51GuideCodeViewDlg::CMcu51GuideCodeViewDlg(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CMcu51GuideCodeViewDlg>()) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    // Source text lines up only in a fixed-width face.
    m_ui->id1008->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Generated texts end their lines with CR LF; the edit breaks lines at LF alone.
    m_ui->id1008->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    setWindowTitle(title);
}

CMcu51GuideCodeViewDlg::~CMcu51GuideCodeViewDlg() = default;

void CMcu51GuideCodeViewDlg::Show(QWidget* parent, const QString& title, const QString& text) {
    CMcu51GuideCodeViewDlg dialog(title, text, parent);
    dialog.exec();
}
