#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

namespace platform {

class Delivery;

/// The bytes a transport has taken to send but the line has not taken yet: sends wait in order,
/// each whole, up to a bound; they are written when the line can take them, without ever
/// waiting for it, and each send's report tells its owner how many of its bytes really went out.
///
/// Threads: Send, TakeReports and Clear belong to the owner's thread (the window); Flush may run
/// on any thread (the transport's own, or the owner's), one at a time with the others. Reports
/// always run on the owner's thread, in the order of the sends, never inside Send: the owner
/// calls TakeReports once it holds nothing (a send the line took at once is reported there), and
/// the others are taken through the owner's Delivery.
class OutgoingQueue {
public:
    static constexpr std::size_t kDefaultLimit = 4u << 20;

    /// How a send ended: its bytes and how many went out; error 0 when all did, else the line's
    /// error (ECANCELED for a send dropped by Clear).
    using Report = std::function<void(const std::uint8_t* bytes, std::size_t written, int error)>;
    /// One write that never waits: bytes taken (0 and more), or -1 with error (EAGAIN, EWOULDBLOCK,
    /// ENOBUFS: nothing now). where holds what the send was given to say where it goes (a datagram's
    /// address), empty otherwise.
    using WriteStep = std::function<ssize_t(const std::uint8_t* bytes, std::size_t size,
                                            const std::vector<std::uint8_t>& where, int& error)>;

    /// A stream's failed write fails the line (nothing after it can follow); a datagram's ends
    /// only that send.
    enum class Line { Stream, Datagrams };

    explicit OutgoingQueue(std::size_t limit = kDefaultLimit, Line line = Line::Stream);
    ~OutgoingQueue();
    OutgoingQueue(const OutgoingQueue&) = delete;
    OutgoingQueue& operator=(const OutgoingQueue&) = delete;

    /// Where reports of sends finished on another thread are taken; null: only TakeReports runs them.
    void SetOwner(Delivery* owner);

    /// Takes the send whole, or refuses it (false, nothing reported) when it would pass the bound
    /// or the queue was failed. With nothing waiting before it the line is written at once; its
    /// report then waits for TakeReports.
    bool Send(const std::uint8_t* bytes, std::size_t size, Report report, const WriteStep& write,
              std::vector<std::uint8_t> where = {});
    /// Writes, oldest send first, what the line takes now. Returns 0 when it stopped for want of
    /// room or of bytes, else the error that failed the line: the send under way is reported with
    /// it and the queue refuses sends until Clear.
    int Flush(const WriteStep& write);
    /// Runs the reports of the sends finished so far; the owner's thread.
    void TakeReports();
    /// Drops the waiting sends (the transport closes): the reports still due run first, then each
    /// dropped send is reported with what of it went out. The queue takes sends again.
    void Clear();
    /// As Clear, from any thread: the reports go to the owner's thread through its Delivery.
    void DropToOwner();
    /// Drops everything without a report (the owner goes away).
    void Discard();

    /// The error that failed the line, 0 while it has not failed.
    int Failure() const;
    bool Waiting() const;
    std::size_t WaitingBytes() const;
    std::size_t Limit() const { return m_limit; }

private:
    struct Entry {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> where;
        Report report;
        std::size_t written = 0;
        int error = 0;
    };
    struct Shared;

    /// Moves the front send to the finished ones; the caller holds the state's lock.
    void FinishFrontLocked(int error);
    /// Asks the owner to run the reports due, once until it has.
    void PostTake();

    std::size_t m_limit;
    Line m_line;
    std::shared_ptr<Shared> m_shared;
    std::mutex m_writeMutex;  // one writer of the line at a time
};

/// The write step of a connected socket: send without waiting, never raising SIGPIPE.
OutgoingQueue::WriteStep SocketSendStep(int fd);
/// The write step of a datagram socket: each send to the address it was given (a sockaddr).
OutgoingQueue::WriteStep SocketSendToStep(int fd);

}  // namespace platform
