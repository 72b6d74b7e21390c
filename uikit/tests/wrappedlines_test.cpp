/*
 * Checks the line starts WrappedLines finds against those a plain QTextLayout gives for the same
 * text, font, option and width. The random texts come from fixed seeds, so a failure repeats on
 * the next run. A second test checks line numbers, lengths and positions on short strings that can
 * be worked out by hand.
 */
#include "wrappedlines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QTextLayout>

namespace {

// Where QTextLayout starts each line of a text cut at the given width, paragraph by paragraph.
std::vector<int> LayoutStarts(const QString& text, const QFont& font, const QTextOption& option, qreal width) {
    std::vector<int> starts;
    int start = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        // Pushed before the layout runs, so an empty paragraph still gets its line; the loop below
        // skips textStart 0, which would repeat this entry.
        starts.push_back(start);
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            // The next createLine goes on where this line ends, so the width must be set first.
            line.setLineWidth(width);
            if (line.textStart() > 0)
                starts.push_back(start + line.textStart());
        }
        layout.endLayout();
        // The extra one steps over the line break that split removed: "ab\ncd" starts lines at 0
        // and 3.
        start += static_cast<int>(paragraph.size()) + 1;
    }
    return starts;
}

std::vector<int> Starts(const uikit::WrappedLines& lines) {
    std::vector<int> starts;
    for (int line = 0; line < lines.LineCount(); ++line)
        starts.push_back(lines.LineStart(line));
    return starts;
}

QString HexDump(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    QString text;
    for (std::size_t i = 0; i < bytes; ++i)
        text += QString::asprintf("%02X ", static_cast<unsigned>(random() & 0xFF));
    return text;
}

// The alphabet must not be empty, because its size is a divisor below.
QString Words(std::size_t words, unsigned seed, const QString& alphabet) {
    std::mt19937 random(seed);
    QString text;
    for (std::size_t i = 0; i < words; ++i) {
        const int length = 1 + static_cast<int>(random() % 14);
        for (int j = 0; j < length; ++j)
            text += alphabet.at(static_cast<int>(random() % alphabet.size()));
        text += (random() % 9 == 0) ? QStringLiteral("  ") : (random() % 17 == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
    }
    return text;
}

// Every width from a few characters to a wide window, for text cut by adding advances and text that
// needs the layout's own rules; added in pieces of every size, the lines are those of the whole text.
TEST(WrappedLines, CutsWhereTheLayoutWrapsAtEveryWidth) {
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    // The run of x is cut by advances alone; punctuation goes to QTextLayout once its paragraph is
    // wider than a line, and a tab or Chinese character sends its paragraph there even when it
    // would fit.
    struct Case {
        const char* what;
        QString text;
    } cases[] = {
        {"hexadecimal", HexDump(400, 1)},
        {"words, some spaces doubled, some line breaks", Words(250, 2, letters)},
        {"leading spaces and a word wider than most lines", QStringLiteral("   lead ") + QString(60, u'w') + QStringLiteral(" tail end")},
        {"one word many lines long, as a stream without spaces", QString(900, u'x')},
        {"words and digits run together, then words", Words(40, 5, letters).remove(u' ').remove(u'\n') +
                                                          QStringLiteral(" and some words after it")},
        {"punctuation", Words(200, 3, letters + QStringLiteral("-/.,;:()[]!?\"'"))},
        {"tabs and Chinese", Words(150, 4, letters + QStringLiteral("\t中文测试，。"))},
    };
    QFont font;
    font.setPointSize(10);
    uikit::WrappedLines lines;
    lines.SetFont(font);
    for (const Case& c : cases) {
        for (int width = 8; width <= 700; width += 7) {
            lines.SetWidth(width);
            lines.SetText(c.text);
            // Uses the font held by lines, not the local one: SetFont turns kerning off, which
            // changes advances and so the wraps.
            const std::vector<int> expected = LayoutStarts(c.text, lines.Font(), lines.Option(), width);
            ASSERT_EQ(Starts(lines), expected) << c.what << ", width " << width;

            lines.SetText(QString());
            // Width 8 gives pieces of 9 characters, width 29 pieces of 7. As 7 and 23 share no
            // factor, the 99 widths reach every size from 1 to 23.
            const int piece = 1 + width % 23;
            for (int at = 0; at < c.text.size(); at += piece)
                lines.Append(QStringView(c.text).mid(at, piece));
            ASSERT_EQ(Starts(lines), expected) << c.what << ", width " << width << ", added " << piece << " at a time";
        }
    }
}

TEST(WrappedLines, LinesAndPositions) {
    uikit::WrappedLines lines;
    lines.SetWidth(0);
    // The lines start at 0, 6 and 7; position 12 is the end of the text.
    lines.SetText(QStringLiteral("first\n\nthird"));
    ASSERT_EQ(lines.LineCount(), 3);
    EXPECT_EQ(lines.Line(0), u"first");
    EXPECT_EQ(lines.Line(1), u"");
    EXPECT_EQ(lines.Line(2), u"third");
    EXPECT_EQ(lines.LineOf(5), 0) << "the line break belongs to its line";
    EXPECT_EQ(lines.LineOf(6), 1);
    EXPECT_EQ(lines.LineOf(12), 2);

    const QFontMetricsF metrics(lines.Font());
    // The width holds "AB CD " with a pixel to spare but not "EF", so the second line starts at 6.
    lines.SetWidth(metrics.horizontalAdvance(QStringLiteral("AB CD ")) + 1);
    lines.SetText(QStringLiteral("AB CD EF"));
    ASSERT_EQ(lines.LineCount(), 2);
    EXPECT_EQ(lines.Line(0), u"AB CD ") << "the space before a wrap stays on its line";
    EXPECT_EQ(lines.LineOf(6), 1) << "a position at a wrap belongs to the line it starts";
    lines.SetText(QString());
    EXPECT_EQ(lines.LineCount(), 1);
    EXPECT_EQ(lines.LineLength(0), 0);
}

}  // namespace
