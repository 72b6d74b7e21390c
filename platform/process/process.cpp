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

// Calls visit with the executable path of every process we may read, until it answers true.
template <typename Visit>
bool AnyExecutable(const std::string& procRoot, Visit visit) {
    namespace fs = std::filesystem;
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
        if (visit(exe))
            return true;
    }
    return false;
}

}  // namespace

bool IsProgramRunning(const std::string& fileName, const std::string& procRoot) {
    const std::string wanted = Lower(fileName);
    return AnyExecutable(procRoot, [&](const std::filesystem::path& exe) {
        const std::string base = Lower(exe.filename().string());
        return !base.empty() && wanted.find(base) != std::string::npos;
    });
}

bool IsExecutableRunning(const std::string& baseName, const std::string& procRoot) {
    static const std::string kDeleted = " (deleted)";
    return AnyExecutable(procRoot, [&](const std::filesystem::path& exe) {
        std::string base = exe.filename().string();
        if (base.size() > kDeleted.size() && base.ends_with(kDeleted))
            base.resize(base.size() - kDeleted.size());
        return !baseName.empty() && base == baseName;
    });
}

bool StartProgram(const std::string& path) {
    const QString program = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    return QProcess::startDetached(program, {}, QDir::currentPath());
}

}  // namespace platform
