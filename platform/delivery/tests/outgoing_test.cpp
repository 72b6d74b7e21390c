#include "outgoing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "delivery.h"

namespace {

using platform::OutgoingQueue;

// A line with room for a set number of bytes; what it took is kept in order.
struct FakeLine {
    std::mutex mutex;
    std::size_t room = 0;
    int failWith = 0;
    std::string out;

    OutgoingQueue::WriteStep Step() {
        return [this](const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint8_t>&,
                      int& error) -> ssize_t {
            std::lock_guard lock(mutex);
            if (failWith != 0) {
                error = failWith;
                return -1;
            }
            if (room == 0) {
                error = EAGAIN;
                return -1;
            }
            const std::size_t n = std::min(room, size);
            out.append(reinterpret_cast<const char*>(bytes), n);
            room -= n;
            return static_cast<ssize_t>(n);
        };
    }
    void Open(std::size_t bytes) {
        std::lock_guard lock(mutex);
        room += bytes;
    }
};

// An owner whose posted calls run when the test says.
struct FakeOwner : platform::Delivery {
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    bool Deliver(const std::function<void()>& call) override {
        call();
        return true;
    }
    void Post(const std::function<void()>& call) override {
        std::lock_guard lock(mutex);
        posted.push_back(call);
    }
    void Interrupt() override {}
    void Resume() override {}
    std::size_t RunPosted() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex);
            calls.swap(posted);
        }
        for (auto& call : calls)
            call();
        return calls.size();
    }
};

