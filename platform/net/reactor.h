#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

/// One thread that serves many descriptors through epoll (level-triggered), for servers that
/// would otherwise run a thread per connection. Handlers run on the loop thread, one at a time,
/// in the order the kernel reports readiness; they may block (a hand-over to a window), which
/// only delays the others.
///
/// The loop is a thread of its own (Start) or the caller's event loop (StartDriven).
///
/// Thread rules: every method may be called from any thread, including from inside a handler,
/// except DispatchReady, which belongs to the thread that called StartDriven. Only the destructor
/// waits without bound for the loop to end; Join waits as long as it is told.
class Reactor {
public:
    using Events = std::uint32_t;
    static constexpr Events kReadable = 1;  // data, end of file, or a connection to accept
    static constexpr Events kWritable = 2;
    static constexpr Events kHangUp = 4;    // reported whether asked for or not
    static constexpr Events kError = 8;     // reported whether asked for or not

    /// Called on the loop thread with the events that are ready on the descriptor.
    using Handler = std::function<void(Events ready)>;
    using Task = std::function<void()>;

    Reactor();
    /// Quits and waits for the loop to end (it ends on its own when destroyed by its own handler).
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    /// Starts the loop thread once (descriptors may be added before); false (errno-style code in
    /// error) when epoll, the wake-up event or the thread could not be created, or when already
    /// started.
    bool Start(int& error);

    /// Instead of Start: the calling thread's own event loop drives the reactor. That loop watches
    /// PollFd() for readability and then calls DispatchReady(), and calls it again once
    /// NextTimeoutMs() has passed when that is not negative. Handlers and tasks run on this thread,
    /// inside DispatchReady. False (with error) on the same failures as Start.
    bool StartDriven(int& error);
    /// Readable while descriptors are ready or tasks wait (driven mode).
    int PollFd() const;
    /// Runs, without waiting, the handlers of the descriptors ready now (one batch), then the
    /// posted tasks and the timers due. Called again from inside a handler (a nested event loop)
    /// it does nothing, so notifications never interleave. False once the reactor has quit: the
    /// caller stops watching it.
    bool DispatchReady();
    /// Milliseconds until the next timer is due (0 when tasks wait), -1 when there is none.
    int NextTimeoutMs() const;

    /// Asks the loop to end once the running handler returns; no handler is called after that.
    void Quit();
    /// Waits up to limit for the loop thread to end; true once it has ended or was never started.
    /// On the loop thread itself it returns false at once.
    bool Join(std::chrono::milliseconds limit);
    bool InLoopThread() const;

    /// Watches fd (which stays the caller's to close) for events; false with error on failure.
    bool Add(int fd, Events events, Handler handler, int& error);
    /// Changes the events a watched fd waits for.
    bool Modify(int fd, Events events, int& error);
    /// Stops watching fd; call it before closing fd. On the loop thread the handler is not called
    /// again; from another thread a call already under way (or just dispatched) may still finish,
    /// and Remove never waits for it. The handler object is released here, outside any lock.
    void Remove(int fd);

    /// Runs task on the loop thread after the current handler, in the order of posting.
    void Post(Task task);
    /// Runs task on the loop thread once delay has passed.
    void PostAfter(std::chrono::milliseconds delay, Task task);

private:
    struct State;
    static void Loop(const std::shared_ptr<State>& state);
    /// One wait of at most timeoutMs and what it found ready; false when epoll itself failed.
    static bool RunOnce(State& state, int timeoutMs);
    /// Start's checks and the wake-up watch; the caller holds the state's lock.
    bool Prepare(int& error);
    static void JoinThread(State& state);

    std::shared_ptr<State> m_state;
};

}  // namespace platform
