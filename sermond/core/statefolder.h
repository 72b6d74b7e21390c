#pragma once

#include <string>

#include <sys/types.h>

namespace sermond {

/// True when nobody but owner (and root) can change what the folder holds, or put another
/// folder in its place: the folder and every folder above it are owned by root or owner and are
/// no link; the folder is writable by neither its group nor others, and a folder above it only
/// when it is sticky (as /tmp is), where nobody may rename or remove what is not theirs. A root
/// service keeps there what it acts on at its next start, so why says what fails.
bool OnlyOwnerCanChange(const std::string& folder, uid_t owner, std::string& why);

}  // namespace sermond
