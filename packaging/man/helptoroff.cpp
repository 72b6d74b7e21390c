#include "helptoroff.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace packaging {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsIndented(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

size_t Indent(const std::string& line) {
    return line.find_first_not_of(" \t");
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// "locksim tcp --server HOST:PORT [options]" -> "locksim tcp": the words naming the command.
std::string CommandWords(const std::string& usage) {
    std::istringstream in(usage);
    std::string words;
    for (std::string word; in >> word;) {
        if (word[0] == '-' || word[0] == '[' || word[0] == '(' || std::isupper(static_cast<unsigned char>(word[0])))
            break;
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

struct ParsedHelp {
    std::vector<std::string> usage;                  // the usage lines, continuation lines kept
    std::vector<std::vector<std::string>> blocks;    // the rest, split at blank lines
};

ParsedHelp Parse(const std::string& text) {
    static constexpr std::string_view kUsage = "usage: ";
    ParsedHelp parsed;
    const std::vector<std::string> lines = SplitLines(text);
    size_t i = 0;
    while (i < lines.size() && lines[i].empty())
        ++i;
    if (i < lines.size() && lines[i].compare(0, kUsage.size(), kUsage) == 0) {
        parsed.usage.push_back(lines[i].substr(kUsage.size()));
        // Continuation lines are indented under the command.
        for (++i; i < lines.size() && IsIndented(lines[i]); ++i) {
            const size_t cut = std::min(kUsage.size(), Indent(lines[i]));
            parsed.usage.push_back(lines[i].substr(cut));
        }
    }
    std::vector<std::string> block;
    for (; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            if (!block.empty())
                parsed.blocks.push_back(std::move(block));
            block.clear();
        } else {
            block.push_back(lines[i]);
        }
    }
    if (!block.empty())
        parsed.blocks.push_back(std::move(block));
    return parsed;
}

void WriteLaidOut(std::ostream& out, const std::vector<std::string>& lines, size_t first) {
    size_t common = std::string::npos;
    for (size_t k = first; k < lines.size(); ++k)
        common = std::min(common, Indent(lines[k]));
    if (common == std::string::npos)
        return;
    out << ".RS 4\n.nf\n";
    for (size_t k = first; k < lines.size(); ++k)
        out << RoffEscape(std::string_view(lines[k]).substr(common)) << '\n';
    out << ".fi\n.RE\n";
}

void WriteBlocks(std::ostream& out, const std::vector<std::vector<std::string>>& blocks) {
    for (const std::vector<std::string>& block : blocks) {
        const std::string& head = block.front();
        const bool heading = !IsIndented(head) && head.back() == ':' && block.size() > 1 && IsIndented(block[1]);
        if (heading) {
            out << ".SS " << RoffEscape(head.substr(0, head.size() - 1)) << '\n';
            WriteLaidOut(out, block, 1);
            continue;
        }
        if (IsIndented(head)) {
            out << ".PP\n";
            WriteLaidOut(out, block, 0);
            continue;
        }
        // A paragraph: roff fills it to the reader's width; indented lines in it stay lines.
        out << ".PP\n";
        for (const std::string& line : block) {
            if (IsIndented(line))
                out << ".br\n";
            out << RoffEscape(std::string_view(line).substr(Indent(line))) << '\n';
        }
    }
}

}  // namespace

std::string RoffEscape(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 8);
    // A line opening with . or ' would be read as a request.
    if (!line.empty() && (line[0] == '.' || line[0] == '\''))
        out += "\\&";
    // Dashes that start a word (options, negative numbers) are minus signs; those inside a word
    // (lock-board) stay hyphens.
    char previous = ' ';
    for (char c : line) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && (std::strchr(" \t[(|=\"'", previous) != nullptr || previous == '-'))
            out += "\\-";
        else
            out += c;
        previous = c;
    }
    return out;
}

std::string HelpToRoff(const ManPageSource& source) {
    std::vector<ParsedHelp> parts;
    for (const std::string& text : source.helpTexts)
        parts.push_back(Parse(text));

    std::ostringstream out;
    out << ".TH " << Upper(source.name) << ' ' << source.section << " \"\" \"" << RoffEscape(source.source)
        << "\" \"" << RoffEscape(source.manual) << "\"\n";
    out << ".SH NAME\n" << RoffEscape(source.name) << " \\- " << RoffEscape(source.summary) << '\n';
    out << ".SH SYNOPSIS\n.nf\n";
    for (const ParsedHelp& part : parts) {
        for (const std::string& line : part.usage)
            out << RoffEscape(line) << '\n';
    }
    out << ".fi\n";
    for (size_t p = 0; p < parts.size(); ++p) {
        if (p == 0)
            out << ".SH DESCRIPTION\n";
        else if (!parts[p].usage.empty())
            out << ".SH \"" << RoffEscape(Upper(CommandWords(parts[p].usage.front()))) << "\"\n";
        WriteBlocks(out, parts[p].blocks);
    }
    return out.str();
}

}  // namespace packaging
