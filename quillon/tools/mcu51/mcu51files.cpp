#include "mcu51files.h"

#include <QDir>
#include <QFile>

#include "codepage.h"
#include "resources.h"

// The templates live in this library; a static library's resources must be registered by hand.
static void InitKeilTemplates() {
    Q_INIT_RESOURCE(keil);
}

namespace quillon {

namespace {

// The text only: a C file ends with its last line, not with a string terminator.
bool WriteCodeFile(const QString& path, const QString& code) {
    const QByteArray bytes = platform::EncodeText(code);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

}  // namespace

bool SaveWizardFile(const QString& folder, const QString& code) {
    return WriteCodeFile(QDir(folder).filePath(QStringLiteral("C51GuideView.c")), code);
}

KeilExport ExportKeilProject(const QString& folder, const QString& code) {
    InitKeilTemplates();
    QDir(folder).mkdir(QStringLiteral("M51Project"));
    const QDir project(QDir(folder).filePath(QStringLiteral("M51Project")));
    const struct {
        const char* file;
        int resource;
        KeilExport failure;
    } templates[] = {
        {"M51Project.Uv2", 203, KeilExport::ProjectFailed},
        {"M51Project.Opt", 202, KeilExport::OptionsFailed},
        {"STARTUP.A51", 201, KeilExport::StartupFailed},
    };
    for (const auto& t : templates) {
        if (!ExtractResourceToFile(project.filePath(QString::fromLatin1(t.file)), QStringLiteral("KeilProject"),
                                   t.resource))
            return t.failure;
    }
    if (!WriteCodeFile(project.filePath(QStringLiteral("main.c")), code))
        return KeilExport::MainFailed;
    return KeilExport::Done;
}

}  // namespace quillon
