#pragma once

#include <string>
#include <vector>

#include "monitorrow.h"

namespace monitor {

/// Blanks after the "ASC:" legend line: the serial monitor page pads to 44, a pseudo monitor to 43.
constexpr int kSerialMonitorAscBlanks = 44;
constexpr int kPseudoMonitorAscBlanks = 43;

/// The text of a monitor list's record file: title, legend, column heads and one block per row,
/// the data folded into indented lines of 24 characters.
std::u16string RecordFileText(const std::vector<MonitorRow>& rows, int ascLegendBlanks);

/// A row's data as the record file folds it: the first 3 characters, then the rest in lines of
/// 23, 24, 24 … characters, indented by 46 and then 45 blanks.
std::u16string FoldedDataText(std::u16string_view data);

}  // namespace monitor
