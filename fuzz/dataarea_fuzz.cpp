// The data areas' receive processing and hex text: every received byte is shown exactly once (or
// kept back for the next chunk), hex display text parses back to its bytes, and the counters add up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "dataareacore.h"
#include "dataareahex.h"
#include "fuzzcheck.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);

    // Typed hex text: at most limit bytes, and the display form of those bytes reads back the same.
    const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string typed = input.ConsumeRandomLengthString(256);
    const std::vector<std::uint8_t> bytes = HexTextToBytes(typed, limit);
    FUZZ_CHECK(bytes.size() <= limit);
    FUZZ_CHECK(bytes.size() * 2 <= typed.size());
    FUZZ_CHECK(HexTextToBytes(HexDisplayText(bytes.data(), bytes.size())) == bytes);
    FUZZ_CHECK(HexTextToBytes(typed).size() >= bytes.size());

    DataAreaCore core(AreaValues(AreaKind::Serial));
    const auto holdBack = input.PickValueInArray({HoldBack::None, HoldBack::DoubleByte, HoldBack::Utf8});
    core.SetHoldBack(holdBack);
    core.SetFrameBreak(input.ConsumeBool(), input.ConsumeIntegralInRange(0, 100));
    core.Lines().SetWrapColumns(input.ConsumeIntegralInRange(0, 200));

    std::string received;  // everything the transport delivered
    std::string shown;     // the bytes of every chunk's text, in order
    long long now = 0;
    while (input.remaining_bytes() > 0) {
        core.SetHexDisplay(input.ConsumeBool());
        now += input.ConsumeIntegralInRange(0, 100);
        const std::string chunk = input.ConsumeRandomLengthString(300);
        received += chunk;
        const ChunkText text =
            core.Receive(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), now);
        FUZZ_CHECK(text.shown);
        shown += text.bytes;
        if (core.HexDisplay()) {
            FUZZ_CHECK(!text.bodyIsText);
            FUZZ_CHECK(text.body == HexDisplayText(reinterpret_cast<const std::uint8_t*>(text.bytes.data()), text.bytes.size()));
            const auto back = HexTextToBytes(text.body);
            FUZZ_CHECK(std::string(back.begin(), back.end()) == text.bytes);
        } else {
            // Only a carriage return in front of each line feed is added.
            FUZZ_CHECK(text.body.size() == text.bytes.size() + static_cast<std::size_t>(std::count(text.bytes.begin(), text.bytes.end(), '\n')));
        }
        const std::size_t held = core.HeldBytes().size();
        FUZZ_CHECK(held <= (holdBack == HoldBack::Utf8 ? 3u : holdBack == HoldBack::DoubleByte ? 1u : 0u));
        FUZZ_CHECK(shown + core.HeldBytes() == received);
        FUZZ_CHECK(core.Total() == static_cast<long long>(received.size()));
        FUZZ_CHECK(core.Lines().Count() >= 1);
    }
    return 0;
}
