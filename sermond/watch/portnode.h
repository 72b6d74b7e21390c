#pragma once

#include <string>
#include <vector>

#include <sys/stat.h>

#include "portlist.h"
#include "socketutil.h"

namespace sermond {

/// A listed port's node, taken hold of without following a link and without opening the device
/// (an open has effects of its own: a new pty for the multiplexer, raised modem lines). This one
/// object is what the access checks look at, what is opened and what the pty is mounted on.
struct PortNode {
    ListedPort port;
    platform::UniqueFd path;  // O_PATH on the node
    struct stat st {};
};

/// Opens path without following a link anywhere on the way (and no /proc magic link): O_PATH
/// unless flags say otherwise. -1 with errno on failure.
int OpenNoLinks(const std::string& path, int flags);

/// Takes hold of the port's node and checks what it holds (CheckPortNode). why says what failed.
bool TakePortNode(const ListedPort& port, const PortTable& table, PortNode& node, std::string& why);

/// What a node held must be: a character device, the very device the list names, and not one of
/// the system's terminals.
bool CheckPortNode(const ListedPort& port, const PortTable& table, const struct stat& st, std::string& why);

/// What the kernel says of the peer opening the node held for reading and writing, asked with the
/// peer's own file identity (its uid, gid and groups) on this thread only: access lists and
/// security modules count, as they would for the peer's own open. Root always may.
bool PeerMayOpenNode(const PortNode& node, uid_t uid, gid_t gid, const std::vector<gid_t>& groups);

/// The device behind the node, opened for reading and writing through the node held (so no name
/// is looked up again); -1 when that fails or what opened is not the node's file.
int OpenPortDevice(const PortNode& node, int flags, std::string& why);

}  // namespace sermond
