/*
 * Walks the items of a HID report descriptor once and adds up the bits of each report by kind and
 * id. Global items change the current size, count and id, which push and pop save and restore; an
 * input, output or feature item adds size times count to its report. A faulty item ends the walk,
 * and the lengths are worked out from whatever was summed by then. For example 75 08 95 08 81 02
 * is one input report of 64 bits, so input is 9 and consumed is 6.
 */
#include "reportdescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace platform {

namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kFeature = 0xB };
enum GlobalTag : std::uint8_t { kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };

constexpr std::uint8_t kLongItemPrefix = 0xFE;
// Deep enough for any real descriptor; bounds what a hostile one can make us allocate.
constexpr std::size_t kMaxPushDepth = 64;

// Push saves and pop restores this as a whole, so a pop also brings back the earlier report id.
struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Goes from the last byte to the first: 34 12 gives 0x1234. An item without data has the value 0.
std::uint32_t LittleEndian(const std::uint8_t* data, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | data[i];
    return value;
}

// A started byte counts as a whole one: 9 bits give 2 bytes plus the id byte, so 3.
std::size_t BytesWithId(std::uint64_t bits) {
    return static_cast<std::size_t>(bits / 8 + (bits % 8 != 0)) + 1;
}

}  // namespace

ReportLengths ParseReportLengths(std::span<const std::uint8_t> descriptor) {
    ReportLengths result;
    // Fields of one report may be scattered over the descriptor with other ids in between, so each
    // sum is kept until the end.
    std::map<std::uint32_t, std::uint64_t> bits[3];  // input, output, feature; by report id
    bool numbered[3] = {};
    GlobalState global;
    std::vector<GlobalState> stack;

    const std::size_t size = descriptor.size();
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == kLongItemPrefix) {
            // Long items carry nothing about report layout: skip them whole.
            if (size - pos < 3 || size - pos - 3 < descriptor[pos + 1]) {
                result.status = DescriptorStatus::Truncated;
                break;
            }
            pos += 3 + descriptor[pos + 1];
            result.consumed = pos;
            continue;
        }
        // The two low bits code the data size, with 3 standing for 4 bytes. Prefix 0x75 splits
        // into size 1, type 1 (global) and tag 7 (report size).
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - pos - 1 < dataSize) {
            result.status = DescriptorStatus::Truncated;
            break;
        }
        const std::uint32_t value = LittleEndian(&descriptor[pos + 1], dataSize);
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 3);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);

        if (type == kMain && (tag == kInput || tag == kOutput || tag == kFeature)) {
            const int kind = tag == kInput ? 0 : tag == kOutput ? 1 : 2;
            // Both factors are below 2^32, so the product fits; the sum is checked against the limit.
            const std::uint64_t itemBits = std::uint64_t{global.reportSize} * global.reportCount;
            const auto known = bits[kind].find(global.reportId);
            const std::uint64_t total = known == bits[kind].end() ? 0 : known->second;
            // The item is checked alone first: a product near 2^64 could wrap the sum and pass the
            // second test. With the id byte counted, a report may hold 16383 bytes of data.
            if (itemBits > kMaxReportBytes * 8 || BytesWithId(total + itemBits) > kMaxReportBytes) {
                result.status = DescriptorStatus::Bad;
                break;
            }
            // An item of zero bits still makes an entry, so its kind counts as present and gets
            // length 1 rather than 0.
            bits[kind][global.reportId] = total + itemBits;
            numbered[kind] = numbered[kind] || global.reportId != 0;
        } else if (type == kGlobal) {
            if (tag == kReportSize) {
                global.reportSize = value;
            } else if (tag == kReportCount) {
                global.reportCount = value;
            } else if (tag == kReportId) {
                if (value == 0 || value > 0xFF) {
                    result.status = DescriptorStatus::Bad;
                    break;
                }
                global.reportId = value;
            } else if (tag == kPush) {
                if (stack.size() == kMaxPushDepth) {
                    result.status = DescriptorStatus::Bad;
                    break;
                }
                stack.push_back(global);
            } else if (tag == kPop) {
                if (stack.empty()) {
                    result.status = DescriptorStatus::Bad;
                    break;
                }
                global = stack.back();
                stack.pop_back();
            }
        }
        pos += 1 + dataSize;
        // The breaks above skip this, so consumed stays at the start of the faulty item.
        result.consumed = pos;
    }

    const auto longest = [&](int kind) -> std::size_t {
        std::uint64_t most = 0;
        bool any = false;
        for (const auto& [id, count] : bits[kind]) {
            any = true;
            most = std::max(most, count);
        }
        return any ? BytesWithId(most) : 0;
    };
    result.input = longest(0);
    result.output = longest(1);
    result.feature = longest(2);
    result.numberedInput = numbered[0];
    result.numberedOutput = numbered[1];
    return result;
}

}  // namespace platform
