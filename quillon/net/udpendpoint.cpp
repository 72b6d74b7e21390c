#include "udpendpoint.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <sys/socket.h>

CUdpEndpoint::CUdpEndpoint() : m_receiver(kBufferSize) {}

CUdpEndpoint::~CUdpEndpoint() {
    UdpClose();
}

bool CUdpEndpoint::UdpOpen(const std::string& address, platform::Delivery* owner, std::uint16_t sourcePort,
                           std::uint16_t port, NetReceiver::DataHandler onData, NetReceiver::ClosedHandler onClosed) {
    UdpClose();
    int error = 0;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    if (!platform::ResolveIpv4(address, destination.sin_addr.s_addr, error)) {
        m_lastError = error;
        return false;
    }
    platform::UniqueFd socket = platform::OpenUdp4(sourcePort, error);
    if (!socket.Valid()) {
        m_lastError = error;
        return false;
    }
    const int fd = socket.Get();
    auto read = [this, fd](std::uint8_t* buffer, std::size_t capacity) {
        socklen_t length = sizeof m_lastSender;
        return ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&m_lastSender), &length);
    };
    auto data = [this, onData = std::move(onData)](const std::uint8_t* bytes, std::size_t count) {
        m_destination = m_lastSender;
        onData(bytes, count);
    };
    m_out.SetOwner(owner);
    m_receiver.SetOutgoing(&m_out, platform::SocketSendToStep(fd));
    if (!m_receiver.Start(fd, owner, read, data, std::move(onClosed)))
        return false;
    m_destination = destination;
    m_socket = std::move(socket);
    return true;
}

void CUdpEndpoint::UdpClose() {
    m_receiver.Stop();
    m_out.Clear();
    m_socket.Reset();
}

std::size_t CUdpEndpoint::UdpSend(std::size_t count, const std::uint8_t* bytes, SendReport report) {
    if (!IsOpen() || count == 0)
        return 0;
    auto reported = [this, report = std::move(report)](const std::uint8_t* data, std::size_t written, int error) {
        if (error != 0 && error != ECANCELED)
            m_lastError = error;
        if (report)
            report(data, written, error);
    };
    // The datagram goes where the destination points now, even when it waits.
    std::vector<std::uint8_t> where(sizeof m_destination);
    std::memcpy(where.data(), &m_destination, sizeof m_destination);
    if (!m_out.Send(bytes, count, std::move(reported), platform::SocketSendToStep(m_socket.Get()), std::move(where)))
        return 0;
    if (m_out.Waiting())
        m_receiver.Kick();
    m_out.TakeReports();
    return count;
}

int CUdpEndpoint::LocalPort() const {
    return IsOpen() ? platform::LocalPort(m_socket.Get()) : -1;
}

std::string CUdpEndpoint::DestinationAddress() const {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &m_destination.sin_addr, text, sizeof text);
    return text;
}

int CUdpEndpoint::DestinationPort() const {
    return ntohs(m_destination.sin_port);
}
