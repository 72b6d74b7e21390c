#include "atomicfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "atomicfile.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {})); }

    fs::path m_dir;
};

TEST_F(AtomicFile, WritesAndReplacesWholeFilesAndLeavesNothingElse) {
    const fs::path path = m_dir / "report.json";
    const struct {
        std::string contents;
    } cases[] = {{"first"}, {std::string(100000, 'x')}, {""}, {"last"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::WriteFileAtomically(path.string(), c.contents)) << std::strerror(errno);
        EXPECT_EQ(Read(path), c.contents);
        EXPECT_EQ(Entries(), 1u) << "no temporary file stays behind";
    }
    const mode_t old = ::umask(027);
    ASSERT_TRUE(platform::WriteFileAtomically(path.string(), "mode"));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode a plain create under the umask gives";
}

TEST_F(AtomicFile, AFailedWriteReportsWhyAndKeepsTheOldFile) {
    errno = 0;
    EXPECT_FALSE(platform::WriteFileAtomically((m_dir / "missing" / "r.json").string(), "x"));
    EXPECT_EQ(errno, ENOENT);
    const fs::path folder = m_dir / "taken";
    fs::create_directory(folder);
    EXPECT_FALSE(platform::WriteFileAtomically(folder.string(), "x")) << "a folder is not replaced";
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Entries(), 1u) << "the temporary file was removed";
}

TEST_F(AtomicFile, AWriterKilledAtAnyMomentLeavesOneWholeVersion) {
    const fs::path path = m_dir / "report.json";
    // Sizes and pauses such that a plain truncate-and-write is caught torn in about a third of the rounds.
    const std::size_t size = 1 << 20;
    const std::string versions[] = {std::string(size, 'A'), std::string(size, 'B')};
    ASSERT_TRUE(platform::WriteFileAtomically(path.string(), versions[0]));
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 1;; ++i) {
                if (!platform::WriteFileAtomically(path.string(), versions[i % 2]))
                    ::_exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << WEXITSTATUS(status);
        const std::string left = Read(path);
        ASSERT_EQ(left.size(), size) << "round " << round;
        EXPECT_TRUE(left == versions[0] || left == versions[1]) << "round " << round;
    }
}

}  // namespace
