#include <QApplication>

#include "quillondlg.h"

// CQuillonApp: runs the main window; the program ends when it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quillon"));
    CQuillonDlg dialog;
    dialog.show();
    return app.exec();
}
