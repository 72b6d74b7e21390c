// Lock-board frames: walking a received chunk, checksum completion, the answered-command test.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzzcheck.h"
#include "lockframe.h"

using namespace lockproto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    // The first bytes: the header the receiver expects and a command; the rest is the chunk.
    FrameHeader header;
    std::copy_n(data, header.size(), header.begin());
    const std::uint8_t command = data[4];
    const std::uint8_t* chunk = data + 5;
    const std::size_t count = size - 5;

    std::size_t end = 0;  // frames come in order and never overlap
    WalkFrames(chunk, count, header, [&](const std::uint8_t* frame, std::size_t length) {
        FUZZ_CHECK(frame >= chunk + end);
        FUZZ_CHECK(frame + length <= chunk + count);
        FUZZ_CHECK(length >= kLockFrameOverhead && length == frame[4]);
        FUZZ_CHECK(std::equal(header.begin(), header.end(), frame));
        FUZZ_CHECK(XorChecksum(frame, length) == 0);
        end = static_cast<std::size_t>(frame + length - chunk);
    });

    const Bytes filled = FillChecksum(chunk, count);
    FUZZ_CHECK(filled.size() == count);
    if (count >= kLockFrameOverhead && count <= kMaxFrameBytes) {
        FUZZ_CHECK(XorChecksum(filled.data(), filled.size()) == 0);
        FUZZ_CHECK(std::equal(chunk, chunk + count - 1, filled.begin()));
    } else {
        FUZZ_CHECK(std::equal(chunk, chunk + count, filled.begin()));
    }
    if (IsAnsweredCommand(chunk, count, command))
        FUZZ_CHECK(count >= 7 && chunk[6] == command && XorChecksum(chunk, count) == 0);
    FUZZ_CHECK(RegistrationDeviceId(chunk, count).size() == std::min<std::size_t>(count > 7 ? count - 7 : 0, kDeviceIdLength));

    // A frame built from the data is found whole by the walk, and passes the configuration check
    // in its configuration form.
    const Bytes built = BuildLockFrame(header, count > 0 ? chunk[0] : 0, command, chunk, count);
    std::size_t visits = 0;
    WalkFrames(built.data(), built.size(), header, [&](const std::uint8_t* frame, std::size_t length) {
        ++visits;
        FUZZ_CHECK(frame == built.data() && length == built.size());
    });
    FUZZ_CHECK(visits == 1);
    const Bytes config = BuildConfigFrame(command, chunk, count);
    FUZZ_CHECK(IsValidConfigFrame(config.data(), config.size()));
    FUZZ_CHECK(config[1] == config.size());
    FUZZ_CHECK(HexText(chunk, count).size() == count * 3);
    return 0;
}
