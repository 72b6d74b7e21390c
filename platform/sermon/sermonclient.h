#pragma once

// Client of sermond, the serial monitor service, over its Unix stream socket (default
// /run/sermon/SerMon.sock; $SERMON_SOCKET or the constructor's argument name another).
//
// Wire protocol (sermonprotocol.h): request [u32 code][u32 size][input], answer [u32 code]
// [u32 status][u32 size][output], little-endian, answered in order.
//   0x10012004 start monitor: in "\??\" + port name, UTF-16LE + zero   out u32 context
//   0x10012008 stop monitor:  in u32 context                           out -
//   0x1001200C wait record:   in u32 context [u32 timeout ms]          out u32 size of next record
//   0x10012010 read record:   in u32 context [u32 size asked]          out the record
// A record: bytes 0-3 sequence, 4-11 time (ns, realtime), 12-15 context, 16-19 data length,
// 20 type (0 opened, 1 received from the device, 2 sent by the program, 3 closed), 24.. data.
// Wait reports the size of the oldest record without taking it; read takes it: one record per
// wait/read pair. The service serves only a peer whose uid may open the device read-write itself,
// and only port names of its port list (tty devices, or an extra port path exactly as given on
// its command line). A monitor ends with stop monitor (refused while a program has the port
// open), or once its starting connection has closed and the port is closed too.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sermonprotocol.h"
#include "socketutil.h"

namespace platform {

/// The socket path when none is given: $SERMON_SOCKET, else /run/sermon/SerMon.sock.
std::string SermonDefaultSocketPath();

/// One connection to sermond. Calls block; one request at a time per client (calls are
/// serialised). A task that waits for records uses its own client, so the window can stop the
/// monitor meanwhile on another (contexts are valid on every connection of the same user).
class SermonClient {
public:
    /// socketPath empty: SermonDefaultSocketPath().
    explicit SermonClient(std::string socketPath = {});
    ~SermonClient();
    SermonClient(const SermonClient&) = delete;
    SermonClient& operator=(const SermonClient&) = delete;

    const std::string& SocketPath() const { return m_path; }

    /// Connects (the "open the device" step); true when connected already.
    bool Open();
    bool IsOpen() const;
    void Close();

    /// Starts watching the port (its name as listed, e.g. ttyUSB0 or an extra port's path).
    SermonStatus StartMonitor(const std::string& portName, std::uint32_t& context);
    /// Stops watching; PortOpen while a program still has the port open.
    SermonStatus StopMonitor(std::uint32_t context);
    /// Blocks until a record is ready (its size in size), timeoutMs passed (TimedOut; a negative
    /// timeout waits forever), the monitor stopped (Stopped) or Interrupt() was called.
    SermonStatus WaitRecord(std::uint32_t context, int timeoutMs, std::uint32_t& size);
    /// Takes the oldest record, in the layout above, into record (at most maxSize bytes; TooSmall
    /// and the record kept when it is larger).
    SermonStatus ReadRecord(std::uint32_t context, std::vector<std::uint8_t>& record,
                            std::uint32_t maxSize = kSermonMaxRecord);

    /// From any thread: ends a blocked call (and any later one until ClearInterrupt) with
    /// Interrupted. The connection is closed then, since its answer would come late; the next
    /// call after ClearInterrupt connects again.
    void Interrupt();
    void ClearInterrupt();

    /// errno of the last failed connect, send or receive (0 when none).
    int LastError() const { return m_error; }

private:
    SermonStatus Call(std::uint32_t code, const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output);
    SermonStatus CallOnce(std::uint32_t code, const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output);
    bool OpenLocked();

    std::string m_path;
    mutable std::mutex m_mutex;
    UniqueFd m_fd;
    WakeEvent m_interrupt;
    std::vector<std::uint8_t> m_buffer;
    int m_error = 0;
    std::size_t m_answerBytes = 0;  // of the call under way
};

/// The type and data of a record read with ReadRecord; false when it is malformed.
bool ParseRecord(std::span<const std::uint8_t> record, std::uint8_t& type, std::vector<std::uint8_t>& data);

}  // namespace platform
