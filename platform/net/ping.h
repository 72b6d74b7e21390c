#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace platform {

class WakeEvent;

/// The ICMP echo request the assistant sends: 8-byte header, a zero byte, the send tick and 32
/// bytes 0x20..0x3F.
inline constexpr std::size_t kEchoRequestSize = 45;
inline constexpr std::size_t kEchoSendTimeOffset = 9;
using EchoRequest = std::array<std::uint8_t, kEchoRequestSize>;

/// The Internet checksum (RFC 1071) of the bytes; an odd last byte is padded with a zero byte.
std::uint16_t InternetChecksum(const std::uint8_t* bytes, std::size_t size);

/// The echo request with identifier and sequence (little-endian) and the send tick.
EchoRequest BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t sendTick);

enum class PingSocketKind {
    Datagram,  // unprivileged ICMP socket: replies come without IP header, the kernel sets the id
    Raw,       // raw ICMP socket: every ICMP packet of the host arrives with its IP header
};

/// One socket that carries echo requests and replies.
class PingSocket {
public:
    virtual ~PingSocket() = default;
    virtual PingSocketKind Kind() const = 0;
    /// The descriptor polled for replies.
    virtual int Fd() const = 0;
    /// Sends the ICMP message to the address (network byte order); false on failure.
    virtual bool SendTo(const std::uint8_t* bytes, std::size_t size, std::uint32_t address) = 0;
    /// Receives one packet as the socket delivers it; ttl is set when it is known (-1 otherwise).
    virtual ssize_t Receive(std::uint8_t* buffer, std::size_t capacity, int& ttl) = 0;
};

/// Opens an unprivileged ICMP datagram socket, or a raw one when the system refuses it; null
/// when neither can be opened.
std::unique_ptr<PingSocket> OpenPingSocket();
/// Opens a socket of the one kind; null when it cannot be opened.
std::unique_ptr<PingSocket> OpenPingSocket(PingSocketKind kind);

/// How the ping of one address turned out.
struct PingResult {
    bool replied = false;
    std::uint32_t timeMs = 0;  // tick now minus the echoed send tick
    int ttl = 0;
};

/// The millisecond tick count, wrapping at 2^32.
std::uint32_t TickCount();

/// What an arrived packet is to the ping waiting for (identifier, sequence).
struct EchoReply {
    bool ours = false;  // an echo reply to our request
    std::uint32_t sendTick = 0;
    int ttl = -1;
};

/// Reads a packet as the socket kind delivers it; only an echo reply with our sequence (and, on a
/// raw socket, our identifier) is ours. Every length is checked against the packet.
EchoReply ParseEchoReply(PingSocketKind kind, const std::uint8_t* packet, std::size_t size, std::uint16_t identifier,
                         std::uint16_t sequence);

/// Sends one echo request to the address and waits up to timeoutMs for its reply; other packets
/// are skipped. cancel (may be null) ends the wait early as a failure.
PingResult PingOnce(PingSocket& socket, const std::string& address, std::uint16_t identifier, std::uint16_t sequence,
                    int timeoutMs, const WakeEvent* cancel = nullptr);

}  // namespace platform
