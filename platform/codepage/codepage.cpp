#include "codepage.h"

#include <algorithm>

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstdint>
#include <cerrno>
#include <iconv.h>
#include <unordered_map>

namespace platform {

namespace {

// glibc's iconv always knows GBK; Qt only does when it was built with ICU, so it is the fallback.
QByteArray IconvConvert(const QByteArray& in, const char* to, const char* from) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char* dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    while (srcLeft > 0) {
        if (::iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // An unmappable or cut character: write a question mark and go on after it.
            ++src;
            --srcLeft;
            if (dstLeft == 0)
                break;
            *dst++ = '?';
            --dstLeft;
        }
    }
    // Stateful encodings (UTF-7) keep bits back until the end: flush them.
    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    ::iconv_close(cd);
    out.resize(out.size() - static_cast<qsizetype>(dstLeft));
    return out;
}

// Simplified Chinese Mac: ASCII, the GB2312 pairs (EUC-CN) and its own single bytes; two pairs
// stand for other characters than in GB2312.
struct MacChineseTable {
    std::unordered_map<char16_t, std::uint16_t> encode;  // character -> byte or byte pair
    std::unordered_map<std::uint16_t, char16_t> decode;

    MacChineseTable() {
        for (char16_t c = 0; c < 0x80; ++c)
            Add(c, c);
        iconv_t cd = ::iconv_open("UTF-16LE", "GB2312");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
                for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
                    char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
                    char16_t out[2] = {0, 0};
                    char* src = in;
                    size_t srcLeft = 2;
                    char* dst = reinterpret_cast<char*>(out);
                    size_t dstLeft = sizeof out;
                    if (::iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                        dstLeft == sizeof out - 2)
                        Add(out[0], static_cast<std::uint16_t>(b1 << 8 | b2));
                }
            }
            ::iconv_close(cd);
        }
        Replace(0xA1A4, u'\u00B7');  // middle dot
        Replace(0xA1AA, u'\u2014');  // em dash
        for (const auto& [byte, c] : std::array<std::pair<std::uint16_t, char16_t>, 5>{
                 {{0x80, u'\u00FC'}, {0xA0, u'\u00A0'}, {0xFD, u'\u00A9'}, {0xFE, u'\u2122'}, {0xFF, u'\u2026'}}})
            Add(c, byte);
    }
    void Add(char16_t c, std::uint16_t code) {
        encode.emplace(c, code);
        decode.emplace(code, c);
    }
    void Replace(std::uint16_t code, char16_t c) {
        const auto old = decode.find(code);
        if (old != decode.end())
            encode.erase(old->second);
        decode[code] = c;
        encode[c] = code;
    }
};

const MacChineseTable& MacTable() {
    static const MacChineseTable table;
    return table;
}

QByteArray EncodeMacChinese(const QString& text) {
    const MacChineseTable& table = MacTable();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar ch : text) {
        const auto it = table.encode.find(ch.unicode());
        if (it == table.encode.end())
            out.append('?');
        else if (it->second > 0xFF)
            out.append(static_cast<char>(it->second >> 8)).append(static_cast<char>(it->second & 0xFF));
        else
            out.append(static_cast<char>(it->second));
    }
    return out;
}

QString DecodeMacChinese(const QByteArray& bytes) {
    const MacChineseTable& table = MacTable();
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b1 = static_cast<std::uint8_t>(bytes[i]);
        if (b1 >= 0xA1 && b1 <= 0xFE && i + 1 < bytes.size()) {
            const auto it = table.decode.find(static_cast<std::uint16_t>(b1 << 8 | static_cast<std::uint8_t>(bytes[i + 1])));
            if (it != table.decode.end()) {
                out.append(QChar(it->second));
                ++i;
                continue;
            }
        }
        const auto it = table.decode.find(b1);
        out.append(it != table.decode.end() ? QChar(it->second) : QChar(0xFFFD));
    }
    return out;
}

}  // namespace

QByteArray EncodeText(const QString& text, CodePage page) {
    if (page == CodePage::Utf8)
        return text.toUtf8();
    if (page == CodePage::Utf7)
        return IconvConvert(text.toUtf8(), "UTF-7", "UTF-8");
    if (page == CodePage::MacChineseSimp)
        return EncodeMacChinese(text);
    // Looking a code page up by name costs more than converting a typical chunk; the converter is
    // kept per thread and reset before each use, so every call behaves as with a fresh one.
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Default);
    encoder.resetState();
    if (encoder.isValid())
        return encoder.encode(text);
    return IconvConvert(text.toUtf8(), "GBK", "UTF-8");
}

QString DecodeText(const QByteArray& bytes, CodePage page) {
    if (page == CodePage::Utf8)
        return QString::fromUtf8(bytes);
    if (page == CodePage::Utf7)
        return QString::fromUtf8(IconvConvert(bytes, "UTF-8", "UTF-7"));
    if (page == CodePage::MacChineseSimp)
        return DecodeMacChinese(bytes);
    // GBK keeps ASCII as it is: a text of only such bytes needs no converter (a receive area's
    // usual chunk).
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }))
        return QString::fromLatin1(bytes);
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Default);
    decoder.resetState();
    if (decoder.isValid())
        return decoder.decode(bytes);
    return QString::fromUtf8(IconvConvert(bytes, "UTF-8", "GBK"));
}

}  // namespace platform
