#include "boardlog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace locksim {

namespace {

std::string Timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto whole = floor<seconds>(now);
    const std::time_t since = system_clock::to_time_t(whole);
    tm local{};
    ::localtime_r(&since, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(duration_cast<milliseconds>(now - whole).count()));
    return text;
}

}  // namespace

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += byte;
    }
    return text;
}

void PrintBoardLine(int board, const std::string& text) {
    const std::string line = Timestamp() + " board " + std::to_string(board) + ' ' + text + '\n';
    std::fputs(line.c_str(), stdout);
    // Readers sit behind a pipe, where stdout would otherwise be block-buffered.
    std::fflush(stdout);
}

}  // namespace locksim
