#pragma once

#include <span>
#include <string_view>

#include "VeskKit/Enumeration.hpp"

namespace vesk {

// The coding-agent tools a run can use. JSON carries the raw value.
enum class AgentTool { claude, codex, cursor };

// "claude", "codex", "cursor".
[[nodiscard]] std::string_view rawValue(AgentTool tool);
// "Claude Code", "Codex", "Cursor".
[[nodiscard]] std::string_view displayName(AgentTool tool);

// claude, codex, cursor.
template <>
std::span<const AgentTool> allCases<AgentTool>();

}  // namespace vesk
