/*
 * Checks how BatchedHandOver carries notifications from worker threads to a handler on the window
 * thread: their order, batching, limits on queued data, closing and arrival times. The first test
 * lets the hand-over's own tick deliver them through the event loop. The others set a tick of
 * 10'000 and call Drain themselves, so that each delivery happens at a known step. Workers are
 * joined or waited for through futures before results are compared.
 */
#include "batchedhandover.h"
#include "eventloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

using uikit::testing::Pump;
using uikit::testing::WaitUntil;

namespace {

// What the handler and the batch hook saw, filled by Watch.
struct Seen {
    std::vector<std::pair<int, std::string>> notifications;
    int batches = 0;
    bool offThread = false;
};

void Watch(uikit::BatchedHandOver& handOver, Seen& seen) {
    handOver.SetHandler([&seen](int kind, const char* bytes, int length) {
        // Or-ing keeps a single call on a wrong thread on record, whatever later calls do.
        seen.offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        // Copies by the given length, so the record does not depend on the bytes staying valid
        // after the handler returns or on a closing zero.
        seen.notifications.emplace_back(kind, std::string(bytes, static_cast<std::size_t>(length)));
    });
    handOver.SetBatchHook([&seen] { ++seen.batches; });
}

std::string Text(int i) {
    return "notification " + std::to_string(i);
}

}  // namespace

TEST(BatchedHandOver, EveryNotificationArrivesInOrderOnTheWindowThreadInOneBatch) {
    uikit::BatchedHandOver handOver(20, 1 << 16);
    Seen seen;
    Watch(handOver, seen);
    // Pushed while the window runs no events: they come as one batch, each a copy of its own.
    std::thread worker([&] {
        // The texts have at most 16 bytes each, about 4.8 KB together, far below the limit of
        // 65536. Push must not have to wait for room here, because the window thread sits in join
        // and could not make any.
        for (int i = 0; i < 300; ++i) {
            std::string text = Text(i);
            ASSERT_TRUE(handOver.Push(i % 3, text.data(), static_cast<int>(text.size())));
            // Overwrites the buffer as soon as Push returns; had the queue kept only the pointer,
            // the comparison below would find '#' characters.
            text.assign(text.size(), '#');
        }
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return seen.notifications.size() == 300; }));
    EXPECT_EQ(seen.batches, 1);
    EXPECT_FALSE(seen.offThread);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(seen.notifications[static_cast<std::size_t>(i)], std::make_pair(i % 3, Text(i))) << i;

    // After a quiet spell the batches stop; the next notification still wakes the window.
    Pump(80);
    // Taken after the quiet spell, so that the late notification must account for exactly one more
    // batch.
    const int batches = seen.batches;
    std::thread([&] { handOver.Push(7, "late", 4); }).join();
    ASSERT_TRUE(WaitUntil([&] { return seen.notifications.size() == 301; }));
    EXPECT_EQ(seen.notifications.back(), std::make_pair(7, std::string("late")));
    EXPECT_EQ(seen.batches, batches + 1);
}

TEST(BatchedHandOver, AFullQueueHoldsTheWorkerUntilTheWindowTakesItOrCloses) {
    uikit::BatchedHandOver handOver(10'000, 64);  // the tick never comes within the test
    Seen seen;
    Watch(handOver, seen);
    // One record of 40 bytes fits into 64, but two need 80, so the second Push has to wait.
    const std::string big(40, 'x');
    ASSERT_TRUE(handOver.Push(1, big.data(), static_cast<int>(big.size())));
    auto second = std::async(std::launch::async, [&] { return handOver.Push(2, big.data(), static_cast<int>(big.size())); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "no room, yet queued";
    handOver.Drain();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "worker still held";
    // Getting the result also makes sure that the second record is queued before the next Drain.
    EXPECT_TRUE(second.get());
    ASSERT_EQ(seen.notifications.size(), 1u);
    handOver.Drain();
    ASSERT_EQ(seen.notifications.size(), 2u);
    EXPECT_EQ(seen.notifications[1].first, 2);

    // A record larger than the whole queue still goes through alone.
    const std::string huge(200, 'y');
    // 200 bytes exceed the limit of 64, yet the queue is empty at this point and takes them. The
    // single byte pushed next then has to wait.
    ASSERT_TRUE(handOver.Push(3, huge.data(), static_cast<int>(huge.size())));
    auto held = std::async(std::launch::async, [&] { return handOver.Push(4, "z", 1); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    handOver.Close();
    ASSERT_EQ(held.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "Close must release it";
    // A released Push returns false and its record is not queued, which is why the count below is
    // 3 and not 4.
    EXPECT_FALSE(held.get());
    EXPECT_FALSE(handOver.Push(5, "z", 1)) << "closed";
    handOver.Drain();
    ASSERT_EQ(seen.notifications.size(), 3u) << "what was queued before the close is still handed over";
    EXPECT_EQ(seen.notifications[2], std::make_pair(3, huge));

    // Opening again lets Push accept records after a close.
    handOver.Open();
    EXPECT_TRUE(handOver.Push(6, "again", 5));
    handOver.Drain();
    EXPECT_EQ(seen.notifications.back(), std::make_pair(6, std::string("again")));
}

TEST(BatchedHandOver, ADrainFromInsideAHandlerDoesNotOvertakeTheBatch) {
    uikit::BatchedHandOver handOver(10'000, 1 << 16);
    std::vector<int> kinds;
    handOver.SetHandler([&](int kind, const char*, int) {
        kinds.push_back(kind);
        if (kind == 1) {
            // Joining the thread makes sure that 9 is queued before the inner Drain runs. That
            // Drain must neither deliver 9 ahead of 2 and 3 nor hand those two over twice; 9 waits
            // for the next outer Drain.
            std::thread([&] { handOver.Push(9, "", 0); }).join();
            handOver.Drain();  // as a window handler stopping the transport would
        }
    });
    for (int kind = 1; kind <= 3; ++kind)
        handOver.Push(kind, "", 0);
    handOver.Drain();
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3}));
    handOver.Drain();
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 9}));
}

TEST(BatchedHandOver, EachNotificationKeepsTheMomentItCameThoughTheyAreHandledInOneBatch) {
    uikit::BatchedHandOver handOver(10'000, 1 << 16);  // taken by Drain only
    std::vector<long long> arrivedMs;
    handOver.SetHandler([&](int, const char*, int) {
        // Asked inside the handler, where it gives the arrival of the notification being handled.
        const timespec at = handOver.ArrivedAt();
        // Whole milliseconds: 2 s and 345'678'901 ns become 2345.
        arrivedMs.push_back(static_cast<long long>(at.tv_sec) * 1000 + at.tv_nsec / 1'000'000);
    });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            handOver.Push(i, "x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    worker.join();
    handOver.Drain();
    ASSERT_EQ(arrivedMs.size(), 3u);
    // 30 ms apart as pushed (the sleeps may only take longer), not the one moment of the batch.
    EXPECT_GE(arrivedMs[1] - arrivedMs[0], 29);
    EXPECT_GE(arrivedMs[2] - arrivedMs[1], 29);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The last arrival may not lie after the present, read from the same wall clock the stamps are
    // compared with.
    EXPECT_LE(arrivedMs[2], static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
}
