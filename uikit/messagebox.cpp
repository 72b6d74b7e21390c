/*
 * Shows modal boxes or, while a MessageRecorder is alive, stores what they would have shown and
 * returns at once. Both entry points look at g_recorder before they create a widget, so a recorded
 * call neither blocks nor opens a window. Recorders form a stack through m_previous, and the
 * newest one receives the calls.
 */
#include "messagebox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "plaintext.h"
#include "window.h"

namespace uikit {

namespace {
// Null while boxes are really shown. The pointer does not own the recorder and has no lock, so
// recorders and boxes belong on one thread.
MessageRecorder* g_recorder = nullptr;

QString DefaultTitle(const QString& title) {
    if (!title.isEmpty())
        return title;
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}
}  // namespace

MessageRecorder::MessageRecorder(int answer) : m_answer(answer), m_previous(g_recorder) {
    g_recorder = this;
}

MessageRecorder::~MessageRecorder() {
    // Recorders must end in reverse order of creation: with A and then B, the end of B puts A back
    // and the end of A puts null back.
    g_recorder = m_previous;
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const auto& m : m_messages)
        texts << m.text;
    return texts;
}

int MessageRecorder::Record(ShownMessage message) {
    m_messages.push_back(std::move(message));
    return m_answer;
}

int ShowMessage(QWidget* parent, const QString& text, MessageKind kind, QMessageBox::StandardButtons buttons,
                const QString& title) {
    // The buttons are not recorded, and the preset answer comes back even when it is not among
    // them.
    if (g_recorder)
        return g_recorder->Record({text, DefaultTitle(title), kind});
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageKind::Question:
        icon = QMessageBox::Question;
        break;
    // Information and About keep the icon set above.
    default:
        break;
    }
    QMessageBox box(icon, DefaultTitle(title), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);  // messages carry names and texts from outside
    return box.exec();
}

void ShowAbout(QWidget* parent, const QString& title, const QString& text) {
    if (g_recorder) {
        // The title is kept as given, without the default that ShowMessage fills in, and the
        // answer is dropped.
        g_recorder->Record({text, title, MessageKind::About});
        return;
    }
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("id100"));
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(&dialog);
    ShowPlainText(label, text);
    row->addWidget(label, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    ApplyAutomationIds(&dialog);
    dialog.exec();
}

}  // namespace uikit
