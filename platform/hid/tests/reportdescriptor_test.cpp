/*
 * Feeds HID report descriptors to ParseReportLengths and checks the longest report of each kind,
 * the status and the number of bytes consumed. Each input lies in a GuardedBytes buffer that ends
 * at an inaccessible page, so a read past the end crashes the test. A table of named cases drives
 * the parameterized test with exact results. The last test sends pseudo-random bytes and checks
 * only the bounds that must hold for any input.
 */
#include "reportdescriptor.h"

#include "hidtestutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <random>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
void PrintTo(const ReportLengths& l, std::ostream* out) {
    *out << "{in " << l.input << ", out " << l.output << ", feature " << l.feature << ", numbered " << l.numberedInput
         << "/" << l.numberedOutput << ", status " << static_cast<int>(l.status) << ", consumed " << l.consumed << "}";
}
}  // namespace platform

using platform::DescriptorStatus;
using platform::ParseReportLengths;
using platform::ReportLengths;

namespace {

// Holds bytes so that they end right at an inaccessible page: reading one byte past the end
// crashes the test instead of passing unnoticed.
class GuardedBytes {
public:
    // Maps enough whole pages for the bytes plus one guard page. With 4096-byte pages, 63 bytes
    // need 1 + 1 pages, and the data starts at 8192 - 4096 - 63 = 4033. Empty input maps the guard
    // page alone, so even reading the first byte crashes.
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes) : m_size(bytes.size()) {
        m_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        m_length = ((bytes.size() + m_page - 1) / m_page + 1) * m_page;
        m_base = static_cast<std::uint8_t*>(
            ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::mprotect(m_base + m_length - m_page, m_page, PROT_NONE);
        // An empty vector may give a null data pointer, which memcpy must not receive even for a
        // length of zero.
        if (!bytes.empty())
            std::memcpy(Data(), bytes.data(), bytes.size());
    }
    ~GuardedBytes() { ::munmap(m_base, m_length); }
    std::uint8_t* Data() const { return m_base + m_length - m_page - m_size; }
    std::span<const std::uint8_t> Span() const { return {Data(), m_size}; }

private:
    std::size_t m_size, m_page = 0, m_length = 0;
    std::uint8_t* m_base = nullptr;
};

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

struct DescriptorCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ReportLengths expected;  // consumed kAll: every byte
};

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::uint8_t> kEightBytesIn{0x75, 0x08, 0x95, 0x08, 0x81, 0x02};  // 6 bytes

