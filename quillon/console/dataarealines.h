#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillon {

/// The line count of a receive area as its edit shows it: line feeds end lines, and a line wider
/// than the area wraps onto further lines. Widths are counted in code-page bytes, which is about
/// the columns a character takes (one for ASCII, two for a double-byte character).
class DataAreaLines {
public:
    DataAreaLines();

    /// Columns per shown line; 0 means lines do not wrap.
    void SetWrapColumns(int columns);
    int WrapColumns() const { return m_columns; }

    void Clear();
    /// Text added at the end of the area; carriage returns take no column.
    void Append(std::string_view text);
    /// Lines shown, 1 for an empty area.
    long long Count() const { return m_count; }

private:
    long long Rows(std::size_t width) const;

    int m_columns = 0;
    std::vector<std::size_t> m_widths;  // one per line; the last is the line being written
    long long m_count = 1;
};

}  // namespace quillon
