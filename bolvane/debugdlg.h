#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class DEBUG_DLG;
}

namespace uikit {
class LogView;
}

/// The "调试" tab: the board's plain-text output, and the button that asks the board for it.
class DEBUG_DLG : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3000;

    explicit DEBUG_DLG(QWidget* parent = nullptr);
    ~DEBUG_DLG() override;

    /// Appends text and keeps only the last 3000 lines, with the end in view.
    void AppendText(const QString& text);
    void ClearText();
    QString Text() const;

signals:
    void DebugOnRequested();

private:
    std::unique_ptr<Ui::DEBUG_DLG> m_ui;
    uikit::LogView* m_log;
};
