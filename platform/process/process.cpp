#include "process.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

namespace platform {

namespace {
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

bool IsProgramRunning(const std::string& fileName, const std::string& procRoot) {
    namespace fs = std::filesystem;
    const std::string wanted = Lower(fileName);
    std::error_code ec;
    fs::directory_iterator it(procRoot, ec);
    if (ec)
        return false;
    for (const auto& entry : it) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        if (linkError)
            continue;  // another user's process, or a kernel thread
        const std::string base = Lower(exe.filename().string());
        if (!base.empty() && wanted.find(base) != std::string::npos)
            return true;
    }
    return false;
}

bool StartProgram(const std::string& path) {
    const QString program = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    return QProcess::startDetached(program, {}, QDir::currentPath());
}

}  // namespace platform
