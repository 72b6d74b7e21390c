#include "searchoptions.h"

namespace btassist {

int InquiryMilliseconds(int timeoutMultiplier) {
    return timeoutMultiplier * 1280;
}

bool ShownForSelection(const DeviceStanding& device, const SearchOptions& options) {
    return (options.fShowAuthenticated && device.paired) || (options.fShowRemembered && device.remembered) ||
           (options.fShowUnknown && !device.remembered);
}

}  // namespace btassist