// Fields left out of an expected value keep their defaults. Lengths are one more than the data
// bytes: eight bytes give 9, and nine single bits round up to two bytes and give 3. On a Truncated
// or Bad status the lengths found so far remain, and consumed stops in front of the failing item,
// which is why the cases that begin with kEightBytesIn expect 6.
const DescriptorCase kCases[] = {
    {"Empty", {}, {.consumed = kAll}},
    {"Vendor64", hidtest::kVendor64Descriptor, {.input = 65, .output = 65, .consumed = kAll}},
    {"BootKeyboard", hidtest::kBootKeyboardDescriptor, {.input = 9, .output = 2, .consumed = kAll}},
    {"NumberedReportsTakeTheLongestPerKind",
     hidtest::kNumberedDescriptor,
     {.input = 33, .output = 17, .feature = 5, .numberedInput = true, .numberedOutput = true, .consumed = kAll}},
    {"OnlyFeatureReportsNumbered",
     Join(kEightBytesIn, {0x85, 0x05, 0x95, 0x02, 0xB1, 0x02}),
     {.input = 9, .feature = 3, .consumed = kAll}},
    // Push keeps size 8 / count 8; the output after Pop uses them, not the count of 32.
    {"PushPop",
     {0x75, 0x08, 0x95, 0x08, 0xA4, 0x95, 0x20, 0x81, 0x02, 0xB4, 0x91, 0x02},
     {.input = 33, .output = 9, .consumed = kAll}},
    {"BitsRoundUpToBytes", {0x75, 0x01, 0x95, 0x09, 0x81, 0x02}, {.input = 3, .consumed = kAll}},
    {"LongItemSkipped", Join({0xFE, 0x03, 0x10, 0x81, 0x02, 0x91}, kEightBytesIn), {.input = 9, .consumed = kAll}},
    {"FourByteData", {0x97, 0x05, 0x00, 0x00, 0x00, 0x75, 0x08, 0x81, 0x02}, {.input = 6, .consumed = kAll}},
    {"LargestReport", {0x75, 0x08, 0x96, 0xFF, 0x3F, 0x81, 0x02}, {.input = 16384, .consumed = kAll}},
    {"TruncatedShortItem",
     Join(kEightBytesIn, {0x26, 0xFF}),
     {.input = 9, .status = DescriptorStatus::Truncated, .consumed = 6}},
    {"TruncatedFourByteItem",
     Join(kEightBytesIn, {0x97, 0x01, 0x00}),
     {.input = 9, .status = DescriptorStatus::Truncated, .consumed = 6}},
    {"LongItemPastTheEnd",
     Join(kEightBytesIn, {0xFE, 0x10, 0x00, 0xAA}),
     {.input = 9, .status = DescriptorStatus::Truncated, .consumed = 6}},
    {"LongItemPrefixAlone",
     Join(kEightBytesIn, {0xFE}),
     {.input = 9, .status = DescriptorStatus::Truncated, .consumed = 6}},
    {"PopWithoutPush",
     Join(kEightBytesIn, {0xB4, 0x91, 0x02}),
     {.input = 9, .status = DescriptorStatus::Bad, .consumed = 6}},
    {"ReportIdZero",
     Join(kEightBytesIn, {0x85, 0x00, 0x81, 0x02}),
     {.input = 9, .status = DescriptorStatus::Bad, .consumed = 6}},
    {"ReportPastTheLimit",
     {0x75, 0x08, 0x96, 0x00, 0x40, 0x81, 0x02},
     {.status = DescriptorStatus::Bad, .consumed = 5}},
    {"HugeSizeTimesCount",
     {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
     {.status = DescriptorStatus::Bad, .consumed = 10}},
    {"ManySmallItemsAddUpPastTheLimit",
     [] {
         std::vector<std::uint8_t> bytes{0x75, 0x08, 0x96, 0x00, 0x10};  // 4096 bytes per item
         // Three items make 3 * 4096 + 1 = 12289 bytes, and the fourth would make 16385, one more
         // than the LargestReport case allows. Consumed is therefore 5 + 3 * 2 = 11.
         for (int i = 0; i < 4; ++i)
             bytes.insert(bytes.end(), {0x81, 0x02});
         return bytes;
     }(),
     {.input = 12289, .status = DescriptorStatus::Bad, .consumed = 11}},
};

// Makes gtest name the case in a failure message instead of dumping the struct's raw bytes.
void PrintTo(const DescriptorCase& c, std::ostream* out) {
    *out << c.name;
}

class HidReportDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

}  // namespace

TEST_P(HidReportDescriptorTest, GivesTheLengthsWindowsReports) {
    const auto& param = GetParam();
    const GuardedBytes bytes(param.bytes);
    // A copy, because GetParam returns a const reference and consumed may have to be filled in.
    ReportLengths expected = param.expected;
    if (expected.consumed == kAll)
        expected.consumed = param.bytes.size();
    EXPECT_EQ(ParseReportLengths(bytes.Span()), expected);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(HidDescriptors, HidReportDescriptorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HidReportDescriptor, ArbitraryBytesNeverReadPastTheEnd) {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 0 to 47, so empty input occurs as well.
        std::vector<std::uint8_t> bytes(random() % 48);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        const GuardedBytes guarded(bytes);
        const auto lengths = ParseReportLengths(guarded.Span());
        // The status is not checked, since random bytes may parse or fail; the limits have to hold
        // either way.
        ASSERT_LE(lengths.consumed, bytes.size());
        ASSERT_LE(lengths.input, platform::kMaxReportBytes);
        ASSERT_LE(lengths.output, platform::kMaxReportBytes);
        ASSERT_LE(lengths.feature, platform::kMaxReportBytes);
    }
}
