#include "socketutil.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SocketUtil, PeerAddressIsRightAlignedInThreeColumns) {
    EXPECT_EQ(platform::FormatPeerAddress(0x0A000005), " 10.  0.  0.  5");
    EXPECT_EQ(platform::FormatPeerAddress(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(platform::FormatPeerAddress(0x7F000001).size(), 15u);
}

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
