/*
 * Gives each agent tool its raw text and its display text, and lists the cases that fromRaw walks
 * to turn a raw text back into a tool.
 */
#include "VeskKit/AgentTool.hpp"

#include <array>

namespace vesk {

std::string_view rawValue(AgentTool tool) {
  switch (tool) {
    case AgentTool::claude:
      return "claude";
    case AgentTool::codex:
      return "codex";
    case AgentTool::cursor:
      return "cursor";
  }
  return "claude";
}

std::string_view displayName(AgentTool tool) {
  switch (tool) {
    case AgentTool::claude:
      return "Claude Code";
    case AgentTool::codex:
      return "Codex";
    case AgentTool::cursor:
      return "Cursor";
  }
  return "Claude Code";
}

template <>
std::span<const AgentTool> allCases<AgentTool>() {
  // Static storage keeps the array alive after the return; the span only points into it.
  static constexpr std::array cases{AgentTool::claude, AgentTool::codex, AgentTool::cursor};
  return cases;
}

}  // namespace vesk
