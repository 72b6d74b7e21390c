/*
 * Turns a save or open request into a modal Qt dialog and returns the chosen path, or an empty
 * string on cancel. Both public Ask functions meet in one helper, which looks at a global recorder
 * pointer first: a live recorder gets the request and supplies the answer, and no dialog is made.
 * Otherwise the request's filter and extension are put into Qt's forms before the dialog runs.
 */
#include "filedialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace uikit {

namespace {
// The innermost live recorder, not owned; null lets real dialogs show.
FileDialogRecorder* g_recorder = nullptr;

QString Ask(QWidget* parent, bool save, const QString& defaultExtension, const QString& filter,
            const QString& fileName) {
    const FileDialogRequest request{save, defaultExtension, filter, fileName};
    if (g_recorder)
        return g_recorder->Answer(request);
    QFileDialog dialog(parent);
    PrepareFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
}  // namespace

namespace {
// Reads pairs until an empty text: "*.txt|*.txt|*.*|*.*||" gives "*.txt (*.txt)" and "*.* (*)",
// and the closing bars end the loop.
QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (auto& p : patterns) {
            // As a wildcard "*.*" needs a dot, so it would hide names without an extension.
            if (p == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}
}  // namespace

QString ToQtNameFilter(const QString& filter) {
    return QtNameFilters(filter).join(QStringLiteral(";;"));
}

void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    // Desktop dialogs build their own captions from the patterns; ours shows the texts given.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(request.filter));
    QString suffix = request.defaultExtension;
    // "*.txt" becomes "txt"; "*.*" becomes empty, so no suffix is set.
    suffix.remove(QStringLiteral("*")).remove(0, suffix.startsWith(QLatin1Char('.')) ? 1 : 0);
    if (!suffix.isEmpty() && !suffix.contains(QLatin1Char('*')))
        dialog.setDefaultSuffix(suffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
}

QString AskSaveFileName(QWidget* parent, const QString& defaultExtension, const QString& filter,
                        const QString& fileName) {
    return Ask(parent, true, defaultExtension, filter, fileName);
}

QString AskOpenFileName(QWidget* parent, const QString& defaultExtension, const QString& filter,
                        const QString& fileName) {
    return Ask(parent, false, defaultExtension, filter, fileName);
}

// Recorders nest like a stack, so they must be destroyed in reverse order of construction.
FileDialogRecorder::FileDialogRecorder() : m_previous(g_recorder) {
    g_recorder = this;
}

FileDialogRecorder::~FileDialogRecorder() {
    g_recorder = m_previous;
}

QString FileDialogRecorder::Answer(const FileDialogRequest& request) {
    m_requests.push_back(request);
    // The request is already recorded here; an empty queue answers as a cancel.
    if (m_answers.empty())
        return {};
    QString answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

}  // namespace uikit
