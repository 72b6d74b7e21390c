#include <QApplication>

#include "language.h"
#include "openfilelimit.h"
#include "quillondlg.h"

// CQuillonApp: runs the main window; the program ends when it closes.
int main(int argc, char** argv) {
    platform::RaiseOpenFileLimit();  // the server page's clients, one descriptor each
    QApplication app(argc, argv);
    uikit::UseProgramLanguage(app);
    app.setApplicationName(QStringLiteral("Quillon"));
    CQuillonDlg dialog;
    dialog.show();
    return app.exec();
}
