/*
 * Performs real file operations in temporary folders and compares the events HidNodeWatch reports
 * with an exact, ordered list. Start has to come before the operations, and Drain then collects
 * events until Receive returns nothing. One test works on the device folder itself, another on the
 * sysfs class folder, and the last on a folder that does not exist.
 */
#include "hidnodewatch.h"

#include "hidtestutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using platform::HidNodeWatch;
using Kind = HidNodeWatch::Kind;

namespace {

std::vector<HidNodeWatch::Event> Drain(HidNodeWatch& watch) {
    std::vector<HidNodeWatch::Event> events;
    while (auto event = watch.Receive())
        events.push_back(*event);
    return events;
}

}  // namespace

TEST(HidNodeWatch, HidrawNodesComingAndGoingBecomeEvents) {
    hidtest::TempDir dev;
    const std::string root = dev.Path().string();
    HidNodeWatch watch(root);
    EXPECT_EQ(watch.Receive(), std::nullopt);  // not started
    int error = 0;
    ASSERT_TRUE(watch.Start(error)) << std::strerror(error);
    EXPECT_EQ(watch.Receive(), std::nullopt);

    // An ordinary file will do as a node here, because the watch goes by the name.
    std::ofstream(dev / "hidraw3").put('x');  // create (and a write, which is no event of ours)
    std::ofstream(dev / "event4").put('x');   // not a hidraw node
    ASSERT_EQ(::chmod((dev / "hidraw3").c_str(), 0600), 0);
    // The link is made under a name that does not count, so hidraw12 arrives only with the rename.
    ASSERT_EQ(::symlink((dev / "hidraw3").c_str(), (dev / "staged").c_str()), 0);
    ASSERT_EQ(std::rename((dev / "staged").c_str(), (dev / "hidraw12").c_str()), 0);  // as udev puts a node in place
    ASSERT_EQ(::unlink((dev / "hidraw3").c_str()), 0);
    // Renaming a node away counts as its removal, and the new name "gone" reports nothing.
    ASSERT_EQ(std::rename((dev / "hidraw12").c_str(), (dev / "gone").c_str()), 0);

    const std::vector<HidNodeWatch::Event> expected{
        {Kind::Arrived, "hidraw3", root + "/hidraw3"},   {Kind::AttributesChanged, "hidraw3", root + "/hidraw3"},
        {Kind::Arrived, "hidraw12", root + "/hidraw12"}, {Kind::Removed, "hidraw3", root + "/hidraw3"},
        {Kind::Removed, "hidraw12", root + "/hidraw12"},
    };
    EXPECT_EQ(Drain(watch), expected);
}

TEST(HidNodeWatch, SysfsClassEntriesStandForTheirNodes) {
    hidtest::TempDir tmp;
    const std::string dev = tmp / "dev";
    const std::string classDir = tmp / "sys/class/hidraw";
    // mkdir makes one level at a time, so parents come first. The class folder must exist when
    // Start runs for it to be watched.
    ASSERT_EQ(::mkdir(dev.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tmp / "sys").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tmp / "sys/class").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(classDir.c_str(), 0700), 0);
    HidNodeWatch watch(dev, tmp / "sys");
    int error = 0;
    ASSERT_TRUE(watch.Start(error)) << std::strerror(error);

    // The link's target does not exist and dev holds no such node; the event still gives the path
    // below dev, not the one in the class folder.
    ASSERT_EQ(::symlink("../../devices/x/hidraw5", (classDir + "/hidraw5").c_str()), 0);
    ASSERT_EQ(::symlink("../../devices/x/input2", (classDir + "/input2").c_str()), 0);  // not hidraw
    ASSERT_EQ(::unlink((classDir + "/hidraw5").c_str()), 0);
    const std::vector<HidNodeWatch::Event> expected{{Kind::Arrived, "hidraw5", dev + "/hidraw5"},
                                                    {Kind::Removed, "hidraw5", dev + "/hidraw5"}};
    EXPECT_EQ(Drain(watch), expected);

    // Without the class folder only the device folder is watched.
    HidNodeWatch devOnly(dev, tmp / "nowhere");
    EXPECT_TRUE(devOnly.Start(error));
}

TEST(HidNodeWatch, MissingFolderCannotBeWatched) {
    HidNodeWatch watch("/nonexistent-hid-folder");
    int error = 0;
    EXPECT_FALSE(watch.Start(error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(watch.Fd(), -1);
}
