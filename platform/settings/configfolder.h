#pragma once

#include <string>

namespace platform {

/// The folder a program keeps its settings in: $XDG_CONFIG_HOME/<program>, or ~/.config/<program>
/// when the variable is unset, empty or not an absolute path. Empty when no home is known.
std::string ConfigFolder(const std::string& program);

}  // namespace platform
