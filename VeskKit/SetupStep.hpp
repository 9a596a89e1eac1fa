#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/SetupInfo.hpp"

namespace vesk {

// The setup wizard's steps, first to last. The raw value is the step's place from 0.
enum class SetupStep { machine, folders, pair, repositories, runs, models, login };

// 0 for machine up to 6 for login.
[[nodiscard]] int rawValue(SetupStep step);
// The step's identity: its raw value.
[[nodiscard]] int id(SetupStep step);
// The number shown for the step: its raw value plus one (1 to 7).
[[nodiscard]] int number(SetupStep step);
// "Check this Mac", "Where your clones are", "Pair", "Approve repositories", "How runs open",
// "Models", "Start at login".
[[nodiscard]] std::string_view title(SetupStep step);

// The seven steps in order.
template <>
std::span<const SetupStep> allCases<SetupStep>();

// The step's one-line summary of the setup report ("2 to fix", "~/src, /opt/code",
// "Nothing paired yet", "In the background · acceptEdits", …). Chosen folders at or under
// `home` (the home directory, without a trailing "/") are shown from "~". Never fails.
[[nodiscard]] std::string summary(SetupStep step, const SetupInfo& info, std::string_view home);
// The same with the current user's home directory.
[[nodiscard]] std::string summary(SetupStep step, const SetupInfo& info);

}  // namespace vesk