struct Reported {
    std::string bytes;
    std::size_t written;
    int error;
    bool operator==(const Reported&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << '{' << r.bytes << ',' << r.written << ',' << r.error << '}';
}

class OutgoingTest : public ::testing::Test {
protected:
    // Sends as an owner does: the reports due are taken once the send returns.
    bool Send(OutgoingQueue& queue, const std::string& text) {
        const bool taken = SendOnly(queue, text);
        queue.TakeReports();
        return taken;
    }
    bool SendOnly(OutgoingQueue& queue, const std::string& text) {
        return queue.Send(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
            [this](const std::uint8_t* bytes, std::size_t written, int error) {
                reports.push_back({std::string(reinterpret_cast<const char*>(bytes), written), written, error});
            },
            line.Step());
    }
    FakeLine line;
    FakeOwner owner;
    std::vector<Reported> reports;
};

TEST_F(OutgoingTest, ALineWithRoomTakesEachSendAtOnceAndItsReportRunsAtTheOwnersNextTake) {
    OutgoingQueue queue;
    queue.SetOwner(&owner);
    line.Open(100);
    for (const char* text : {"ab", "cde", "f"}) {
        const std::size_t before = reports.size();
        ASSERT_TRUE(SendOnly(queue, text));
        EXPECT_EQ(reports.size(), before) << "never inside the send, where the caller may hold a lock";
        queue.TakeReports();
        ASSERT_EQ(reports.size(), before + 1) << text;
        EXPECT_EQ(reports.back(), (Reported{text, std::strlen(text), 0}));
    }
    EXPECT_EQ(line.out, "abcdef");
    EXPECT_FALSE(queue.Waiting());
    EXPECT_EQ(owner.RunPosted(), 0u);
}

TEST_F(OutgoingTest, WhatTheLineCannotTakeWaitsInOrderAndIsReportedOnTheOwnersTurn) {
    OutgoingQueue queue;
    queue.SetOwner(&owner);
    line.Open(3);
    ASSERT_TRUE(Send(queue, "hello"));  // "hel" goes, "lo" waits
    ASSERT_TRUE(Send(queue, "world"));  // waits behind it, not written around it
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(line.out, "hel");
    EXPECT_EQ(queue.WaitingBytes(), 7u);

    EXPECT_EQ(queue.Flush(line.Step()), 0);  // still full: nothing happens
    EXPECT_EQ(owner.RunPosted(), 0u);
    line.Open(4);
    EXPECT_EQ(queue.Flush(line.Step()), 0);
    EXPECT_TRUE(reports.empty()) << "reports run on the owner's turn, not on the writer's";
    EXPECT_EQ(owner.RunPosted(), 1u);
    EXPECT_EQ(reports, (std::vector<Reported>{{"hello", 5, 0}}));
    line.Open(100);
    queue.Flush(line.Step());
    owner.RunPosted();
    EXPECT_EQ(reports, (std::vector<Reported>{{"hello", 5, 0}, {"world", 5, 0}}));
    EXPECT_EQ(line.out, "helloworld");
    EXPECT_FALSE(queue.Waiting());
}

TEST_F(OutgoingTest, ASendThatDoesNotFitInTheBoundIsRefusedWholeAndLaterOnesStillFit) {
    OutgoingQueue queue(10);
    // {text, accepted} in order, with a line that takes nothing.
    const std::vector<std::tuple<std::string, bool>> cases = {
        {"123456", true}, {"abcde", false}, {"wxyz", true}, {"!", false}, {"", true}};
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(Send(queue, text), accepted) << text;
    EXPECT_EQ(queue.WaitingBytes(), 10u);
    line.Open(100);
    queue.Flush(line.Step());
    queue.TakeReports();
    EXPECT_EQ(line.out, "123456wxyz");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(Send(queue, "0123456789"));
}

TEST_F(OutgoingTest, ASendALaterSendFindsReportsStillDueForWaitsSoReportsKeepTheOrderOfSends) {
    OutgoingQueue queue;
    queue.SetOwner(&owner);
    ASSERT_TRUE(Send(queue, "first"));
    line.Open(100);
    queue.Flush(line.Step());  // "first" written; its report is posted, not yet run
    ASSERT_TRUE(SendOnly(queue, "second"));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(queue.Waiting());
    queue.Flush(line.Step());
    owner.RunPosted();
    EXPECT_EQ(reports, (std::vector<Reported>{{"first", 5, 0}, {"second", 6, 0}}));
}

TEST_F(OutgoingTest, AFailedLineReportsTheRealErrorRefusesMoreAndClearDropsWhatWaited) {
    OutgoingQueue queue;
    line.Open(2);
    ASSERT_TRUE(Send(queue, "abcd"));
    ASSERT_TRUE(Send(queue, "efg"));
    line.failWith = EPIPE;
    EXPECT_EQ(queue.Flush(line.Step()), EPIPE);
    EXPECT_EQ(queue.Failure(), EPIPE);
    queue.TakeReports();
    EXPECT_EQ(reports, (std::vector<Reported>{{"ab", 2, EPIPE}}));
    EXPECT_FALSE(Send(queue, "h"));
    queue.Clear();
    EXPECT_EQ(reports, (std::vector<Reported>{{"ab", 2, EPIPE}, {"", 0, ECANCELED}}));
    EXPECT_EQ(queue.Failure(), 0);
    line.failWith = 0;
    line.Open(10);
    EXPECT_TRUE(Send(queue, "ij"));
    EXPECT_EQ(line.out, "abij");
}

TEST_F(OutgoingTest, AWriterThreadDrainsWhileTheOwnerSendsAndEveryByteGoesOutOnceInOrder) {
    OutgoingQueue queue(1 << 16);
    queue.SetOwner(&owner);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            line.Open(7);
            queue.Flush(line.Step());
            std::this_thread::yield();
        }
    });
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = std::to_string(i) + ',';
        while (!Send(queue, text))
            owner.RunPosted();
        expected += text;
        if (i % 50 == 0)
            owner.RunPosted();
    }
    while (queue.Waiting())
        std::this_thread::yield();
    done = true;
    writer.join();
    owner.RunPosted();
    queue.TakeReports();
    EXPECT_EQ(line.out, expected);
    std::string reportedBytes;
    for (const Reported& r : reports) {
        EXPECT_EQ(r.error, 0);
        reportedBytes += r.bytes;
    }
    EXPECT_EQ(reportedBytes, expected);
}

}  // namespace

namespace {

TEST_F(OutgoingTest, AFailedDatagramEndsOnlyItselfAndTheNextOneStillGoes) {
    OutgoingQueue queue(OutgoingQueue::kDefaultLimit, OutgoingQueue::Line::Datagrams);
    ASSERT_TRUE(Send(queue, "one"));  // the line is full: it waits
    line.failWith = EMSGSIZE;
    line.Open(100);
    EXPECT_EQ(queue.Flush(line.Step()), 0);
    queue.TakeReports();
    EXPECT_EQ(reports, (std::vector<Reported>{{"", 0, EMSGSIZE}}));
    line.failWith = 0;
    EXPECT_TRUE(Send(queue, "two"));
    EXPECT_EQ(line.out, "two");
}

}  // namespace
