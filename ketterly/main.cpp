#include <QApplication>

#include "language.h"
#include "openfilelimit.h"
#include "varneldlg.h"

// CVarnelApp: runs the console window; the program ends when it closes.
int main(int argc, char** argv) {
    platform::RaiseOpenFileLimit();  // up to 500 boards on the server, one descriptor each
    QApplication app(argc, argv);
    uikit::UseProgramLanguage(app);
    // Only the name: a display name would be appended to every window and message box title.
    app.setApplicationName(QStringLiteral("Ketterly"));
    CVarnelDlg dialog;
    dialog.show();
    return app.exec();
}
