#include "sermonclient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

std::string SermonDefaultSocketPath() {
    if (const char* env = std::getenv("SERMON_SOCKET"); env && *env)
        return env;
    return "/run/sermon/SerMon.sock";
}

bool ParseRecord(std::span<const std::uint8_t> record, std::uint8_t& type, std::vector<std::uint8_t>& data) {
    SermonRecord parsed;
    if (!ParseSermonRecord(record, parsed))
        return false;
    type = parsed.type;
    data = std::move(parsed.data);
    return true;
}

SermonClient::SermonClient(std::string socketPath)
    : m_path(socketPath.empty() ? SermonDefaultSocketPath() : std::move(socketPath)) {}

SermonClient::~SermonClient() = default;

bool SermonClient::Open() {
    std::lock_guard lock(m_mutex);
    return OpenLocked();
}

bool SermonClient::OpenLocked() {
    if (m_fd.Valid())
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof(address.sun_path)) {
        m_error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        m_error = errno;
        return false;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        m_error = errno;
        return false;
    }
    m_fd = std::move(fd);
    m_buffer.clear();
    m_error = 0;
    return true;
}

bool SermonClient::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd.Valid();
}

void SermonClient::Close() {
    std::lock_guard lock(m_mutex);
    m_fd.Reset();
    m_buffer.clear();
}

void SermonClient::Interrupt() { m_interrupt.Signal(); }

void SermonClient::ClearInterrupt() { m_interrupt.Clear(); }

// The service keeps the time of a wait; here we wait for its answer.
SermonStatus SermonClient::Call(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                std::vector<std::uint8_t>& output) {
    std::lock_guard lock(m_mutex);
    // The service closes a connection that stayed idle, which may cross a request sent on it:
    // such a request was never read, so it is sent once more on a new connection.
    const bool reused = m_fd.Valid();
    const SermonStatus status = CallOnce(code, input, output);
    if (status != SermonStatus::NotConnected || !reused || m_answerBytes != 0)
        return status;
    return CallOnce(code, input, output);
}

SermonStatus SermonClient::CallOnce(std::uint32_t code, const std::vector<std::uint8_t>& input,
                                    std::vector<std::uint8_t>& output) {
    m_answerBytes = 0;
    if (m_interrupt.IsSignalled()) {
        m_fd.Reset();
        return SermonStatus::Interrupted;
    }
    // The service closes connections that stay idle: one it has closed is made again.
    if (m_fd.Valid()) {
        pollfd p{m_fd.Get(), POLLIN, 0};
        std::uint8_t peek = 0;
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR) ||
                                      ::recv(m_fd.Get(), &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
            m_fd.Reset();
            m_buffer.clear();
        }
    }
    if (!OpenLocked())
        return SermonStatus::NotConnected;
    const auto bytes = EncodeSermonRequest({code, input});
    int error = 0;
    if (!SendAll(m_fd.Get(), bytes.data(), bytes.size(), error)) {
        m_error = error;
        m_fd.Reset();
        return SermonStatus::NotConnected;
    }
    for (;;) {
        SermonAnswer answer;
        std::size_t consumed = 0;
        const SermonParse parsed = ParseSermonAnswer(m_buffer, answer, consumed);
        if (parsed == SermonParse::Bad || (parsed == SermonParse::Complete && answer.code != code)) {
            m_fd.Reset();
            m_buffer.clear();
            return SermonStatus::Protocol;
        }
        if (parsed == SermonParse::Complete) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
            output = std::move(answer.output);
            return answer.status;
        }
        const WaitResult waited = WaitReadable(m_fd.Get(), m_interrupt);
        if (waited == WaitResult::Woken) {
            // The answer would arrive after we gave up and be taken for the next one's.
            m_fd.Reset();
            m_buffer.clear();
            return SermonStatus::Interrupted;
        }
        std::uint8_t chunk[8192];
        const ssize_t got = ::recv(m_fd.Get(), chunk, sizeof(chunk), 0);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            m_error = got == 0 ? ECONNRESET : errno;
            m_fd.Reset();
            m_buffer.clear();
            return SermonStatus::NotConnected;
        }
        m_buffer.insert(m_buffer.end(), chunk, chunk + got);
        m_answerBytes += static_cast<std::size_t>(got);
    }
}

SermonStatus SermonClient::StartMonitor(const std::string& portName, std::uint32_t& context) {
    std::vector<std::uint8_t> output;
    const SermonStatus status = Call(kSermonStartMonitor, EncodeSermonPortName(portName), output);
    if (status != SermonStatus::Ok)
        return status;
    if (output.size() != 4)
        return SermonStatus::Protocol;
    context = ReadLe32(output.data());
    return status;
}

SermonStatus SermonClient::StopMonitor(std::uint32_t context) {
    std::vector<std::uint8_t> input, output;
    AppendLe32(input, context);
    return Call(kSermonStopMonitor, input, output);
}

SermonStatus SermonClient::WaitRecord(std::uint32_t context, int timeoutMs, std::uint32_t& size) {
    std::vector<std::uint8_t> input, output;
    AppendLe32(input, context);
    AppendLe32(input, timeoutMs < 0 ? kSermonWaitForever : static_cast<std::uint32_t>(timeoutMs));
    const SermonStatus status = Call(kSermonWaitRecord, input, output);
    if (status != SermonStatus::Ok)
        return status;
    if (output.size() != 4)
        return SermonStatus::Protocol;
    size = ReadLe32(output.data());
    return status;
}

SermonStatus SermonClient::ReadRecord(std::uint32_t context, std::vector<std::uint8_t>& record, std::uint32_t maxSize) {
    std::vector<std::uint8_t> input;
    AppendLe32(input, context);
    AppendLe32(input, maxSize);
    return Call(kSermonReadRecord, input, record);
}

}  // namespace platform
