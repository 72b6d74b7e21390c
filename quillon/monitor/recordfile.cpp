#include "recordfile.h"

namespace monitor {

namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";

std::u16string Blanks(int count) {
    return std::u16string(static_cast<std::size_t>(count > 0 ? count : 0), u' ');
}

// Length of the character at i, so a surrogate pair is never split across lines.
std::size_t CharacterLength(std::u16string_view text, std::size_t i) {
    const bool pair =
        text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

}  // namespace

std::u16string FoldedDataText(std::u16string_view data) {
    std::u16string text;
    text.reserve(data.size() + data.size() / 24 * 47 + 50);
    std::size_t i = 0;
    for (int taken = 0; taken < 3 && i < data.size(); ++taken) {
        const std::size_t length = CharacterLength(data, i);
        text += data.substr(i, length);
        i += length;
    }
    text += kLineEnd;
    text += Blanks(46);
    // The fourth character counts as 1; a new line starts before the 24th, 48th, 72nd ….
    for (std::size_t position = 1; i < data.size(); ++position) {
        if (position % 24 == 0) {
            text += kLineEnd;
            text += Blanks(45);
        }
        const std::size_t length = CharacterLength(data, i);
        text += data.substr(i, length);
        i += length;
    }
    return text;
}

std::u16string RecordFileText(const std::vector<MonitorRow>& rows, int ascLegendBlanks) {
    std::u16string text;
    const auto line = [&text](std::u16string_view words, int blanks) {
        text += words;
        text += Blanks(blanks);
        text += kLineEnd;
    };
    line(Blanks(22) + u"端口监视记录", 25);
    line(u"C:端口已关闭", 41);
    line(u"O:端口已开启", 41);
    line(u"R:端口已收到数据", 37);
    line(u"S:端口已发送数据", 37);
    text += kLineEnd;
    line(u"CHR:当前数据为字符", 44);
    line(u"ASC:当前数据为ASCII码", ascLegendBlanks);
    text += kLineEnd;
    line(std::u16string(78, u'#'), 0);
    text += kLineEnd;
    text += u"序号" + Blanks(8) + u"C/O/R/S" + Blanks(8) + u"数据长度" + Blanks(8) + u"数据 ";
    text += kLineEnd;
    text += kLineEnd;
    for (const MonitorRow& row : rows) {
        text += kLineEnd;
        text += kLineEnd;
        text += std::u16string(78, u'=');
        text += kLineEnd;
        text += kLineEnd;
        text += row.number + Blanks(11);
        text += row.type + Blanks(13);
        text += row.count + Blanks(10);
        text += FoldedDataText(row.data);
    }
    return text;
}

}  // namespace monitor
