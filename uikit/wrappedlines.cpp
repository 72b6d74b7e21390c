#include "wrappedlines.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

namespace uikit {

namespace {

constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastPrintable = 0x7E;

int To64(qreal pixels) {
    return static_cast<int>(std::lround(pixels * 64));
}

bool IsWordCharacter(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

WrappedLines::WrappedLines() {
    m_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    SetFont(QFont());
}

void WrappedLines::SetFont(const QFont& font) {
    m_font = font;
    m_font.setKerning(false);
    m_font.setStyleStrategy(QFont::StyleStrategy(m_font.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetricsF metrics(m_font);
    for (char16_t c = kFirstPrintable; c <= kLastPrintable; ++c) {
        m_advance[c] = To64(metrics.horizontalAdvance(QChar(c)));
        m_overhang[c] = std::max(0, -To64(metrics.rightBearing(QChar(c))));
    }
    CutFrom(0);
}

void WrappedLines::SetWidth(qreal width) {
    width = std::max<qreal>(width, 0);
    if (width == m_width)
        return;
    m_width = width;
    m_width64 = To64(width);
    CutFrom(0);
}

void WrappedLines::SetText(const QString& text) {
    m_text = text;
    CutFrom(0);
}

int WrappedLines::Append(QStringView text) {
    // The last line may take more text; the one before it is cut again too, in case a break
    // depends on what follows it. The layout's rules look further back and ahead: a paragraph it
    // cut is cut again whole.
    int from = LineCount() - 1;
    const auto continued = [this](int line) { return line > 0 && m_text.at(LineStart(line) - 1) != u'\n'; };
    if (continued(from))
        --from;
    while (m_lastByLayout && continued(from))
        --from;
    m_text += text;
    CutFrom(from);
    return from;
}

int WrappedLines::LineLength(int line) const {
    const int start = LineStart(line);
    if (line + 1 >= LineCount())
        return static_cast<int>(m_text.size()) - start;
    const int next = LineStart(line + 1);
    return next - start - (m_text.at(next - 1) == u'\n' ? 1 : 0);
}

int WrappedLines::LineOf(int position) const {
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return std::max(0, static_cast<int>(after - m_starts.begin()) - 1);
}

void WrappedLines::CutFrom(int line) {
    line = std::clamp(line, 0, LineCount() - 1);
    int start = LineStart(line);
    m_starts.resize(static_cast<std::size_t>(line) + 1);
    const int size = static_cast<int>(m_text.size());
    for (;;) {
        const int end = static_cast<int>(m_text.indexOf(u'\n', start));
        CutParagraph(start, end < 0 ? size : end);
        if (end < 0)
            break;
        start = end + 1;
        m_starts.push_back(start);
    }
}

void WrappedLines::CutParagraph(int start, int end) {
    m_lastByLayout = false;
    if (m_width64 <= 0 || end - start < 2)
        return;
    const std::size_t lines = m_starts.size();
    m_lastByLayout = !CutByAdvances(start, end);
    if (m_lastByLayout) {
        m_starts.resize(lines);
        CutByLayout(start, end);
    }
}

bool WrappedLines::CutByAdvances(int start, int end) {
    const char16_t* text = reinterpret_cast<const char16_t*>(m_text.constData());
    int total = 0;
    int overhang = 0;
    bool wordsOnly = true;
    bool hasSpace = false;
    for (int i = start; i < end; ++i) {
        const char16_t c = text[i];
        if (c < kFirstPrintable || c > kLastPrintable)
            return false;
        total += m_advance[c];
        overhang = std::max(overhang, m_overhang[c]);
        wordsOnly = wordsOnly && (c == u' ' || IsWordCharacter(c));
        hasSpace = hasSpace || c == u' ';
    }
    if (total + overhang <= m_width64)
        return true;  // one line, whatever may break where
    if (!wordsOnly)
        return false;  // punctuation has rules of its own about where lines break
    if (!hasSpace)
        return CutWordAnywhere(start, end);

    // Words and the spaces between them: each word goes on the line if the line's text, the
    // spaces before the word and the word (with any ink beyond its last advance) fit. Spaces at
    // the end of a line hang beyond it.
    int lineWidth = 0;
    int spaces = 0;
    bool lineHasWord = false;
    for (int i = start; i < end;) {
        if (text[i] == u' ') {
            int run = 0;
            for (; i < end && text[i] == u' '; ++i)
                run += m_advance[u' '];
            if (run > m_width64)
                return false;  // spaces wider than a line end one of their own
            spaces += run;
            continue;
        }
        const int wordStart = i;
        int word = 0;
        for (; i < end && text[i] != u' '; ++i)
            word += m_advance[text[i]];
        const int ink = m_overhang[text[i - 1]];
        if (word + ink > m_width64)
            return false;  // a word wider than a line is cut anywhere
        if (lineHasWord && lineWidth + spaces + word + ink > m_width64) {
            m_starts.push_back(wordStart);
            lineWidth = word;
        } else {
            lineWidth += spaces + word;
        }
        lineHasWord = true;
        spaces = 0;
    }
    return true;
}

bool WrappedLines::CutWordAnywhere(int start, int end) {
    // A word wider than the line (a stream that never sends a space): each line takes as many
    // characters as fit with the ink of its last one, at least one.
    const char16_t* text = reinterpret_cast<const char16_t*>(m_text.constData());
    int lineWidth = 0;
    int lineStart = start;
    for (int i = start; i < end; ++i) {
        const char16_t c = text[i];
        if (i > lineStart && lineWidth + m_advance[c] + m_overhang[c] > m_width64) {
            m_starts.push_back(i);
            lineStart = i;
            lineWidth = 0;
        }
        lineWidth += m_advance[c];
    }
    return true;
}

void WrappedLines::CutByLayout(int start, int end) {
    QTextLayout layout(m_text.mid(start, end - start), m_font);
    layout.setTextOption(m_option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        if (line.textStart() > 0)
            m_starts.push_back(start + line.textStart());
    }
    layout.endLayout();
}

}  // namespace uikit
