#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

// Builds a C51 file with SDCC for an 8052 and returns the compiler's messages; ok tells
// whether an Intel HEX image came out.
struct SdccResult {
    bool ok = false;
    std::string output;
};

inline SdccResult BuildWithSdcc(const std::filesystem::path& source) {
    const std::filesystem::path out = source.parent_path() / "sdcc-out/";
    std::filesystem::create_directories(out);
    const std::string command = "sdcc -mmcs51 --std-c99 -Wp-include," KEIL_COMPAT_HEADER " -o '" + out.string() +
                                "' '" + source.string() + "' 2>&1";
    SdccResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        result.output = "sdcc cannot be started";
        return result;
    }
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe))
        result.output += chunk.data();
    const int status = pclose(pipe);
    const std::filesystem::path hex = out / (source.stem().string() + ".ihx");
    result.ok = status == 0 && std::filesystem::exists(hex);
    return result;
}

// Runs an Intel HEX image on the 8052 simulator of SDCC's tool set with the given commands
// (one per line) and returns what it printed.
inline std::string RunInSimulator(const std::filesystem::path& hex, const std::string& commands) {
    const std::filesystem::path script = hex.parent_path() / "commands.txt";
    {
        FILE* file = std::fopen(script.c_str(), "w");
        if (!file)
            return {};
        std::fputs(("file \"" + hex.string() + "\"\n" + commands + "quit\n").c_str(), file);
        std::fclose(file);
    }
    const std::string command = "s51 -t 8052 -b -C '" + script.string() + "' </dev/null 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe))
        output += chunk.data();
    pclose(pipe);
    return output;
}
