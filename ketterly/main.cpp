#include <QApplication>

#include "varneldlg.h"

// CVarnelApp: runs the console window; the program ends when it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ketterly"));
    app.setApplicationDisplayName(QStringLiteral("Ketterly"));
    CVarnelDlg dialog;
    dialog.show();
    return app.exec();
}
