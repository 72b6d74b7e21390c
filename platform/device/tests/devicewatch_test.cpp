#include "devicewatch.h"

#include <gtest/gtest.h>

#include "tempfolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::DeviceWatch;
using Kind = DeviceWatch::Kind;

using platform::testing::TempFolder;

namespace {

std::vector<DeviceWatch::Event> Drain(DeviceWatch& watch) {
    std::vector<DeviceWatch::Event> events;
    while (auto event = watch.Receive())
        events.push_back(*event);
    return events;
}

}  // namespace

TEST(DeviceWatch, EntriesOfEveryFolderComeAndGoAsEvents) {
    TempFolder tmp("devicewatch");
    const std::string dev = tmp / "dev", links = tmp / "links";
    fs::create_directories(dev);
    fs::create_directories(links);
    DeviceWatch watch;
    EXPECT_EQ(watch.Fd(), -1);
    EXPECT_EQ(watch.Receive(), std::nullopt);
    int error = 0;
    ASSERT_TRUE(watch.Add(dev, error)) << std::strerror(error);
    ASSERT_TRUE(watch.Add(links, error)) << std::strerror(error);
    ASSERT_TRUE(watch.Add(dev, error));  // once is enough
    EXPECT_TRUE(watch.Watches(dev));
    EXPECT_FALSE(watch.Watches(tmp / "elsewhere"));

    std::ofstream(dev + "/ttyUSB0").put('x');
    ASSERT_EQ(::chmod((dev + "/ttyUSB0").c_str(), 0660), 0);  // as udev sets a node's rights
    ASSERT_EQ(::symlink("../dev/ttyUSB0", (links + "/usb-FTDI").c_str()), 0);
    fs::create_directory(dev + "/serial");
    ASSERT_EQ(std::rename((dev + "/ttyUSB0").c_str(), (dev + "/ttyUSB1").c_str()), 0);
    ASSERT_EQ(::unlink((links + "/usb-FTDI").c_str()), 0);

    const std::vector<DeviceWatch::Event> expected{
        {Kind::Arrived, dev, "ttyUSB0", false},  {Kind::AttributesChanged, dev, "ttyUSB0", false},
        {Kind::Arrived, links, "usb-FTDI", false}, {Kind::Arrived, dev, "serial", true},
        {Kind::Removed, dev, "ttyUSB0", false},  {Kind::Arrived, dev, "ttyUSB1", false},
        {Kind::Removed, links, "usb-FTDI", false},
    };
    EXPECT_EQ(Drain(watch), expected);
}

TEST(DeviceWatch, AFolderThatGoesIsNoLongerWatchedAndCanBeWatchedAgain) {
    TempFolder tmp("devicewatch");
    const std::string byId = tmp / "by-id";
    fs::create_directories(byId);
    DeviceWatch watch;
    int error = 0;
    ASSERT_TRUE(watch.Add(byId, error));
    fs::remove(byId);
    Drain(watch);
    EXPECT_FALSE(watch.Watches(byId));

    EXPECT_FALSE(watch.Add(byId, error));
    EXPECT_EQ(error, ENOENT);
    fs::create_directories(byId);
    ASSERT_TRUE(watch.Add(byId, error));
    std::ofstream(byId + "/usb-x").put('x');
    const auto events = Drain(watch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (DeviceWatch::Event{Kind::Arrived, byId, "usb-x", false}));
}
