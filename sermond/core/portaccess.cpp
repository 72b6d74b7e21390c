#include "portaccess.h"

#include <algorithm>

#include <sys/stat.h>

namespace sermond {

bool PeerMayOpenReadWrite(const PeerCredentials& peer, uid_t owner, gid_t group, mode_t mode) {
    if (peer.uid == 0)
        return true;
    // Only the first class that matches counts: an owner without rw is refused even when the
    // group or others would be allowed.
    if (peer.uid == owner)
        return (mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    if (peer.gid == group || std::find(peer.groups.begin(), peer.groups.end(), group) != peer.groups.end())
        return (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return (mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
}

}  // namespace sermond
