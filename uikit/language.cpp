/*
 * Picks one of two Chinese locales from the system's and loads Qt's matching translation; the
 * default locale is set even if that load fails.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace uikit {

QLocale ProgramLocale(const QLocale& system) {
    // The language must be Chinese first, so English in Hong Kong gets the simplified locale,
    // while Chinese in traditional script counts in any territory.
    const bool traditional =
        system.language() == QLocale::Chinese &&
        (system.script() == QLocale::TraditionalChineseScript || system.territory() == QLocale::Taiwan ||
         system.territory() == QLocale::HongKong || system.territory() == QLocale::Macao);
    return traditional ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                       : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

bool UseProgramLanguage(QCoreApplication& app, const QLocale& system) {
    const QLocale locale = ProgramLocale(system);
    QLocale::setDefault(locale);
    auto* translator = new QTranslator(&app);
    // Qt names its files by the locale's name: qtbase_zh_CN.qm, qtbase_zh_TW.qm.
    if (!translator->load(QStringLiteral("qtbase_") + locale.name(),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The application is its parent and would otherwise keep the unused translator until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace uikit
