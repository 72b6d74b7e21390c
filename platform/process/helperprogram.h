#pragma once

#include <string>

namespace platform {

/// The folder of the running program's executable (from /proc/self/exe); empty when unknown.
std::string OwnProgramFolder();

/// Where a helper program of the toolkit lives, seen from a program in ownFolder: beside it (the
/// build tree, where every program sits in one folder) or, installed, in the helper folder next
/// to the programs' folder (bin/../libexec/lockbench). Empty when neither holds an executable file.
std::string HelperProgramPath(const std::string& name, const std::string& ownFolder = OwnProgramFolder());

}  // namespace platform
