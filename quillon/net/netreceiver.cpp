#include "netreceiver.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "delivery.h"
#include "socketutil.h"

NetReceiver::NetReceiver(std::size_t bufferSize) : m_bufferSize(bufferSize) {}

NetReceiver::~NetReceiver() {
    Stop();
}

bool NetReceiver::Start(int fd, platform::Delivery* owner, ReadStep read, DataHandler onData, ClosedHandler onClosed) {
    Stop();
    m_stop = std::make_unique<platform::WakeEvent>();
    if (!m_stop->Valid())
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
        const platform::WaitResult waited = platform::WaitReadable(fd, *m_stop);
        if (waited == platform::WaitResult::Woken)
            return;  // stopped: the owner knows
        ssize_t n = -1;
        if (waited == platform::WaitResult::Readable) {
            n = m_read(buffer.data(), m_bufferSize);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
        }
        if (n <= 0)
            break;
        buffer[static_cast<std::size_t>(n)] = 0;
        if (!m_owner->Deliver([&] { m_onData(buffer.data(), static_cast<std::size_t>(n)); }))
            return;  // the owner is closing the transport
    }
    m_owner->Post(m_onClosed);
}
