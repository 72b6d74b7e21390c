#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

/// Owns one file descriptor; closes it on reset and destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

/// An eventfd that wakes a thread blocked in poll; signalled once, it stays readable.
class WakeEvent {
public:
    WakeEvent();
    bool Valid() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }
    void Signal();
    bool IsSignalled() const;
    /// Takes back every signal given so far, so the next wait blocks again.
    void Clear();

private:
    UniqueFd m_fd;
};

enum class WaitResult { Readable, Woken, Failed, TimedOut };

/// Blocks until fd is readable (or hung up) or the wake event fires; no timeout, no polling.
WaitResult WaitReadable(int fd, const WakeEvent& wake);
/// As above, but gives up with TimedOut once limit has passed.
WaitResult WaitReadable(int fd, const WakeEvent& wake, std::chrono::milliseconds limit);

/// A TCP socket listening on every local IPv4 address; errno-style code in error on failure.
UniqueFd ListenTcp4(std::uint16_t port, int backlog, int& error);

/// The port a bound socket actually got (useful after binding port 0); -1 on failure.
int LocalPort(int fd);

/// An IPv4 address as "%3d.%3d.%3d.%3d" (15 characters), the form the lock tools show.
std::string FormatPeerAddress(std::uint32_t hostOrderAddress);

/// Connects a blocking TCP socket to host:port; invalid fd and error set on failure.
UniqueFd ConnectTcp4(const std::string& host, std::uint16_t port, int& error);

/// Sends all bytes (retrying short writes, never raising SIGPIPE); false with error on failure.
bool SendAll(int fd, const void* data, std::size_t size, int& error);

/// The IPv4 address of a dotted text or host name (the first one found), in network byte order.
bool ResolveIpv4(const std::string& host, std::uint32_t& networkOrder, int& error);

/// Connects a TCP socket from sourcePort (0: any free port) to host:port without blocking the
/// caller beyond the connect itself; cancel ends the wait with ECANCELED. The socket comes back
/// non-blocking.
UniqueFd ConnectTcp4From(const std::string& host, std::uint16_t port, std::uint16_t sourcePort,
                         const WakeEvent& cancel, int& error);

/// A non-blocking UDP socket bound to every local address and sourcePort (0: any free port).
UniqueFd OpenUdp4(std::uint16_t sourcePort, int& error);

}  // namespace platform
