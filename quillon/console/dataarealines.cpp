#include "dataarealines.h"

namespace quillon {

DataAreaLines::DataAreaLines() {
    Clear();
}

void DataAreaLines::SetWrapColumns(int columns) {
    m_columns = columns > 0 ? columns : 0;
    m_count = 0;
    for (std::size_t width : m_widths)
        m_count += Rows(width);
}

void DataAreaLines::Clear() {
    m_widths.assign(1, 0);
    m_count = 1;
}

void DataAreaLines::Append(std::string_view text) {
    std::size_t width = m_widths.back();
    m_count -= Rows(width);
    for (char c : text) {
        if (c == '\n') {
            m_count += Rows(width);
            m_widths.back() = width;
            m_widths.push_back(0);
            width = 0;
        } else if (c != '\r') {
            ++width;
        }
    }
    m_widths.back() = width;
    m_count += Rows(width);
}

long long DataAreaLines::Rows(std::size_t width) const {
    if (m_columns == 0 || width == 0)
        return 1;
    const auto columns = static_cast<std::size_t>(m_columns);
    return static_cast<long long>((width + columns - 1) / columns);
}

}  // namespace quillon
