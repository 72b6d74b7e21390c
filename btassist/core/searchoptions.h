#pragma once

#include <string>

namespace btassist {

/// The three ways of searching for remote devices.
enum class SearchMethod { ServiceLookup, FindDevices, SelectDevices };

/// What the search dialog hands over, field for field.
struct SearchOptions {
    SearchMethod method = SearchMethod::FindDevices;
    // Device search.
    bool fReturnAuthenticated = true;
    bool fReturnRemembered = true;
    bool fReturnUnknown = true;
    bool fReturnConnected = true;
    bool fIssueInquiry = true;
    int cTimeoutMultiplier = 30;
    // Device selection.
    bool fAddNewDeviceWizard = true;
    bool fSkipServicesPage = false;
    bool fForceAuthentication = false;
    bool fShowAuthenticated = true;
    bool fShowRemembered = true;
    bool fShowUnknown = true;
};

inline constexpr int kMinTimeoutMultiplier = 1;
inline constexpr int kMaxTimeoutMultiplier = 45;

/// Inquiry time in milliseconds: the multiplier in units of 1.28 s.
int InquiryMilliseconds(int timeoutMultiplier);

/// How a known device stands with the local stack.
struct DeviceStanding {
    bool paired = false;
    bool remembered = false;  // kept by the stack (paired, bonded or trusted)
};

/// Whether the selection window offers this device: it matches any of the ticked show flags
/// (an unknown device is one the stack does not remember).
bool ShownForSelection(const DeviceStanding& device, const SearchOptions& options);

}  // namespace btassist
