#pragma once

#include <sys/types.h>

#include <vector>

namespace sermond {

/// Who is on the other end of a connection, as the kernel reports it (SO_PEERCRED and
/// SO_PEERGROUPS), never as the peer claims.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

/// True when the peer may open a file with this owner, group and mode for reading and writing,
/// by the classic permission rules: the owner class if the uid owns it, else the group class if
/// the file's group is one of the peer's, else the others. Root may always.
bool PeerMayOpenReadWrite(const PeerCredentials& peer, uid_t owner, gid_t group, mode_t mode);

}  // namespace sermond
