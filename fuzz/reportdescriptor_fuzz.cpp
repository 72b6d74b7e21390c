// HID report descriptors: lengths stay within hidraw's bounds, and the items read before a fault
// give the same lengths on their own.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzzcheck.h"
#include "reportdescriptor.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ReportLengths lengths = ParseReportLengths({data, size});
    FUZZ_CHECK(lengths.consumed <= size);
    FUZZ_CHECK(lengths.input <= kMaxReportBytes && lengths.output <= kMaxReportBytes &&
               lengths.feature <= kMaxReportBytes);
    FUZZ_CHECK(lengths.status != DescriptorStatus::Valid || lengths.consumed == size);

    ReportLengths prefix = ParseReportLengths({data, lengths.consumed});
    FUZZ_CHECK(prefix.status == DescriptorStatus::Valid);
    prefix.status = lengths.status;
    FUZZ_CHECK(prefix == lengths);
    return 0;
}
