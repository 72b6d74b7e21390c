#include "settingskey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SettingsKey;
using platform::SettingsStatus;
using platform::SettingsValue;

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "Software\\Quillon";

SettingsValue Str(const std::string& bytes) {
    return SettingsValue::String({bytes.begin(), bytes.end()});
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SettingsKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/settingskey-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root / "config" / "Quillon";
        m_file = m_folder / "settings";
    }
    void TearDown() override {
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add);
        if (fs::exists(m_folder))
            fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_root);
    }

    // Stores the values in one step, as a store operation does.
    SettingsStatus Store(const std::string& key, const std::vector<std::pair<std::string, SettingsValue>>& values) {
        SettingsKey handle;
        if (const SettingsStatus status = handle.Open(m_file, key); status != SettingsStatus::Ok)
            return status;
        for (const auto& [name, value] : values)
            EXPECT_EQ(handle.Set(name, value), SettingsStatus::Ok);
        return handle.Commit();
    }
    SettingsStatus Read(const std::string& key, const std::string& name, SettingsValue& value,
                        std::size_t capacity = 4096) {
        SettingsKey handle;
        if (const SettingsStatus status = handle.Open(m_file, key); status != SettingsStatus::Ok)
            return status;
        return handle.Query(name, capacity, value);
    }

    fs::path m_root;
    fs::path m_folder;
    fs::path m_file;
};

// Runs body as a user who may read the folder but not write it and returns its result. Root
// writes anywhere, so as root the body runs in a child process that has become "nobody".
int AsReaderOnly(const fs::path& root, const fs::path& folder, const std::function<int()>& body) {
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        const int result = body();
        fs::permissions(folder, fs::perms::owner_all);
        return result;
    }
    for (fs::path p = folder; p != root.parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace

TEST_F(SettingsKeyTest, CreatesTheFolderAndKeepsEveryKeysValues) {
    ASSERT_EQ(Store(kKey, {{"ComBaud", SettingsValue::Number(115200)}, {"ComPort", Str("ttyUSB0")}}),
              SettingsStatus::Ok);
    ASSERT_EQ(Store("Software\\Quillon\\Send", {{"COMSend", Str("hello")}}), SettingsStatus::Ok);
    ASSERT_EQ(Store(kKey, {{"ComBaud", SettingsValue::Number(9600)}}), SettingsStatus::Ok);

    EXPECT_EQ(fs::status(m_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    SettingsValue value;
    ASSERT_EQ(Read(kKey, "ComBaud", value), SettingsStatus::Ok);
    EXPECT_EQ(value.AsNumber(), 9600u);
    ASSERT_EQ(Read(kKey, "ComPort", value), SettingsStatus::Ok);
    EXPECT_EQ(value, Str("ttyUSB0"));
    ASSERT_EQ(Read("Software\\Quillon\\Send", "COMSend", value), SettingsStatus::Ok);
    EXPECT_EQ(value, Str("hello"));
    EXPECT_EQ(Read("Software\\Quillon\\Send", "ComBaud", value), SettingsStatus::NotFound) << "keys are apart";
    EXPECT_FALSE(fs::exists(m_file.string() + ".tmp"));
}

TEST_F(SettingsKeyTest, ReadingWritesNothing) {
    SettingsValue value;
    EXPECT_EQ(Read(kKey, "ComBaud", value), SettingsStatus::NotFound);
    EXPECT_TRUE(fs::is_directory(m_folder)) << "opening creates the key";
    EXPECT_FALSE(fs::exists(m_file));

    SettingsKey handle;
    ASSERT_EQ(handle.Open(m_file, kKey), SettingsStatus::Ok);
    ASSERT_EQ(handle.Set("ComBaud", SettingsValue::Number(1)), SettingsStatus::Ok);
    handle.Close();
    EXPECT_FALSE(fs::exists(m_file)) << "changes that were not committed are dropped";
}

TEST_F(SettingsKeyTest, ReadsAValueOnlyIntoABufferLargeEnough) {
    ASSERT_EQ(Store(kKey, {{"Field", Str(std::string(32, 'x'))}, {"Number", SettingsValue::Number(7)}}),
              SettingsStatus::Ok);
    const struct {
        const char* name;
        std::size_t capacity;
        SettingsStatus expected;
    } cases[] = {
        {"Field", 32, SettingsStatus::Ok},      {"Field", 31, SettingsStatus::MoreData},
        {"Field", 4, SettingsStatus::MoreData}, {"Number", 4, SettingsStatus::Ok},
        {"Number", 64, SettingsStatus::Ok},     {"Missing", 64, SettingsStatus::NotFound},
    };
    for (const auto& c : cases) {
        SettingsValue value;
        EXPECT_EQ(Read(kKey, c.name, value, c.capacity), c.expected) << c.name << " " << c.capacity;
    }
}

TEST_F(SettingsKeyTest, ADamagedFileHoldsNothingAndIsReplacedWhole) {
    ASSERT_EQ(Store(kKey, {{"ComBaud", SettingsValue::Number(9600)}}), SettingsStatus::Ok);
    const std::string good = ReadAll(m_file);
    std::string changedDigit = good;
    changedDigit[changedDigit.find("9600")] = '8';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 5)},
        {"overwritten", std::string("\177ELF\0\1\2", 7)},
        {"a changed digit", changedDigit},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        WriteAll(m_file, c.bytes);
        SettingsKey handle;
        ASSERT_EQ(handle.Open(m_file, kKey), SettingsStatus::Ok) << c.what;
        EXPECT_TRUE(handle.FoundDamaged()) << c.what;
        SettingsValue value;
        EXPECT_EQ(handle.Query("ComBaud", 4, value), SettingsStatus::NotFound) << c.what;
        ASSERT_EQ(handle.Set("ComDataBits", SettingsValue::Number(8)), SettingsStatus::Ok);
        ASSERT_EQ(handle.Commit(), SettingsStatus::Ok) << c.what;
        handle.Close();

        ASSERT_EQ(handle.Open(m_file, kKey), SettingsStatus::Ok);
        EXPECT_FALSE(handle.FoundDamaged()) << c.what;
        EXPECT_EQ(handle.Query("ComDataBits", 4, value), SettingsStatus::Ok) << c.what;
        EXPECT_EQ(handle.Query("ComBaud", 4, value), SettingsStatus::NotFound) << c.what;
    }
}

