#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include <QDir>

namespace fs = std::filesystem;

TEST(Process, FindsARunningProgramByItsBaseNameAndStartsOne) {
    const fs::path dir = fs::temp_directory_path() / ("process-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path program = dir / "Fennick_Probe.exe";
    fs::copy_file(TEST_PROGRAM_PATH, program, fs::copy_options::overwrite_existing);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.string()));

    EXPECT_FALSE(platform::IsProgramRunning("fennick_probe.exe"));
    ASSERT_TRUE(platform::StartProgram(program.string()));
    bool running = false;
    for (int i = 0; i < 100 && !running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = platform::IsProgramRunning("FENNICK_PROBE.EXE") && fs::exists(dir / "started.txt");
    }
    EXPECT_TRUE(running) << "compared in lower case";
    EXPECT_TRUE(fs::exists(dir / "started.txt")) << "started in the current directory";
    EXPECT_FALSE(platform::IsProgramRunning("other.exe"));
    EXPECT_FALSE(platform::IsProgramRunning("x", "/nonexistent-proc"));

    QDir::setCurrent(previous);
    // The program ends by itself after a few seconds.
    fs::remove_all(dir);
}

// A process table of our own: "pid/exe" links naming executables.
TEST(Process, AnExecutableRunsOnlyUnderItsExactName) {
    const fs::path root = fs::temp_directory_path() / ("proc-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::pair<const char*, const char*> processes[] = {
        {"101", "/usr/bin/quillon"},
        {"102", "/opt/bench/quillon-bluetooth (deleted)"},  // replaced on disk while it runs
        {"self", "/usr/bin/bash"},                           // not a process id
    };
    for (const auto& [pid, exe] : processes) {
        fs::create_directories(root / pid);
        fs::create_symlink(exe, root / pid / "exe");
    }
    fs::create_directories(root / "103");  // a process whose executable cannot be read

    struct Case {
        const char* name;
        bool running;
    };
    const Case cases[] = {
        {"quillon-bluetooth", true}, {"quillon", true},   {"bluetooth", false},
        {"Quillon", false},          {"bash", false},     {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsExecutableRunning(c.name, root.string()), c.running) << c.name;
    // The name-within-name rule would take the running quillon for its assistant.
    fs::remove_all(root / "102");
    EXPECT_TRUE(platform::IsProgramRunning("quillon-bluetooth", root.string()));
    EXPECT_FALSE(platform::IsExecutableRunning("quillon-bluetooth", root.string()));
    fs::remove_all(root);
}
