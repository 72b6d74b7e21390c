#include "helperprogram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An installed tree (bin/ and the helper folder) and a build tree (one folder) side by side.
class HelperProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("helperprogram-test-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "usr/bin");
        fs::create_directories(m_root / "usr/libexec/lockbench");
        fs::create_directories(m_root / "build/bin");
    }
    void TearDown() override { fs::remove_all(m_root); }

    void MakeFile(const fs::path& path, bool executable) {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path m_root;
};

TEST_F(HelperProgramTest, FindsTheHelperBesideTheProgramOrInTheInstalledHelperFolder) {
    MakeFile(m_root / "usr/libexec/lockbench/hid_fakedevice", true);
    MakeFile(m_root / "build/bin/hid_fakedevice", true);
    MakeFile(m_root / "usr/libexec/lockbench/notexec", false);
    fs::create_directories(m_root / "usr/libexec/lockbench/folder");

    struct Case {
        const char* folder;
        const char* name;
        std::string expected;
    };
    const std::string installed = (m_root / "usr/bin/../libexec/lockbench/hid_fakedevice").string();
    const Case cases[] = {
        {"usr/bin", "hid_fakedevice", installed},
        {"build/bin", "hid_fakedevice", (m_root / "build/bin/hid_fakedevice").string()},
        {"usr/bin", "notexec", ""},
        {"usr/bin", "folder", ""},
        {"usr/bin", "missing", ""},
        {"usr/bin", "../libexec/lockbench/hid_fakedevice", ""},
        {"usr/bin", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::HelperProgramPath(c.name, (m_root / c.folder).string()), c.expected)
            << c.folder << " / " << c.name;
    }
    EXPECT_EQ(platform::HelperProgramPath("hid_fakedevice", ""), "") << "no folder, no guess";
}

TEST(OwnProgramFolder, IsTheFolderOfTheRunningTest) {
    const fs::path folder = platform::OwnProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(folder / "platform_helper_tests"));
}

}  // namespace
