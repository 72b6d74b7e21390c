#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QString>

namespace quillon {

/// A console page's transport as its console sees it: one send target (the serial port, the TCP
/// connection, the UDP endpoint, the server's chosen client, the HID device).
///
/// A send hands bytes over; what really went out is told afterwards through the Written call
/// given with them, on the window thread. The console counts and copies to the monitor window only
/// what it is told, so a transport that writes at once tells before Send returns, and one that
/// queues its output tells when the line took the bytes.
class ConsoleTransport {
public:
    /// What went out of one accepted send, as it went on the line (count 0: nothing did).
    using Written = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    virtual ~ConsoleTransport() = default;

    /// A send command of the page starts (its send button, a tick of continuous sending, a file
    /// send): false when the transport cannot send now (it is closed, it has no one to send to);
    /// it may tell the user why. Until EndSend, the command's sends go where it points now.
    virtual bool BeginSend() = 0;
    /// The send command ended (a file send when its last block went or it was stopped).
    virtual void EndSend() {}
    /// Takes count bytes (copied if kept) to send. False: refused, nothing goes out and written
    /// is not called. True: written, when given, is called once.
    virtual bool Send(const std::uint8_t* bytes, std::size_t count, Written written) = 0;
    /// The port text the pseudo monitor window shows, read when the window is created.
    virtual QString MonitorPort() const { return {}; }
};

/// A queued transport's report of a send (its bytes, how many went out, 0 or the line's error) as
/// the console hears it: only a send that went out whole counts.
inline std::function<void(const std::uint8_t* bytes, std::size_t written, int error)> WrittenReport(
    ConsoleTransport::Written written) {
    return [written = std::move(written)](const std::uint8_t* bytes, std::size_t count, int error) {
        if (written)
            written(bytes, error == 0 ? count : 0);
    };
}

}  // namespace quillon
