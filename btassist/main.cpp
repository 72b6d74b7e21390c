#include <QApplication>

#include "language.h"
#include "dlgmain.h"

// CTestApp: the assistant's window; the program ends when it closes.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    uikit::UseProgramLanguage(app);
    app.setApplicationName(QStringLiteral("蓝牙调试助手"));
    CDlgMain dialog;
    dialog.show();
    return app.exec();
}
