#pragma once

#include <string>

namespace platform {

/// True when a running process's executable base name, lower-cased, occurs within the
/// lower-cased file name. Processes whose executable cannot be read are skipped.
bool IsProgramRunning(const std::string& fileName, const std::string& procRoot = "/proc");

/// True when a running process's executable has exactly this base name (an executable replaced
/// on disk while it runs still counts). Processes whose executable cannot be read are skipped.
bool IsExecutableRunning(const std::string& baseName, const std::string& procRoot = "/proc");

/// Starts a program file on its own (not a child we wait for), in the current directory.
bool StartProgram(const std::string& path);

}  // namespace platform
