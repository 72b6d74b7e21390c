#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace uikit {

/// The locale the programs speak: their own texts are Chinese, so Qt's must be too. A desktop
/// set to traditional Chinese (Taiwan, Hong Kong, Macao) gets the traditional script; every
/// other setting, and none, the simplified one.
QLocale ProgramLocale(const QLocale& system = QLocale::system());

/// Makes Qt's own texts (dialog buttons, file dialogs, its error strings) speak the programs'
/// language: installs Qt's translation from QLibraryInfo's translations folder and makes the
/// program's locale the default. Called once at start, after the application object is made.
/// False when Qt's translation is not installed (its texts then stay English).
bool UseProgramLanguage(QCoreApplication& app, const QLocale& system = QLocale::system());

}  // namespace uikit
