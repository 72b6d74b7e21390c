#include <QApplication>

#include "bolvanedlg.h"

// CVarnelApp: runs the configuration window; the program ends when it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Bolvane"));
    CVarnelDlg dialog;
    dialog.show();
    return app.exec();
}
