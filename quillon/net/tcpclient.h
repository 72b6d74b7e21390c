#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "netreceiver.h"
#include "socketutil.h"

/// The network page's TCP client: one connection with its receive thread. Received chunks (up to
/// 4096 bytes) are handed to the owner; the end of the connection is posted to it. Sends are
/// handed to a bounded queue that the thread writes as the peer takes them.
class CTcpClient {
public:
    static constexpr std::size_t kBufferSize = 4096;
    /// Bytes taken to send that the peer has not taken yet; a send beyond it is refused.
    static constexpr std::size_t kSendLimit = platform::OutgoingQueue::kDefaultLimit;
    using SendReport = platform::OutgoingQueue::Report;

    CTcpClient();
    ~CTcpClient();

    /// Connects from sourcePort (0: any) to address:port and starts receiving; an open connection
    /// is closed first. Blocks for the connect: the page calls it from its connect task.
    bool TcpConnect(const std::string& address, platform::Delivery* owner, std::uint16_t sourcePort, std::uint16_t port,
                    NetReceiver::DataHandler onData, NetReceiver::ClosedHandler onClosed);
    /// Takes a connected socket and starts receiving; false (socket closed) when that fails.
    bool Attach(platform::UniqueFd socket, platform::Delivery* owner, NetReceiver::DataHandler onData,
                NetReceiver::ClosedHandler onClosed);
    /// Ends the receive thread, then closes the socket.
    void TcpClose();
    /// Takes the bytes to send, whole: the count, or 0 when closed, given nothing, when the queue
    /// has no room for them or the connection failed. report runs on the owner's thread once they
    /// went out (or failed), at once when the socket took them at once.
    std::size_t TcpSend(std::size_t count, const std::uint8_t* bytes, SendReport report = {});
    /// Bytes taken but not yet written.
    std::size_t WaitingBytes() const { return m_out.WaitingBytes(); }

    bool IsOpen() const { return m_socket.Valid(); }
    int LocalPort() const;
    int LastError() const { return m_lastError; }

private:
    platform::UniqueFd m_socket;
    platform::OutgoingQueue m_out{kSendLimit};
    NetReceiver m_receiver;
    int m_lastError = 0;
};
