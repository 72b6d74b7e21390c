#pragma once

#include <functional>
#include <vector>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace uikit {

enum class MessageKind { Information, Warning, Error, Question, About };

/// What a message box showed; kept by a MessageRecorder instead of showing it.
struct ShownMessage {
    QString text;
    QString title;
    MessageKind kind;
};

/// Shows a modal message box and returns the button pressed. The title defaults to the
/// program's name, as the system's message boxes do.
int ShowMessage(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Information,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok, const QString& title = {});

/// The About box: the program's icon, its title and the maker's lines, and an OK button "确定".
void ShowAbout(QWidget* parent, const QString& title, const QString& text);

/// While alive, message boxes are recorded and answered instead of shown (for tests).
class MessageRecorder {
public:
    explicit MessageRecorder(int answer = QMessageBox::Ok);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void SetAnswer(int answer) { m_answer = answer; }
    const std::vector<ShownMessage>& Messages() const { return m_messages; }
    QStringList Texts() const;
    void Clear() { m_messages.clear(); }

private:
    friend int ShowMessage(QWidget*, const QString&, MessageKind, QMessageBox::StandardButtons, const QString&);
    friend void ShowAbout(QWidget*, const QString&, const QString&);
    int Record(ShownMessage message);

    int m_answer;
    std::vector<ShownMessage> m_messages;
    MessageRecorder* m_previous;
};

}  // namespace uikit