TEST_F(SettingsKeyTest, AFolderThatCannotBeMadeOrWrittenIsNoKey) {
    // Things in the way hinder root as much as anyone.
    fs::create_directories(m_root / "config");
    WriteAll(m_root / "config" / "Quillon", "a file where the folder belongs");
    WriteAll(m_root / "plain", "x");
    const fs::path blocked[] = {
        m_file,                                     // the folder is a file
        m_root / "plain" / "Quillon" / "settings",  // a parent is a file
        "relative/settings",
        "",
    };
    for (const auto& path : blocked) {
        SettingsKey handle;
        EXPECT_EQ(handle.Open(path, kKey), SettingsStatus::NoKey) << path;
        EXPECT_FALSE(handle.IsOpen());
        SettingsValue value;
        EXPECT_EQ(handle.Query("ComBaud", 4, value), SettingsStatus::NoKey);
        EXPECT_EQ(handle.Set("ComBaud", SettingsValue::Number(1)), SettingsStatus::NoKey);
        EXPECT_EQ(handle.Commit(), SettingsStatus::NoKey);
    }
    EXPECT_EQ(ReadAll(m_root / "config" / "Quillon"), "a file where the folder belongs");
}

TEST_F(SettingsKeyTest, AReadOnlyFolderIsNoKeyAndKeepsItsFile) {
    ASSERT_EQ(Store(kKey, {{"ComBaud", SettingsValue::Number(9600)}}), SettingsStatus::Ok);
    fs::permissions(m_file, fs::perms::others_read, fs::perm_options::add);
    const std::string before = ReadAll(m_file);
    const fs::path file = m_file;
    const int result = AsReaderOnly(m_root, m_folder, [&file] {
        SettingsKey handle;
        if (handle.Open(file, kKey) != SettingsStatus::NoKey)
            return 1;
        return handle.Commit() == SettingsStatus::NoKey ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadAll(m_file), before);
}

TEST_F(SettingsKeyTest, AWriteFailingMidwayLeavesTheOldFileWhole) {
    ASSERT_EQ(Store(kKey, {{"ComBaud", SettingsValue::Number(9600)}}), SettingsStatus::Ok);
    const std::string before = ReadAll(m_file);

    SettingsKey handle;
    ASSERT_EQ(handle.Open(m_file, kKey), SettingsStatus::Ok);
    ASSERT_EQ(handle.Set("COMSend", Str(std::string(8000, 'x'))), SettingsStatus::Ok);
    ASSERT_EQ(handle.Set("ComBaud", SettingsValue::Number(115200)), SettingsStatus::Ok);
    // A file size limit makes the write stop part way, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SettingsStatus status = handle.Commit();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(status, SettingsStatus::DiskFull);
    EXPECT_EQ(ReadAll(m_file), before);
    EXPECT_FALSE(fs::exists(m_file.string() + ".tmp")) << "no half file is left behind";
    EXPECT_EQ(handle.Commit(), SettingsStatus::Ok) << "the same change goes through once there is room";
    handle.Close();
    SettingsValue value;
    ASSERT_EQ(Read(kKey, "ComBaud", value), SettingsStatus::Ok);
    EXPECT_EQ(value.AsNumber(), 115200u);
}

TEST_F(SettingsKeyTest, ConcurrentWritersLoseNoChange) {
    SettingsKey first;
    ASSERT_EQ(first.Open(m_file, kKey), SettingsStatus::Ok);
    std::atomic<bool> started = false;
    std::thread second([&] {
        started = true;
        SettingsKey handle;
        // Waits here while the first key is open, then reads the file the first one wrote.
        ASSERT_EQ(handle.Open(m_file, kKey), SettingsStatus::Ok);
        ASSERT_EQ(handle.Set("Second", SettingsValue::Number(2)), SettingsStatus::Ok);
        ASSERT_EQ(handle.Commit(), SettingsStatus::Ok);
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the second reach its Open
    ASSERT_EQ(first.Set("First", SettingsValue::Number(1)), SettingsStatus::Ok);
    ASSERT_EQ(first.Commit(), SettingsStatus::Ok);
    first.Close();
    second.join();

    SettingsValue value;
    EXPECT_EQ(Read(kKey, "First", value), SettingsStatus::Ok);
    EXPECT_EQ(Read(kKey, "Second", value), SettingsStatus::Ok);
}
