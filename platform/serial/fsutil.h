#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Small file-system reads shared by the port list and the port users' lookup.
namespace platform::fsutil {

/// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& path);

/// The first maxBytes of a regular file; nullopt when it is missing, not a regular file (a FIFO
/// would block) or unreadable.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes = 256, bool followLinks = true);

/// True when the path names something; a link counts as itself, not as what it leads to.
bool Exists(const std::string& path);

/// True for a non-empty run of decimal digits.
bool IsNumber(const std::string& text);

}  // namespace platform::fsutil
