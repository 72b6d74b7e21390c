#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Replaces the file at path with contents so that a reader, or the file left after a crash or a
/// power cut, sees either the old file or the whole new one: a temporary file in the same folder
/// is written, flushed to disk and renamed over path. Returns false with errno set on failure;
/// the temporary file is then removed. A process killed while writing may leave a temporary file
/// named ".NAME.XXXXXX" beside path.
bool WriteFileAtomically(const std::string& path, std::string_view contents);

/// Writes all of contents to fd, going on after interruptions; false with errno set on failure.
bool WriteAll(int fd, std::string_view contents);

}  // namespace platform
