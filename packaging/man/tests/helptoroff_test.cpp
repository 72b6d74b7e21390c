/*
 * Checks the roff made from help texts, first one escaped line at a time, then whole pages. The
 * page tests share one source, a main help and one mode's help, and search the finished page for
 * exact fragments, so a change in a macro, an indent or an escape shows up there.
 */
#include "helptoroff.h"

#include <gtest/gtest.h>

namespace {

TEST(RoffEscape, KeepsTextAsTextForRoff) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // Dashes that open a word change, also after a bracket or a bar, while those inside lock-board
    // stay. A backslash turns into \e, so C:\temp gives C:\etemp, and a dot or quote gets \& only
    // at the start of the line.
    const Case cases[] = {
        {"--port PORT", "\\-\\-port PORT"},
        {"[--boards N] (-1) x|-q", "[\\-\\-boards N] (\\-1) x|\\-q"},
        {"lock-board id-prefix", "lock-board id-prefix"},
        {"C:\\temp", "C:\\etemp"},
        {".hidden file", "\\&.hidden file"},
        {"'quoted' word", "\\&'quoted' word"},
        {"a 'quote' inside", "a 'quote' inside"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packaging::RoffEscape(c.line), c.expected) << c.line;
}

// Shaped like the simulator's help: a main text with its modes, and one mode's text.
const char* const kMainHelp =
    "usage: sim MODE [options]\n"
    "Simulates boards.\n"
    "\n"
    "modes:\n"
    "  tcp      boards over TCP (sim tcp --help)\n";
const char* const kModeHelp =
    "usage: sim tcp --server HOST:PORT\n"
    "           [--boards N]\n"
    "Every board connects to HOST:PORT and\n"
    "registers.\n"
    "\n"
    "options:\n"
    "  --boards N   number of boards\n"
    "               (default 1)\n"
    "\n"
    ".dotted line of text\n";

packaging::ManPageSource Source() {
    return {"sim", 1, "lock boards without hardware", "lockbench 1.0", "Bench toolkit", {kMainHelp, kModeHelp}};
}

TEST(HelpToRoff, UsageLinesFormTheSynopsisAndModesTheirOwnSections) {
    const std::string page = packaging::HelpToRoff(Source());
    // With position 0, rfind can match only at the very start, so nothing may precede the title
    // line.
    EXPECT_EQ(page.rfind(".TH SIM 1 \"\" \"lockbench 1.0\" \"Bench toolkit\"\n", 0), 0u) << page;
    EXPECT_NE(page.find(".SH NAME\nsim \\- lock boards without hardware\n"), std::string::npos) << page;
    // The eleven spaces of the help's continuation line become four.
    EXPECT_NE(page.find(".SH SYNOPSIS\n.nf\nsim MODE [options]\nsim tcp \\-\\-server HOST:PORT\n"
                        "    [\\-\\-boards N]\n.fi\n"),
              std::string::npos)
        << "continuation lines stay under their command: " << page;
    const size_t description = page.find(".SH DESCRIPTION\n.PP\nSimulates boards.\n");
    const size_t mode = page.find(".SH \"SIM TCP\"\n");
    ASSERT_NE(description, std::string::npos) << page;
    ASSERT_NE(mode, std::string::npos) << page;
    EXPECT_LT(description, mode);
    // A missing block gives npos, the largest size_t, so this one check covers both presence and
    // order.
    EXPECT_LT(page.find(".SS modes\n.RS 4\n.nf\ntcp      boards over TCP (sim tcp \\-\\-help)\n.fi\n"), mode) << page;
}

TEST(HelpToRoff, ParagraphsAreFilledAndTablesKeepTheirLayout) {
    const std::string page = packaging::HelpToRoff(Source());
    EXPECT_NE(page.find(".PP\nEvery board connects to HOST:PORT and\nregisters.\n"), std::string::npos) << page;
    // The block's common indent of two goes: the second line drops from 15 spaces to 13 and stays
    // under its column.
    EXPECT_NE(page.find(".SS options\n.RS 4\n.nf\n\\-\\-boards N   number of boards\n"
                        "             (default 1)\n.fi\n.RE\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("\n\\&.dotted line of text\n"), std::string::npos) << "no stray request: " << page;
}

TEST(HelpToRoff, EveryWordOfTheHelpReachesThePage) {
    // Words of each text, escaped, in the order they come: nothing of the help is lost.
    const std::string page = packaging::HelpToRoff(Source());
    size_t at = 0;
    for (const char* word : {"Simulates", "modes", "tcp", "Every", "registers.", "options", "\\-\\-boards",
                             "(default", "\\&.dotted"}) {
        // The search resumes at the previous hit, so a word that appears only earlier in the page
        // fails.
        const size_t found = page.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << " after " << at << ":\n" << page;
        at = found;
    }
}

}  // namespace
