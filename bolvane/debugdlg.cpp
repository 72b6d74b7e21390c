#include "debugdlg.h"

#include "logview.h"
#include "ui_debugdlg.h"

DEBUG_DLG::DEBUG_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::DEBUG_DLG>()) {
    m_ui->setupUi(this);
    m_log = new uikit::LogView(m_ui->id1025, kMaxLines, this);
    connect(m_ui->id1026, &QPushButton::clicked, this, &DEBUG_DLG::DebugOnRequested);
    connect(m_ui->id1003, &QPushButton::clicked, this, &DEBUG_DLG::ClearText);
}

DEBUG_DLG::~DEBUG_DLG() = default;

void DEBUG_DLG::AppendText(const QString& text) {
    m_log->Append(text);
}

void DEBUG_DLG::ClearText() {
    m_log->Clear();
}

QString DEBUG_DLG::Text() const {
    return m_log->Text();
}
