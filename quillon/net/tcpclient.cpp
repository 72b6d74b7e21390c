#include "tcpclient.h"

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
    auto read = [fd](std::uint8_t* buffer, std::size_t capacity) { return ::recv(fd, buffer, capacity, MSG_DONTWAIT); };
    if (!m_receiver.Start(fd, owner, read, std::move(onData), std::move(onClosed)))
        return false;
    m_socket = std::move(socket);
    return true;
}

void CTcpClient::TcpClose() {
    // The thread goes before the socket it reads.
    m_receiver.Stop();
    m_socket.Reset();
}

std::size_t CTcpClient::TcpSend(std::size_t count, const std::uint8_t* bytes) {
    if (!IsOpen() || count == 0)
        return 0;
    int error = 0;
    const std::size_t sent = platform::SendWhenWritable(m_socket.Get(), bytes, count, nullptr, kSendStallMs, error);
    if (sent != count) {
        m_lastError = error;
        return 0;
    }
    return count;
}

int CTcpClient::LocalPort() const {
    return IsOpen() ? platform::LocalPort(m_socket.Get()) : -1;
}
