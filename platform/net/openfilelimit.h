#pragma once

namespace platform {

/// Raises the soft limit of open descriptors to the hard limit, as a server serving hundreds of
/// boards needs (the usual soft limit is 1024). Returns the soft limit now in force (-1 unknown).
long RaiseOpenFileLimit();

}  // namespace platform
