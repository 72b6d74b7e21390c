// helpman: writes a program's manual page from its --help texts, run at build time.
//   helpman OUTPUT NAME SUMMARY SOURCE MANUAL PROGRAM ARGS...
//   helpman OUTPUT NAME SUMMARY SOURCE MANUAL --text FILE...
// Each ARGS is one command line for PROGRAM ("--help", "tcp --help"); the first gives the
// description, the others the sections of the program's modes. Window programs, which print no
// help, have theirs written in the same form in FILE.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include "helptoroff.h"

namespace {

bool RunForText(const std::string& program, const std::string& args, std::string& text) {
    if (program.find('\'') != std::string::npos)
        return false;
    const std::string command = "'" + program + "' " + args;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
}

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return in.good() && !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::cerr << "usage: helpman OUTPUT NAME SUMMARY SOURCE MANUAL PROGRAM ARGS...\n";
        return 2;
    }
    packaging::ManPageSource page;
    page.name = argv[2];
    page.summary = argv[3];
    page.source = argv[4];
    page.manual = argv[5];
    const std::string program = argv[6];
    const bool fromFiles = program == "--text";
    for (int i = 7; i < argc; ++i) {
        std::string text;
        if (fromFiles ? !ReadText(argv[i], text) : !RunForText(program, argv[i], text)) {
            std::cerr << "helpman: " << (fromFiles ? "" : program + ' ') << argv[i] << " gave no help text\n";
            return 1;
        }
        page.helpTexts.push_back(text);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << packaging::HelpToRoff(page);
    out.close();
    if (!out) {
        std::cerr << "helpman: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
