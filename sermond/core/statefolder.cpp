#include "statefolder.h"

#include <filesystem>

#include <sys/stat.h>

namespace sermond {

bool OnlyOwnerCanChange(const std::string& folder, uid_t owner, std::string& why) {
    namespace fs = std::filesystem;
    const fs::path whole = fs::absolute(fs::path(folder)).lexically_normal();
    fs::path at;
    const auto last = std::prev(whole.end());
    for (auto part = whole.begin(); part != whole.end(); ++part) {
        if (part->empty())
            continue;
        at /= *part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            why = at.string() + " does not exist";
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            why = at.string() + " is no folder";
            return false;
        }
        if (st.st_uid != 0 && st.st_uid != owner) {
            why = at.string() + " belongs to another user";
            return false;
        }
        const bool othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
        if (othersWrite && (part == last || !(st.st_mode & S_ISVTX))) {
            why = at.string() + " may be written by others";
            return false;
        }
    }
    return true;
}

}  // namespace sermond
