/*
 * Keeps one TCP connection: a connect or an adopted socket ends in Attach(), which ties the
 * receive thread and the outgoing queue to the same descriptor. Sends are tried at once on the
 * caller's thread, and the receive thread writes what is left. m_socket is set last and decides
 * IsOpen(), so a send before that is refused.
 */
#include "tcpclient.h"

#include <cerrno>

#include <sys/socket.h>

CTcpClient::CTcpClient() : m_receiver(kBufferSize) {}

CTcpClient::~CTcpClient() {
    TcpClose();
}

bool CTcpClient::TcpConnect(const std::string& address, platform::Delivery* owner, std::uint16_t sourcePort,
                            std::uint16_t port, NetReceiver::DataHandler onData, NetReceiver::ClosedHandler onClosed) {
    TcpClose();
    const platform::WakeEvent never;
    int error = 0;
    platform::UniqueFd socket = platform::ConnectTcp4From(address, port, sourcePort, never, error);
    if (!socket.Valid()) {
        m_lastError = error;
        return false;
    }
    return Attach(std::move(socket), owner, std::move(onData), std::move(onClosed));
}

bool CTcpClient::Attach(platform::UniqueFd socket, platform::Delivery* owner, NetReceiver::DataHandler onData,
                        NetReceiver::ClosedHandler onClosed) {
    TcpClose();
    const int fd = socket.Get();
    // MSG_DONTWAIT makes an empty socket answer EAGAIN instead of holding the thread. Only the
    // number is captured, so the socket has to outlive the thread.
    auto read = [fd](std::uint8_t* buffer, std::size_t capacity) { return ::recv(fd, buffer, capacity, MSG_DONTWAIT); };
    m_out.SetOwner(owner);
    m_receiver.SetOutgoing(&m_out, platform::SocketSendStep(fd));
    if (!m_receiver.Start(fd, owner, read, std::move(onData), std::move(onClosed)))
        return false;
    m_socket = std::move(socket);
    return true;
}

void CTcpClient::TcpClose() {
    // The thread goes before the socket it reads; what waited to go out goes with the socket.
    m_receiver.Stop();
    m_out.Clear();
    m_socket.Reset();
}

std::size_t CTcpClient::TcpSend(std::size_t count, const std::uint8_t* bytes, SendReport report) {
    if (!IsOpen() || count == 0)
        return 0;
    auto reported = [this, report = std::move(report)](const std::uint8_t* data, std::size_t written, int error) {
        // A cancelled send is no failure of the connection, so LastError() keeps the code it had.
        if (error != 0 && error != ECANCELED)
            m_lastError = error;
        if (report)
            report(data, written, error);
    };
    if (!m_out.Send(bytes, count, std::move(reported), platform::SocketSendStep(m_socket.Get())))
        return 0;
    // Only leftovers need the receive thread; the kick makes it look at the queue.
    if (m_out.Waiting())
        m_receiver.Kick();
    m_out.TakeReports();
    return count;
}

int CTcpClient::LocalPort() const {
    return IsOpen() ? platform::LocalPort(m_socket.Get()) : -1;
}
