#pragma once

#include <cstddef>
#include <string>

#include "settingsdocument.h"
#include "settingsvalue.h"

namespace platform {

/// One open key of a settings file, the counterpart of a registry key handle. Opening creates the
/// folder when needed, takes the folder's lock and reads the file; the lock is held until Close,
/// so reading, changing and replacing the file is one step for every process using the folder.
/// Changes stay in memory until Commit, which replaces the file whole: a crash or a failed write
/// leaves the previous file as it was. A thread must not open a second key of the same file
/// while it holds one open: the second waits for the first.
class SettingsKey {
public:
    SettingsKey() = default;
    ~SettingsKey() { Close(); }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    /// Opens keyPath of the file at filePath. NoKey when the file's folder cannot be created, is
    /// not a folder or cannot be written. A missing file holds nothing; so does a damaged one.
    SettingsStatus Open(const std::string& filePath, const std::string& keyPath);

    /// The stored value as a reader with a buffer of capacity bytes gets it: NotFound when it is
    /// missing, MoreData when it is larger than the buffer. The type is not checked.
    SettingsStatus Query(const std::string& name, std::size_t capacity, SettingsValue& value) const;

    /// Changes a value of the open key in memory.
    SettingsStatus Set(const std::string& name, SettingsValue value);

    /// Replaces the file with the current contents: a temporary file in the same folder, written,
    /// flushed to disk and renamed over the old one.
    SettingsStatus Commit();

    void Close();

    bool IsOpen() const { return m_lockFd >= 0; }
    /// True when the file was there but could not be read as a settings file.
    bool FoundDamaged() const { return m_damaged; }

private:
    std::string m_path;
    std::string m_key;
    SettingsDocument m_document;
    int m_lockFd = -1;
    bool m_damaged = false;
};

}  // namespace platform
