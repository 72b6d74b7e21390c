// programiconpng: writes the window programs' icons as the menu's PNG files at build time,
//   programiconpng OUTDIR SIZES PROGRAM...   (SIZES like "16;32;48")
// giving OUTDIR/NxN/apps/PROGRAM.png, the layout of an icon theme.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <cstdio>

#include "window.h"

int main(int argc, char** argv) {
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: programiconpng OUTDIR SIZES PROGRAM...\n");
        return 2;
    }
    const QString outDir = args[1];
    const QStringList sizes = args[2].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& program : args.mid(3)) {
        for (const QString& sizeText : sizes) {
            const int size = sizeText.toInt();
            const QImage image = uikit::ToolkitProgramImage(program, size);
            const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
            const QString file = QStringLiteral("%1/%2.png").arg(folder, program);
            if (image.isNull() || !QDir().mkpath(folder) || !image.save(file, "PNG")) {
                std::fprintf(stderr, "programiconpng: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
