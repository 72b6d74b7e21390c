#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
