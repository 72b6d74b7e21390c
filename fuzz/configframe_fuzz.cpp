// Configuration frames: the tool's judgement of a received block and the board side's answer,
// with what a board stores read back unchanged.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "boardside.h"
#include "configlayout.h"
#include "configreply.h"
#include "fuzzcheck.h"
#include "setframes.h"

using namespace bolvane;

namespace {

bool IsFrame(const lockproto::Bytes& bytes) {
    return bytes.size() >= 4 && bytes[1] == bytes.size() && lockproto::IsValidConfigFrame(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ConfigFrameOutcome outcome = HandleConfigFrame(data, size, ConfigTabs{});
    const bool valid = size >= 4 && lockproto::IsValidConfigFrame(data, size);
    FUZZ_CHECK(std::holds_alternative<NotConfigFrame>(outcome) == !valid);
    if (const auto* report = std::get_if<BoardTypeReport>(&outcome)) {
        FUZZ_CHECK(report->boardType >= 1 && report->boardType <= 5);
        FUZZ_CHECK(report->readRequest == BuildReadRequest(report->tab));
    }

    BoardParameters board;
    const auto answer = AnswerConfigFrame(data, size, board);
    if (!answer)
        return 0;
    FUZZ_CHECK(valid && data[1] == size);
    FUZZ_CHECK(IsFrame(*answer));
    FUZZ_CHECK(!std::holds_alternative<NotConfigFrame>(HandleConfigFrame(answer->data(), answer->size(), ConfigTabs{})));

    // Whatever the board took, its read reply carries back, and a second board storing that
    // reply's data answers the same.
    for (int i = 0; i < kConfigTabCount; ++i) {
        const auto tab = static_cast<ConfigTab>(i);
        const lockproto::Bytes request = BuildReadRequest(tab);
        const auto reply = AnswerConfigFrame(request.data(), request.size(), board);
        FUZZ_CHECK(reply && IsFrame(*reply));
        BoardParameters copy;
        FUZZ_CHECK(StoreSetData(tab, reply->data() + 4, reply->size() - 5, copy));
        FUZZ_CHECK(BuildReadReply(tab, copy) == *reply);
        const ConfigFrameOutcome read = HandleConfigFrame(reply->data(), reply->size(), ConfigTabs{});
        const auto* values = std::get_if<TabValuesRead>(&read);
        FUZZ_CHECK(values && values->tab == tab);
    }
    return 0;
}
