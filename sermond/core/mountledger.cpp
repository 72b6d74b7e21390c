#include "mountledger.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile.h"

namespace sermond {

namespace {

std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;)
            parts.push_back(f);
        // id parent major:minor root mount-point options [optional...] - type source super
        const auto dash = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 5 || dash == parts.end() || dash + 1 == parts.end() || dash - parts.begin() < 6)
            continue;
        mounts.push_back({Unescape(parts[4]), *(dash + 1)});
    }
    return mounts;
}

std::vector<std::string> MountLedger::Read() const {
    std::vector<std::string> points;
    // Our own file only: a link or anything else put in its place is not read.
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return points;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0 && text.size() < (1u << 20))
            text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            points.push_back(line);
    return points;
}

bool MountLedger::Write(const std::vector<std::string>& points) const {
    std::string text;
    for (const auto& p : points)
        text += p + "\n";
    // A new file of a name nobody can guess, renamed over the old: never written through a link.
    return platform::WriteFileAtomically(m_file, text);
}

bool MountLedger::Clear() { return Write({}); }

bool MountLedger::Add(const std::string& mountPoint) {
    auto points = Read();
    points.push_back(mountPoint);
    return Write(points);
}

bool MountLedger::Remove(const std::string& mountPoint) {
    auto points = Read();
    const auto it = std::find(points.begin(), points.end(), mountPoint);
    if (it == points.end())
        return true;
    points.erase(it);
    return Write(points);
}

std::vector<std::string> UndoRecordedMounts(MountLedger& ledger, const std::string& mountInfoFile) {
    std::vector<std::string> undone;
    for (const auto& point : ledger.Read()) {
        // Several mounts may lie on one point; take off ours (pty bind mounts) from the top.
        for (;;) {
            std::ifstream in(mountInfoFile);
            std::stringstream text;
            text << in.rdbuf();
            const auto mounts = ParseMountInfo(text.str());
            auto top = std::find_if(mounts.rbegin(), mounts.rend(), [&](const MountEntry& m) { return m.mountPoint == point; });
            if (top == mounts.rend() || top->fsType != "devpts" || ::umount2(point.c_str(), MNT_DETACH) != 0)
                break;
            undone.push_back(point);
        }
    }
    ledger.Clear();
    return undone;
}

}  // namespace sermond
