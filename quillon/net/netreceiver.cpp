#include "netreceiver.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include <poll.h>

#include "delivery.h"
#include "socketutil.h"

NetReceiver::NetReceiver(std::size_t bufferSize) : m_bufferSize(bufferSize) {}

NetReceiver::~NetReceiver() {
    Stop();
}

bool NetReceiver::Start(int fd, platform::Delivery* owner, ReadStep read, DataHandler onData, ClosedHandler onClosed) {
    Stop();
    m_stop = std::make_unique<platform::WakeEvent>();
    m_kick = std::make_unique<platform::WakeEvent>();
    if (!m_stop->Valid() || !m_kick->Valid())
        return false;
    m_owner = owner;
    m_read = std::move(read);
    m_onData = std::move(onData);
    m_onClosed = std::move(onClosed);
    try {
        m_thread = std::thread(&NetReceiver::Loop, this, fd);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void NetReceiver::SetOutgoing(platform::OutgoingQueue* out, platform::OutgoingQueue::WriteStep write) {
    m_out = out;
    m_write = std::move(write);
}

void NetReceiver::Kick() {
    if (m_thread.joinable() && m_kick)
        m_kick->Signal();
}

void NetReceiver::Stop() {
    if (!m_thread.joinable())
        return;
    m_stop->Signal();
    // The thread may be waiting for the owner, which may be the caller: release it first.
    m_owner->Interrupt();
    m_thread.join();
    m_owner->Resume();
}

void NetReceiver::Loop(int fd) {
    std::vector<std::uint8_t> buffer(m_bufferSize + 1);
    for (;;) {
        const bool writing = m_out && m_out->Waiting();
        pollfd fds[3] = {{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
                         {m_stop->Fd(), POLLIN, 0},
                         {m_kick->Fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[1].revents & POLLIN)
            return;  // stopped: the owner knows
        if (fds[2].revents & POLLIN)
            m_kick->Clear();
        // A socket that failed shows it to the read as well, which ends the connection.
        if (m_out && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            m_out->Flush(m_write);
        ssize_t n = -1;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            n = m_read(buffer.data(), m_bufferSize);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
        } else if (ready >= 0 && !(fds[0].revents & POLLNVAL)) {
            continue;  // woken to write, or written
        }
        if (n <= 0)
            break;
        buffer[static_cast<std::size_t>(n)] = 0;
        if (!m_owner->Deliver([&] { m_onData(buffer.data(), static_cast<std::size_t>(n)); }))
            return;  // the owner is closing the transport
    }
    m_owner->Post(m_onClosed);
}
