#include "debugdlg.h"

#include <QScrollBar>
#include <QTextCursor>

#include "ui_debugdlg.h"

DEBUG_DLG::DEBUG_DLG(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::DEBUG_DLG>()) {
    m_ui->setupUi(this);
    // The last block after the final line break is empty, hence one more.
    m_ui->id1025->setMaximumBlockCount(kMaxLines + 1);
    connect(m_ui->id1026, &QPushButton::clicked, this, &DEBUG_DLG::DebugOnRequested);
    connect(m_ui->id1003, &QPushButton::clicked, this, &DEBUG_DLG::ClearText);
}

DEBUG_DLG::~DEBUG_DLG() = default;

void DEBUG_DLG::AppendText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(m_ui->id1025->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    m_ui->id1025->verticalScrollBar()->setValue(m_ui->id1025->verticalScrollBar()->maximum());
}

void DEBUG_DLG::ClearText() {
    m_ui->id1025->clear();
}

QString DEBUG_DLG::Text() const {
    QString text = m_ui->id1025->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}
