#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <netinet/in.h>

#include "netreceiver.h"
#include "socketutil.h"

/// The network page's UDP endpoint: a bound socket with its receive thread and a destination
/// that follows the sender of every datagram received, so replies go to the last sender.
class CUdpEndpoint {
public:
    static constexpr std::size_t kBufferSize = 4096;
    /// Datagrams taken to send that the socket has not taken yet; a send beyond it is refused.
    static constexpr std::size_t kSendLimit = platform::OutgoingQueue::kDefaultLimit;
    using SendReport = platform::OutgoingQueue::Report;

    CUdpEndpoint();
    ~CUdpEndpoint();

    /// Binds sourcePort (0: any), sets the destination and starts receiving; an open endpoint is
    /// closed first. onData runs on the owner's thread after the destination became the sender.
    bool UdpOpen(const std::string& address, platform::Delivery* owner, std::uint16_t sourcePort, std::uint16_t port,
                 NetReceiver::DataHandler onData, NetReceiver::ClosedHandler onClosed);
    void UdpClose();
    /// Takes the bytes as one datagram to the destination as it is now: the count, or 0 when
    /// closed, given nothing, or when the queue has no room. report runs on the owner's thread once
    /// the datagram went out (or failed), at once when the socket took it at once.
    std::size_t UdpSend(std::size_t count, const std::uint8_t* bytes, SendReport report = {});
    std::size_t WaitingBytes() const { return m_out.WaitingBytes(); }

    bool IsOpen() const { return m_socket.Valid(); }
    int LocalPort() const;
    /// The destination as dotted address and port.
    std::string DestinationAddress() const;
    int DestinationPort() const;
    int LastError() const { return m_lastError; }

private:
    platform::UniqueFd m_socket;
    platform::OutgoingQueue m_out{kSendLimit, platform::OutgoingQueue::Line::Datagrams};
    NetReceiver m_receiver;
    sockaddr_in m_destination{};
    sockaddr_in m_lastSender{};  // written by the receive thread, read during its hand-over
    int m_lastError = 0;
};
