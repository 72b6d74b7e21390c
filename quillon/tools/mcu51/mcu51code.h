#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mcu51guide.h"

namespace quillon {

/// The maker's lines in the generated header.
struct WizardAuthor {
    std::string name;
    std::string mail;
};

/// C51 source for the model: header with the run frequency and the warnings, main loading
/// every register, and one routine per enabled interrupt in interrupt-number order. The
/// timer reloads are computed again before their routines are written (so an overflow is
/// logged again). Lines end in "\r\n".
std::string MakeWizardCode(Mcu51GuideState& s, const WizardAuthor& author, AdviceLines& log);

/// Loop counts of the delay routine.
struct DelayLoops {
    int i = 0, j = 0, k = 0;
};

/// Machine cycles of the delay routine with these counts.
std::uint64_t DelayCycles(const DelayLoops& loops);

/// Loop counts lasting t microseconds at run frequency F: an exact hit, else the last
/// candidate one cycle off; nothing when there is neither.
std::optional<DelayLoops> FindDelayLoops(std::uint32_t us, std::uint32_t runFrequency);

/// The delay routine for t microseconds at F, or nothing when no loop counts fit.
std::optional<std::string> MakeDelayCode(std::uint32_t us, std::uint32_t runFrequency);

}  // namespace quillon
