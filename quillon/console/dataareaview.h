#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class CMenuEdit;
class QTimer;

namespace quillon {

/// The text of a receive area and its view. The text changes at once, exactly as received
/// (CR LF line ends, any lone CR); the view follows in batches, at most about ten repaints a
/// second, so a fast stream never freezes the window.
class DataAreaView : public QObject {
public:
    static constexpr int kRepaintMs = 100;
    static constexpr int kTickSlackMs = 10;

    explicit DataAreaView(CMenuEdit* edit, QObject* parent = nullptr);

    /// Adds text at the end and shows it with the next batch, scrolled to the last line.
    void Append(const QString& text);
    /// Replaces the whole text.
    void SetText(const QString& text);
    void Clear() { SetText(QString()); }
    /// The area's text.
    const QString& Text() const { return m_text; }
    /// Brings the view up to date now.
    void Flush();
    /// Brings the view up to date now if its next batch falls due within a tick's slack: text
    /// taken on the page's tick is then repainted in the same pass as the tick's status line.
    void FlushIfDue();
    /// The view's form of a text: line breaks only, without CR and NUL characters.
    static QString ShownForm(const QString& text);

private:
    void Schedule();

    CMenuEdit* m_edit;
    QTimer* m_timer;
    QElapsedTimer m_sinceFlush;
    QString m_text;
    QString m_pending;     // appended since the last batch
    bool m_reset = false;  // the view needs the whole text again
};

}  // namespace quillon
