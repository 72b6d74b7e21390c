#include <QApplication>

#include "language.h"
#include "bolvanedlg.h"

// CVarnelApp: runs the configuration window; the program ends when it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    uikit::UseProgramLanguage(app);
    app.setApplicationName(QStringLiteral("Bolvane"));
    CVarnelDlg dialog;
    dialog.show();
    return app.exec();
}
