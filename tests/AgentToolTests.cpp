/*
 * Pins the order, raw strings and display names of AgentTool, and checks that fromRaw accepts a
 * raw string only when it matches exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VeskKit/AgentTool.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

TEST(AgentTool, RawValuesAndDisplayNamesInCaseOrder) {
  std::vector<AgentTool> cases(allCases<AgentTool>().begin(), allCases<AgentTool>().end());
  EXPECT_EQ(cases, (std::vector{AgentTool::claude, AgentTool::codex, AgentTool::cursor}));
  EXPECT_EQ(rawValue(AgentTool::cursor), "cursor");
  EXPECT_EQ(displayName(AgentTool::claude), "Claude Code");
  EXPECT_EQ(displayName(AgentTool::codex), "Codex");
  EXPECT_EQ(displayName(AgentTool::cursor), "Cursor");
}

TEST(AgentTool, FromRawMatchesExactly) {
  EXPECT_EQ(fromRaw<AgentTool>("codex"), AgentTool::codex);
  // Wrong case, a longer name and a space on either side must each give no value: fromRaw may
  // neither trim nor fold case.
  for (std::string_view raw : {"Codex", "cursor-agent", "", " claude", "claude "}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(fromRaw<AgentTool>(raw), std::nullopt);
  }
}

}  // namespace
}  // namespace vesk
