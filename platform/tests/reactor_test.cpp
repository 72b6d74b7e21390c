/*
 * Drives a reactor that watches descriptors and runs posted and timed tasks, first with a loop
 * thread of its own and then driven by the calling thread through DispatchReady. Socket pairs
 * supply the events: the test writes to one end and the handler for the other end runs on the
 * loop. State touched by both threads is kept under a mutex, in atomics, or handed over through a
 * promise. The main rules checked are the order of tasks, that a removed watch gets no event from
 * a batch already collected, that nothing runs after Quit, and that a handler may destroy the
 * reactor it runs in.
 */
#include "reactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "socketutil.h"

using namespace std::chrono_literals;
using platform::Reactor;
using platform::UniqueFd;

namespace {

struct Pair {
    UniqueFd near;  // watched by the reactor
    UniqueFd far;   // written by the test
};

Pair MakePair() {
    int fds[2] = {-1, -1};
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A failed ASSERT leaves only this helper; the calling test goes on and usually ends at its own
// timeout.
void Write(const UniqueFd& fd, const std::string& text) {
    ASSERT_EQ(::write(fd.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Runs a call on the loop thread and waits for it, so the test sees the loop's own state.
void OnLoop(Reactor& reactor, const std::function<void()>& call) {
    std::promise<void> done;
    // Tasks run in the order of posting, so those posted earlier are done when this one is. The
    // promise also makes what they wrote visible to the waiting thread, which can then read plain
    // variables without a lock.
    reactor.Post([&] {
        call();
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace

TEST(Reactor, OneThreadServesEveryDescriptorAndPostedTasksInOrder) {
    constexpr int kPairs = 200;
    std::vector<Pair> pairs;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> received(kPairs);
    std::set<std::thread::id> threads;
    int total = 0;
    Reactor reactor;  // ends before what its handlers use
    int error = 0;
    ASSERT_TRUE(reactor.Start(error)) << error;
    for (int i = 0; i < kPairs; ++i) {
        pairs.push_back(MakePair());
        // The handler gets the number by value, since a reference into the vector would dangle
        // once push_back moves the pairs to larger storage.
        const int fd = pairs.back().near.Get();
        ASSERT_TRUE(reactor.Add(
            fd, Reactor::kReadable,
            [&, i, fd](Reactor::Events ready) {
                ASSERT_TRUE(ready & Reactor::kReadable);
                char buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                // A failed read gives -1, which would become a huge length when cast to an
                // unsigned size; the maximum turns it into an empty append.
                received[i].append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
                total += static_cast<int>(n);
                cv.notify_all();
            },
            error))
            << error;
    }
    for (int i = 0; i < kPairs; ++i)
        Write(pairs[i].far, "board" + std::to_string(i));
    {
        std::unique_lock lock(mutex);
        // Ten texts of 6 characters, ninety of 7 and a hundred of 8 make 60 + 630 + 800 = 1490
        // bytes to wait for.
        int expected = 0;
        for (int i = 0; i < kPairs; ++i)
            expected += static_cast<int>(("board" + std::to_string(i)).size());
        // The condition is tested before sleeping too, so handlers that finished before this point
        // are not missed. Total is used because one text could arrive in several reads.
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return total == expected; }));
        for (int i = 0; i < kPairs; ++i)
            EXPECT_EQ(received[i], "board" + std::to_string(i));
        EXPECT_EQ(threads.size(), 1u);
    }

    // Needs no mutex: the loop thread does all the writing, and the OnLoop call below comes
    // between the last write and the reading here.
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        reactor.Post([&order, i] { order.push_back(i); });
    bool onLoop = false;
    OnLoop(reactor, [&] { onLoop = reactor.InLoopThread(); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onLoop);
    EXPECT_FALSE(reactor.InLoopThread());

    std::promise<std::vector<int>> timed;
    auto timedOrder = std::make_shared<std::vector<int>>();
    // The later task is posted first, so a result of 20 before 60 shows that the due time decides
    // and not the order of posting. The 60 ms task closes the list and hands a copy of it to the
    // test.
    reactor.PostAfter(60ms, [&, timedOrder] {
        timedOrder->push_back(60);
        timed.set_value(*timedOrder);
    });
    reactor.PostAfter(20ms, [timedOrder] { timedOrder->push_back(20); });
    auto future = timed.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::vector<int>{20, 60}));
}

TEST(Reactor, AWatchRemovedByAnEarlierHandlerOfTheSameBatchIsNotCalled) {
    Reactor reactor;
    int error = 0;
    ASSERT_TRUE(reactor.Start(error));
    Pair a = MakePair();
    Pair b = MakePair();
    std::atomic<int> calls{0};
    std::promise<void> first;
    // Both become readable in one wait; whichever runs first removes and closes the other,
    // whose descriptor number is then taken by a fresh, silent socket.
    UniqueFd reused;
    UniqueFd reusedPeer;  // kept open: the fresh socket stays silent
    // Makes one handler for each end, with the other end as the one to remove. Both get the same
    // code because the order within a batch is not fixed.
    const auto handler = [&](UniqueFd& self, UniqueFd& other) {
        return [&](Reactor::Events) {
            char c;
            [[maybe_unused]] const auto n = ::read(self.Get(), &c, 1);
            // The counter shows what went wrong if the test fails: a second run of these handlers
            // adds 1, while the watch on the fresh socket adds 100.
            if (calls++ == 0) {
                // The number is read before Reset gives it up, and the watch is removed while the
                // number still belongs to the old socket.
                const int number = other.Get();
                reactor.Remove(number);
                other.Reset();
                Pair fresh = MakePair();
                reused = std::move(fresh.near);
                reusedPeer = std::move(fresh.far);
                ASSERT_EQ(reused.Get(), number) << "the lowest free number is reused";
                int e = 0;
                ASSERT_TRUE(reactor.Add(reused.Get(), Reactor::kReadable, [&](Reactor::Events) { calls += 100; }, e));
                first.set_value();
            }
        };
    };
    ASSERT_TRUE(reactor.Add(a.near.Get(), Reactor::kReadable, handler(a.near, b.near), error));
    ASSERT_TRUE(reactor.Add(b.near.Get(), Reactor::kReadable, handler(b.near, a.near), error));
    // Writing on the loop thread keeps the loop from waiting between the two writes, so its next
    // wait finds both ends readable together.
    OnLoop(reactor, [&] {
        Write(a.far, "x");
        Write(b.far, "y");
    });
    ASSERT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
    // One more trip through the loop gives a leftover event the chance to be counted before the
    // number is read.
    OnLoop(reactor, [] {});
    EXPECT_EQ(calls.load(), 1) << "neither the removed watch nor its successor ran for the old event";
    reactor.Quit();
    EXPECT_TRUE(reactor.Join(5s));
    // The descriptors are declared after the reactor and so close before it is destroyed; their
    // watches are taken out first.
    reactor.Remove(a.near.Get());
    reactor.Remove(b.near.Get());
    reactor.Remove(reused.Get());
}

TEST(Reactor, JoinIsBoundedWhileAHandlerBlocksAndNothingRunsAfterQuit) {
    auto reactor = std::make_unique<Reactor>();
    int error = 0;
    ASSERT_TRUE(reactor->Start(error));
    Pair a = MakePair();
    Pair b = MakePair();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> aCalls{0};
    std::atomic<int> bCalls{0};
    ASSERT_TRUE(reactor->Add(a.near.Get(), Reactor::kReadable,
                             [&](Reactor::Events) {
                                 // The byte is not read, so the descriptor stays readable and a
                                 // loop that went on would call this again. Only the first call
                                 // waits.
                                 if (aCalls++ == 0) {
                                     entered.set_value();
                                     released.wait();  // a hand-over the window has not served yet
                                 }
                             },
                             error));
    Write(a.far, "a");
    // From here on the loop is known to be inside the handler. The second watch can therefore be
    // added and made readable without being served before Quit.
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(reactor->Add(b.near.Get(), Reactor::kReadable, [&](Reactor::Events) { ++bCalls; }, error));
    Write(b.far, "b");

    reactor->Quit();
    // A Join that ran out of time leaves the reactor as it was, so the call can be repeated once
    // the handler is released.
    EXPECT_FALSE(reactor->Join(50ms)) << "the loop is still inside its handler";
    release.set_value();
    EXPECT_TRUE(reactor->Join(5s));
    EXPECT_EQ(aCalls.load(), 1) << "a still readable, but the loop has quit";
    EXPECT_EQ(bCalls.load(), 0);
    reactor.reset();
}

namespace {

// True for an error or hang-up on the descriptor as well as for input; a timeout and a failed poll
// both give false.
bool PollReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

TEST(DrivenReactor, RunsOnlyInsideDispatchOnTheCallingThreadAndNeverNested) {
    Reactor reactor;
    int error = 0;
    // No thread is started: the caller counts as the loop thread and has to poll PollFd and call
    // DispatchReady itself.
    ASSERT_TRUE(reactor.StartDriven(error)) << error;
    EXPECT_TRUE(reactor.InLoopThread());
    auto pair = MakePair();
    std::vector<std::thread::id> threads;
    int depth = 0;
    int deepest = 0;
    ASSERT_TRUE(reactor.Add(pair.near.Get(), Reactor::kReadable, [&](Reactor::Events) {
        // Depth rises on entry and falls on exit, so a handler entered from within itself would
        // leave deepest at 2.
        deepest = std::max(deepest, ++depth);
        threads.push_back(std::this_thread::get_id());
        char buffer[16];
        ::recv(pair.near.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        Write(pair.far, "y");  // readable again at once
        EXPECT_TRUE(reactor.DispatchReady()) << "a nested dispatch is refused, not an end";
        --depth;
    }, error));

    Write(pair.far, "x");
    ASSERT_TRUE(PollReadable(reactor.PollFd(), 2000));
    EXPECT_TRUE(threads.empty()) << "nothing runs outside DispatchReady";
    EXPECT_TRUE(reactor.DispatchReady());
    // The descriptor became readable again during the handler, yet one dispatch calls it once; the
    // new byte is left for a later dispatch.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_EQ(deepest, 1);

    // Work posted from another thread wakes the driving loop and runs on its thread.
    reactor.Remove(pair.near.Get());
    ASSERT_TRUE(reactor.DispatchReady());
    std::thread::id taskThread;
    // The thread is joined before the task can run, and the task then runs on this thread, so
    // taskThread needs no lock.
    std::thread([&] { reactor.Post([&] { taskThread = std::this_thread::get_id(); }); }).join();
    ASSERT_TRUE(PollReadable(reactor.PollFd(), 2000));
    EXPECT_TRUE(reactor.DispatchReady());
    EXPECT_EQ(taskThread, std::this_thread::get_id());

    bool late = false;
    reactor.PostAfter(50ms, [&] { late = true; });
    reactor.DispatchReady();  // takes the wake-up of the posting
    // Milliseconds until the next timer, in the form poll takes: with 50 ms posted a moment ago it
    // lies between 1 and 50, and -1 stands for no timer. The sleep adds 5 ms to be past the due
    // time.
    const int wait = reactor.NextTimeoutMs();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait + 5));
    EXPECT_TRUE(reactor.DispatchReady());
    EXPECT_TRUE(late);
    EXPECT_EQ(reactor.NextTimeoutMs(), -1);

    reactor.Quit();
    // False tells the driving loop to stop calling. With no dispatch under way, Join then succeeds
    // without waiting.
    EXPECT_FALSE(reactor.DispatchReady());
    EXPECT_TRUE(reactor.Join(0ms));
}

TEST(DrivenReactor, AHandlerMayEndAndDestroyIt) {
    auto reactor = std::make_unique<Reactor>();
    // The handler empties the unique_ptr during the dispatch, so the call below goes through a
    // plain pointer. DispatchReady must return without touching the object it was called on, and
    // the pointer is not used again after that.
    Reactor* const raw = reactor.get();
    int error = 0;
    ASSERT_TRUE(reactor->StartDriven(error));
    auto first = MakePair();
    auto second = MakePair();
    int calls = 0;
    bool joinedInside = true;
    // Shared by both descriptors, because either may come first. Whichever does ends the reactor,
    // and the other, though ready in the same batch, must be dropped.
    const auto handler = [&](Reactor::Events) {
        ++calls;
        reactor->Quit();
        joinedInside = reactor->Join(0ms);
        reactor.reset();
    };
    ASSERT_TRUE(reactor->Add(first.near.Get(), Reactor::kReadable, handler, error));
    ASSERT_TRUE(reactor->Add(second.near.Get(), Reactor::kReadable, handler, error));
    Write(first.far, "x");
    Write(second.far, "x");
    ASSERT_TRUE(PollReadable(reactor->PollFd(), 2000));
    std::this_thread::sleep_for(20ms);  // both ready in one batch
    EXPECT_FALSE(raw->DispatchReady());
    EXPECT_EQ(calls, 1) << "no handler after Quit";
    EXPECT_FALSE(joinedInside) << "it cannot have ended while its dispatch is under way";
}
