#include "settingskey.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile.h"

namespace platform {

namespace {

// Creates the folder and its missing parents, private to the user as a registry key would be.
bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

SettingsStatus StatusOfErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return SettingsStatus::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return SettingsStatus::AccessDenied;
    default:
        return SettingsStatus::WriteFault;
    }
}

enum class FileRead { Missing, Read, Damaged };

FileRead ReadFile(const std::string& path, std::string& text) {
    // Non-blocking, so that a FIFO or a device put in the file's place is found out by the type
    // check below instead of stopping the open (and every other process waiting for the lock).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Damaged;
    struct stat info {};
    FileRead result = FileRead::Damaged;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= SettingsDocument::kMaxTextBytes) {
        text.clear();
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                result = n == 0 ? FileRead::Read : FileRead::Damaged;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > SettingsDocument::kMaxTextBytes)
                break;  // grew while being read
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

SettingsStatus SettingsKey::Open(const std::string& filePath, const std::string& keyPath) {
    Close();
    const std::size_t slash = filePath.rfind('/');
    if (keyPath.empty() || filePath.empty() || filePath[0] != '/' || slash + 1 == filePath.size())
        return SettingsStatus::NoKey;
    const std::string folder = slash == 0 ? std::string("/") : filePath.substr(0, slash);
    // Root passes access() on any folder that is not on a read-only mount, which is also
    // where its writes succeed.
    if (!MakeFolders(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return SettingsStatus::NoKey;
    const int lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0)
        return SettingsStatus::NoKey;
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd);
            return SettingsStatus::NoKey;
        }
    }
    m_lockFd = lockFd;
    m_path = filePath;
    m_key = keyPath;

    std::string text;
    switch (ReadFile(m_path, text)) {
    case FileRead::Missing:
        break;
    case FileRead::Read:
        if (auto document = SettingsDocument::Parse(text))
            m_document = std::move(*document);
        else
            m_damaged = true;
        break;
    case FileRead::Damaged:
        m_damaged = true;
        break;
    }
    return SettingsStatus::Ok;
}

SettingsStatus SettingsKey::Query(const std::string& name, std::size_t capacity, SettingsValue& value) const {
    if (!IsOpen())
        return SettingsStatus::NoKey;
    const SettingsValue* stored = m_document.Find(m_key, name);
    if (stored == nullptr)
        return SettingsStatus::NotFound;
    if (stored->data.size() > capacity)
        return SettingsStatus::MoreData;
    value = *stored;
    return SettingsStatus::Ok;
}

SettingsStatus SettingsKey::Set(const std::string& name, SettingsValue value) {
    if (!IsOpen())
        return SettingsStatus::NoKey;
    return m_document.Set(m_key, name, std::move(value)) ? SettingsStatus::Ok : SettingsStatus::BadValue;
}

SettingsStatus SettingsKey::Commit() {
    if (!IsOpen())
        return SettingsStatus::NoKey;
    const std::string text = m_document.Format();
    // The fixed name is safe: only the holder of the folder's lock writes it, and a copy left by
    // a crash is simply overwritten.
    const std::string temporary = m_path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return StatusOfErrno(errno);
    bool written = platform::WriteAll(fd, text) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return StatusOfErrno(error);
    }
    // Makes the rename itself durable; the file is whole either way, so a failure here is not one
    // of the write.
    ::fsync(m_lockFd);
    m_damaged = false;
    return SettingsStatus::Ok;
}

void SettingsKey::Close() {
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the lock
    m_lockFd = -1;
    m_document = {};
    m_damaged = false;
}

}  // namespace platform
