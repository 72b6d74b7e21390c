#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace packaging {

/// What a manual page is made of: the program's own --help text first, then the help texts of
/// its modes (each becomes a section named after its usage line).
struct ManPageSource {
    std::string name;
    int section = 1;
    std::string summary;  // the NAME line after "name - "
    std::string source;   // footer, e.g. "lockbench 1.0"
    std::string manual;   // header, e.g. "Lock-board bench toolkit"
    std::vector<std::string> helpTexts;
};

/// One line of text made safe for roff: backslashes escaped, dashes that start a word (options)
/// written as minus signs, a leading control character neutralised.
std::string RoffEscape(std::string_view line);

/// The manual page in man(7) roff, in the help texts' own words: "usage:" lines become the
/// synopsis, unindented paragraphs filled text, "heading:" blocks subsections, indented
/// blocks (option tables, examples) kept as laid out.
std::string HelpToRoff(const ManPageSource& source);

}  // namespace packaging
