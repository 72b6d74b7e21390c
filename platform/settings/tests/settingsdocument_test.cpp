#include "settingsdocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using platform::SettingsDocument;
using platform::SettingsType;
using platform::SettingsValue;

namespace {

// CRC-32 (IEEE), written again here so that damaged texts can be given a valid end line and
// reach the checks behind the checksum.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::string Sealed(const std::string& body) {
    char end[16];
    std::snprintf(end, sizeof end, "end %08X\n", Crc32(body));
    return body + end;
}

SettingsValue Str(const std::string& bytes) {
    return SettingsValue::String({bytes.begin(), bytes.end()});
}

SettingsDocument Sample() {
    SettingsDocument document;
    std::string every;
    for (int b = 255; b >= 0; --b)
        every.push_back(static_cast<char>(b));
    EXPECT_TRUE(document.Set("Software\\Quillon", "ComBaud", SettingsValue::Number(9600)));
    EXPECT_TRUE(document.Set("Software\\Quillon", "Max", SettingsValue::Number(0xFFFFFFFFu)));
    EXPECT_TRUE(document.Set("Software\\Quillon", "ComPort", Str(std::string("C\0O\0M\0001\0\0\0\0\0", 12))));
    EXPECT_TRUE(document.Set("Software\\Quillon\\Send", "COMSend", Str(every)));
    EXPECT_TRUE(document.Set("Software\\Quillon\\Send", "name with blanks %20", Str("a b%c\n")));
    EXPECT_TRUE(document.Set("Software\\Quillon\\Send", "\xD6\xD0", Str(std::string(256, '\0'))));
    EXPECT_TRUE(document.Set("Other key", "Empty", Str("")));
    return document;
}

}  // namespace

TEST(SettingsDocument, ReadsBackWhatItWrote) {
    const SettingsDocument document = Sample();
    const auto parsed = SettingsDocument::Parse(document.Format());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, document);
    const SettingsValue* port = parsed->Find("Software\\Quillon", "ComPort");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->data.size(), 12u) << "the zero padding of a field is kept";
    EXPECT_EQ(parsed->Find("Software\\Quillon", "ComBaud")->AsNumber(), 9600u);
    EXPECT_EQ(parsed->Find("Software\\Quillon", "Max")->type, SettingsType::Number);
    EXPECT_EQ(parsed->Find("Software\\Quillon", "Missing"), nullptr);
    EXPECT_EQ(parsed->Find("Missing key", "ComBaud"), nullptr);
}

TEST(SettingsDocument, WritesOneValuePerLineInPrintableText) {
    const std::string text = Sample().Format();
    for (char c : text)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    EXPECT_EQ(text.rfind("settings 1\n", 0), 0u);
    EXPECT_NE(text.find("\nnumber ComBaud 9600\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nstring ComPort 12 C%00O%00M%001\n"), std::string::npos) << text;
}

TEST(SettingsDocument, AcceptsAHandSealedText) {
    // Guards the helper: the damaged cases below are rejected for their own fault, not the seal.
    const auto parsed = SettingsDocument::Parse(Sealed("settings 1\nkey K\nnumber N 5\nstring S 4 a%62\n"));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Find("K", "N")->AsNumber(), 5u);
    EXPECT_EQ(parsed->Find("K", "S")->data, (std::vector<std::uint8_t>{'a', 'b', 0, 0}));
}

TEST(SettingsDocument, TreatsDamagedTextAsUnreadable) {
    const std::string good = Sample().Format();
    std::string flipped = good;
    flipped[flipped.find("9600")] = '8';
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut before the end line", good.substr(0, good.rfind("end "))},
        {"cut inside a line", good.substr(0, good.size() / 2)},
        {"a changed digit", flipped},
        {"bytes after the end line", good + "x"},
        {"no final line break", good.substr(0, good.size() - 1)},
        {"unknown version", Sealed("settings 2\nkey K\nnumber N 5\n")},
        {"no version line", Sealed("key K\nnumber N 5\n")},
        {"value before any key", Sealed("settings 1\nnumber N 5\n")},
        {"key twice", Sealed("settings 1\nkey K\nkey K\n")},
        {"value twice", Sealed("settings 1\nkey K\nnumber N 5\nnumber N 6\n")},
        {"number too large", Sealed("settings 1\nkey K\nnumber N 4294967296\n")},
        {"signed number", Sealed("settings 1\nkey K\nnumber N -1\n")},
        {"hexadecimal number", Sealed("settings 1\nkey K\nnumber N 0x10\n")},
        {"number missing", Sealed("settings 1\nkey K\nnumber N\n")},
        {"empty name", Sealed("settings 1\nkey K\nnumber  5\n")},
        {"empty key", Sealed("settings 1\nkey \n")},
        {"size below the bytes", Sealed("settings 1\nkey K\nstring S 1 ab\n")},
        {"size over the limit", Sealed("settings 1\nkey K\nstring S 65537 a\n")},
        {"escape with a bad digit", Sealed("settings 1\nkey K\nstring S 4 %G0\n")},
        {"escape cut short", Sealed("settings 1\nkey K\nstring S 4 a%4\n")},
        {"blank inside the bytes", Sealed("settings 1\nkey K\nstring S 4 a b\n")},
        {"raw byte above ASCII", Sealed("settings 1\nkey K\nstring S 4 \xD6\xD0\n")},
        {"carriage return", Sealed("settings 1\r\nkey K\r\n")},
        {"empty line", Sealed("settings 1\nkey K\n\nnumber N 5\n")},
        {"unknown entry", Sealed("settings 1\nkey K\nbinary B 4 a\n")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(SettingsDocument::Parse(c.text).has_value()) << c.what;
}

TEST(SettingsDocument, RefusesValuesItCouldNotReadBack) {
    SettingsDocument document;
    const struct {
        const char* what;
        std::string key;
        std::string name;
        SettingsValue value;
    } cases[] = {
        {"empty key", "", "N", SettingsValue::Number(1)},
        {"empty name", "K", "", SettingsValue::Number(1)},
        {"short number", "K", "N", {SettingsType::Number, {1, 2, 3}}},
        {"oversized string", "K", "S", Str(std::string(SettingsDocument::kMaxValueBytes + 1, 'a'))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(document.Set(c.key, c.name, c.value)) << c.what;
    EXPECT_TRUE(document.Empty());
    EXPECT_TRUE(document.Set("K", "S", Str(std::string(SettingsDocument::kMaxValueBytes, 'a'))));
    EXPECT_TRUE(SettingsDocument::Parse(document.Format()).has_value()) << "the largest value reads back";
}
