#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::testing {

/// A folder of a test's own under the temporary folder, removed with all it holds at the end.
class TempFolder {
public:
    /// prefix names the folder (prefix-XXXXXX), so a leftover tells which test left it.
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace platform::testing
