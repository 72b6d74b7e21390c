#pragma once

#include <array>
#include <vector>

#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextOption>

namespace uikit {

/// A read-only text cut into the lines a view shows at a given width, exactly where QTextLayout
/// wraps each paragraph at word boundaries (anywhere in a word wider than a line). Text is added at
/// the end, and only the end of the last paragraph is cut again, so a stream that never breaks its
/// line costs the same per batch however long its paragraph grows (a paragraph that needs the
/// layout's own rules is cut again whole).
///
/// Paragraphs of letters, digits and spaces (hexadecimal dumps, plain log lines) are cut by adding
/// glyph advances, in the layout's own fixed-point units; anything else goes through QTextLayout.
/// The font is used without kerning, so a line's width is the sum of its glyphs' advances.
class WrappedLines {
public:
    WrappedLines();

    /// The font the lines are cut for: the one given, without kerning and laid out glyph by glyph.
    void SetFont(const QFont& font);
    const QFont& Font() const { return m_font; }
    /// The text option of every line (word wrapping, the default tab stops).
    const QTextOption& Option() const { return m_option; }
    /// The width lines are cut at; 0 or less leaves every paragraph on one line.
    void SetWidth(qreal width);
    qreal Width() const { return m_width; }

    /// Replaces the text; '\n' separates paragraphs.
    void SetText(const QString& text);
    /// Adds text at the end; returns the first line that may have changed.
    int Append(QStringView text);
    const QString& Text() const { return m_text; }

    /// Never less than one: an empty text is one empty line.
    int LineCount() const { return static_cast<int>(m_starts.size()); }
    int LineStart(int line) const { return m_starts[static_cast<std::size_t>(line)]; }
    /// The line's characters, without the line break that ends its paragraph.
    int LineLength(int line) const;
    QStringView Line(int line) const { return QStringView(m_text).mid(LineStart(line), LineLength(line)); }
    /// The line a text position is on; a position where a line wraps belongs to the line it starts.
    int LineOf(int position) const;
    /// A printable ASCII character's advance in 1/64 pixel, as the layout adds it up.
    int Advance64(char16_t c) const { return m_advance[c & 0x7F]; }
    static bool IsPrintableAscii(char16_t c) { return c >= 0x20 && c <= 0x7E; }

private:
    /// Cuts again from the start of that line to the end of the text.
    void CutFrom(int line);
    /// Adds the starts of a paragraph's lines after its first (start is a line start).
    void CutParagraph(int start, int end);
    bool CutByAdvances(int start, int end);
    /// A paragraph (or its end from a line start) of letters and digits only, wider than a line.
    bool CutWordAnywhere(int start, int end);
    void CutByLayout(int start, int end);

    QFont m_font;
    QTextOption m_option;
    qreal m_width = 0;
    int m_width64 = 0;                  // the width in 1/64 pixel, as the layout compares it
    std::array<int, 128> m_advance{};   // of the printable ASCII characters, in 1/64 pixel
    std::array<int, 128> m_overhang{};  // how far each glyph's ink reaches beyond its advance
    QString m_text;
    std::vector<int> m_starts{0};
    bool m_lastByLayout = false;  // the last paragraph was cut by QTextLayout
};

}  // namespace uikit
