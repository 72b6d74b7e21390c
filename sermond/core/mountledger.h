#pragma once

#include <string>
#include <vector>

namespace sermond {

/// Where a mount lies and what is mounted there, from one line of /proc/self/mountinfo.
struct MountEntry {
    std::string mountPoint;
    std::string fsType;
};

/// The mounts of a mountinfo text, in its order; the octal escapes (\040 …) are undone.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

/// The file in the state folder that lists the mount points this service has mounted over, one a
/// line, so that a later start can undo what a crashed one left. Each change is written to a new
/// file and renamed over the old, so the list is never half written.
class MountLedger {
public:
    explicit MountLedger(std::string file) : m_file(std::move(file)) {}

    const std::string& File() const { return m_file; }
    std::vector<std::string> Read() const;
    bool Add(const std::string& mountPoint);
    bool Remove(const std::string& mountPoint);
    bool Clear();

private:
    bool Write(const std::vector<std::string>& points) const;
    std::string m_file;
};

/// Unmounts every mount point of the ledger still covered by a pty (devpts) mount, then empties
/// the ledger. Returns the mount points it unmounted.
std::vector<std::string> UndoRecordedMounts(MountLedger& ledger, const std::string& mountInfoFile = "/proc/self/mountinfo");

}  // namespace sermond
