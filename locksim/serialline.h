#pragma once

#include "eventloop.h"
#include "lockframe.h"
#include "socketutil.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace locksim {

/// True for the line speeds the board can be set to.
bool IsSupportedBaud(int baud);

/// The port opened non-blocking and set raw, 8-N-1, without flow control; invalid with error set
/// when that fails.
platform::UniqueFd OpenRawLine(const std::string& path, int baud, std::string& error);

/// A board's end of a serial line on an event loop: reads what arrives, queues what it writes until
/// the line takes it, and when the other side goes away says so once and tries to open the port
/// again every 200 ms.
class SerialLine {
public:
    struct Handlers {
        std::function<void()> opened;  // after the "how" line of Attach is logged
        std::function<void(const std::uint8_t* bytes, std::size_t count)> received;
        std::function<void()> lost;  // before the "lost" line is logged
    };

    SerialLine(EventLoop& loop, std::string path, int baud, std::function<void(const std::string&)> log,
               Handlers handlers);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    /// Takes over an opened port; how is logged before the opened handler runs.
    void Attach(platform::UniqueFd fd, const std::string& how);

    bool IsOpen() const { return m_fd.Valid(); }
    const std::string& Path() const { return m_path; }

    /// Queues bytes and writes what the line takes now; false when the line is not open.
    bool Write(const lockproto::Bytes& bytes);

private:
    void OnEvents(short revents);
    void ReadChunk();
    void Flush();
    void Lose(const std::string& why);
    void Reopen();

    EventLoop& m_loop;
    std::string m_path;
    int m_baud;
    std::function<void(const std::string&)> m_log;
    Handlers m_handlers;
    platform::UniqueFd m_fd;
    lockproto::Bytes m_outbox;
    EventLoop::TimerId m_reopenTimer = 0;
};

}  // namespace locksim
