#include <QApplication>
#include <QCoreApplication>

#include "headless.h"
#include "language.h"
#include "morrowgatedlg.h"
#include "openfilelimit.h"

namespace {

bool HasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], flag) == 0)
            return true;
    }
    return false;
}

}  // namespace

// CMorrowgateApp: the window program, or the headless runner with --headless.
int main(int argc, char** argv) {
    platform::RaiseOpenFileLimit();  // the server's boards, one descriptor each
    if (HasFlag(argc, argv, "--headless") || HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
        QCoreApplication app(argc, argv);
        uikit::UseProgramLanguage(app);
        app.setApplicationName(QStringLiteral("Morrowgate"));
        return RunHeadless(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    uikit::UseProgramLanguage(app);
    app.setApplicationName(QStringLiteral("Morrowgate"));
    CMorrowgateDlg dialog;
    dialog.show();
    return app.exec();
}
