#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

class QPlainTextEdit;
class QTextDocument;
class QTimer;

namespace quillon {

/// The text of a receive area and its edit. The text changes at once, exactly as received
/// (CR LF line ends, any lone CR); the edit follows in batches, at most about ten repaints a
/// second, so a fast stream never freezes the window.
///
/// A stream without line breaks (hexadecimal display) would make the edit one paragraph that it
/// lays out whole again for every batch. So each batch's last paragraph goes into the edit cut
/// into its wrapped lines, each a block of its own marked as continued, exactly where the whole
/// paragraph wraps them: the edit counts them without laying them out, and lays out only the ones
/// it shows. When the edit's width changes the continued blocks join again, so the text wraps as
/// one paragraph at the new width.
class DataAreaView : public QObject {
public:
    static constexpr int kRepaintMs = 100;
    static constexpr int kTickSlackMs = 10;
    /// The user state of a block that continues the line of the block before it.
    static constexpr int kContinuedLine = 1;

    explicit DataAreaView(QPlainTextEdit* edit, QObject* parent = nullptr);

    /// Adds text at the end and shows it with the next batch, scrolled to the last line.
    void Append(const QString& text);
    /// Replaces the whole text.
    void SetText(const QString& text);
    void Clear() { SetText(QString()); }
    /// The area's text.
    const QString& Text() const { return m_text; }
    /// Brings the edit up to date now.
    void Flush();
    /// The edit's form of a text: line breaks only, without CR and NUL characters.
    static QString ShownForm(const QString& text);
    /// The edit's text from one document position to another with continued blocks joined to
    /// the line they continue: what the edit shows, and what a copy takes.
    static QString EditText(const QTextDocument* document, int from, int to);
    static QString EditText(const QPlainTextEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Schedule();
    /// Where the edit's wrapped lines of a paragraph start, after its first.
    QList<int> WrapStarts(QStringView paragraph) const;
    /// Joins the continued blocks to the lines they continue; keepTopLine keeps the top line in
    /// view, laying out everything.
    void JoinContinuedLines(bool keepTopLine);
    void KeepEndInView();
    void OnRangeChanged();

    QPlainTextEdit* m_edit;
    QTimer* m_timer;
    QElapsedTimer m_sinceFlush;
    QString m_text;
    QString m_pending;     // appended since the last batch
    bool m_reset = false;  // the edit needs the whole text again
    bool m_split = false;  // the edit holds continued blocks
    bool m_joining = false;
    bool m_keepEnd = false;  // the edit is being laid out for a new width and stays at the end
};

}  // namespace quillon
