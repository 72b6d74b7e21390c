// The serial monitor service's messages: what a local client sends the root service, what the
// service answers, and the records it hands out. A message that parses is re-encoded to the very
// bytes it came from; a port name that decodes is printable, has no prefix left in it, and encodes
// back to the input; a record that parses lies inside the bytes read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzzcheck.h"
#include "sermonprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    platform::SermonRequest request;
    std::size_t consumed = 0;
    if (platform::ParseSermonRequest(bytes, request, consumed) == platform::SermonParse::Complete) {
        FUZZ_CHECK(consumed <= size);
        FUZZ_CHECK(consumed == platform::kSermonRequestHeader + request.input.size());
        const auto again = platform::EncodeSermonRequest(request);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes.begin(), bytes.begin() + consumed));
        if (auto name = platform::DecodeSermonPortName(request.input)) {
            FUZZ_CHECK(!name->empty());
            for (char ch : *name)
                FUZZ_CHECK(ch > 0x20 && ch < 0x7F);
            FUZZ_CHECK(platform::EncodeSermonPortName(*name) == request.input);
        }
    }

    platform::SermonAnswer answer;
    consumed = 0;
    if (platform::ParseSermonAnswer(bytes, answer, consumed) == platform::SermonParse::Complete) {
        FUZZ_CHECK(consumed <= size);
        FUZZ_CHECK(consumed == platform::kSermonAnswerHeader + answer.output.size());
        const auto again = platform::EncodeSermonAnswer(answer);
        FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes.begin(), bytes.begin() + consumed));
    }

    if (auto name = platform::DecodeSermonPortName(bytes))
        FUZZ_CHECK(platform::EncodeSermonPortName(*name) == std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

    platform::SermonRecord record;
    if (platform::ParseSermonRecord(bytes, record)) {
        FUZZ_CHECK(platform::kSermonRecordHeader + record.data.size() <= size);
        FUZZ_CHECK(record.type == data[20]);
        if (record.data.size() <= platform::kSermonMaxRecordData) {
            const auto again = platform::BuildSermonRecord(record);
            FUZZ_CHECK(again.size() == platform::kSermonRecordHeader + record.data.size());
            // Bytes 21-23 are padding the builder writes as zero.
            for (std::size_t i = 0; i < again.size(); ++i)
                if (i < 21 || i >= platform::kSermonRecordHeader)
                    FUZZ_CHECK(again[i] == data[i]);
        }
    }
    return 0;
}
