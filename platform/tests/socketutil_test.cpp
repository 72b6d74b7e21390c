/*
 * Checks the socket helpers against real system objects: an address formatter, a wait on a
 * listening socket that another thread wakes, and the process's open file limit.
 */
#include "socketutil.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/resource.h>

#include "openfilelimit.h"

// The highest byte is printed first, so 0x0A000005 gives 10, 0, 0, 5. Four columns of three plus
// three dots make 15 characters.
TEST(SocketUtil, PeerAddressIsRightAlignedInThreeColumns) {
    EXPECT_EQ(platform::FormatPeerAddress(0x0A000005), " 10.  0.  0.  5");
    EXPECT_EQ(platform::FormatPeerAddress(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(platform::FormatPeerAddress(0x7F000001).size(), 15u);
}

// No client connects, so only the signal can end the wait. It may come before or during
// WaitReadable, and it still reads as signalled afterwards.
TEST(SocketUtil, WaitReturnsWhenWokenFromAnotherThread) {
    int error = 0;
    auto listener = platform::ListenTcp4(0, 5, error);
    ASSERT_TRUE(listener.Valid()) << error;
    EXPECT_GT(platform::LocalPort(listener.Get()), 0);
    platform::WakeEvent wake;
    std::thread waker([&] { wake.Signal(); });
    EXPECT_EQ(platform::WaitReadable(listener.Get(), wake), platform::WaitResult::Woken);
    waker.join();
    EXPECT_TRUE(wake.IsSignalled());
}

TEST(SocketUtil, OpenFileLimitIsRaisedToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 64 || saved.rlim_max == RLIM_INFINITY)
        GTEST_SKIP() << "hard limit " << saved.rlim_max;
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const long now = platform::RaiseOpenFileLimit();
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(after.rlim_cur, saved.rlim_max);
    EXPECT_EQ(now, static_cast<long>(saved.rlim_max));
}
