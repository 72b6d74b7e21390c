#pragma once

#include <deque>
#include <vector>

#include <QString>

class QFileDialog;
class QWidget;

namespace uikit {

/// A file dialog request as the program made it.
struct FileDialogRequest {
    bool save;
    QString defaultExtension;
    QString filter;  // in the "text|pattern|text|pattern||" form the programs give
    QString fileName;
};

/// Asks for a file to write; empty when cancelled. The filter has the form
/// "*.txt|*.txt|*.*|*.*||"; a name typed without extension gets the default extension.
QString AskSaveFileName(QWidget* parent, const QString& defaultExtension, const QString& filter,
                        const QString& fileName = {});

/// Asks for an existing file to read; empty when cancelled.
QString AskOpenFileName(QWidget* parent, const QString& defaultExtension, const QString& filter,
                        const QString& fileName = {});

/// The Qt name filter for a "text|pattern|...||" filter ("*.*" matches every file).
QString ToQtNameFilter(const QString& filter);

/// Sets up a file dialog for a request. The filter list shows each filter's text as the program
/// gave it, without Qt's pattern details after it, and still matches the filter's patterns.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

/// While alive, file dialogs are recorded and answered from a queue instead of shown.
class FileDialogRecorder {
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;

    /// The next dialog returns this path (an empty path is a cancel).
    void QueueAnswer(const QString& path) { m_answers.push_back(path); }
    const std::vector<FileDialogRequest>& Requests() const { return m_requests; }
    QString Answer(const FileDialogRequest& request);

private:
    std::deque<QString> m_answers;
    std::vector<FileDialogRequest> m_requests;
    FileDialogRecorder* m_previous;
};

}  // namespace uikit
