/*
 * Compares the argument words of a settings change with literal expected words, without running
 * any tool. Rows of a change and its expected words go through one helper, where no value stands
 * for a change that must be refused instead of sent. The tests cover the spelling of the words,
 * the limits of the counts, the trimming of tool names and the default words for models. The last
 * test covers equality, which the other test files rely on when they compare whole values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeskKit/SettingsChange.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

using Words = std::vector<std::string>;

// An absent `arguments` means the change must be refused, which is not the same as an empty list
// of words.
struct Case {
  SettingsChange change;
  std::optional<Words> arguments;
};

// The rows carry no names, so the trace gives the zero-based row number. A mismatch doesn't end
// the loop, and the later rows are still checked.
void expectArguments(std::initializer_list<Case> cases) {
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << row++);
    EXPECT_EQ(c.change.arguments(), c.arguments);
  }
}

TEST(SettingsChangeArguments, SpellsEachCase) {
  expectArguments({
      {SettingsChange::folder("/Users/me/src", true), Words{"roots", "add", "/Users/me/src"}},
      {SettingsChange::folder("", false), Words{"roots", "remove", ""}},
      {SettingsChange::forget("github.com"), Words{"forget", "github.com"}},
      {SettingsChange::repo("acme/web", "github.com", true),
       Words{"repos", "allow", "acme/web", "--app", "github.com"}},
      {SettingsChange::repo("acme/web", "github.com", false),
       Words{"repos", "remove", "acme/web", "--app", "github.com"}},
      {SettingsChange::mode("herdr"), Words{"mode", "herdr"}},
      {SettingsChange::permissions("plan"), Words{"permissions", "plan"}},
      {SettingsChange::trustCodex(true), Words{"trust", "codex", "on"}},
      {SettingsChange::trustCodex(false), Words{"trust", "codex", "off"}},
  });
}

// The rows sit on both sides of each limit: 1 and 2 runs pass while 0 and 3 don't, and 1440
// minutes, a full day, is the last that passes. Pruning has a lower limit of 0. Its 9,000,000,000
// doesn't fit in 32 bits, where it would wrap to 410,065,408, so the row fails if the count is
// narrowed on its way to text.
TEST(SettingsChangeArguments, RefusesCountsOutOfRange) {
  expectArguments({
      {SettingsChange::runsAtOnce(0), std::nullopt},
      {SettingsChange::runsAtOnce(1), Words{"limits", "runs", "1"}},
      {SettingsChange::runsAtOnce(2), Words{"limits", "runs", "2"}},
      {SettingsChange::runsAtOnce(3), std::nullopt},
      {SettingsChange::stopAfter(0), std::nullopt},
      {SettingsChange::stopAfter(1), Words{"limits", "stop-after", "1"}},
      {SettingsChange::stopAfter(1440), Words{"limits", "stop-after", "1440"}},
      {SettingsChange::stopAfter(1441), std::nullopt},
      {SettingsChange::prune(-1), std::nullopt},
      {SettingsChange::prune(0), Words{"prune", "--days", "0"}},
      {SettingsChange::prune(9'000'000'000), Words{"prune", "--days", "9000000000"}},
  });
}

// Only the ends are trimmed: the space inside "Web Fetch" stays. A name with nothing left after
// trimming is refused, for adding and for removing alike.
TEST(SettingsChangeArguments, AllowTrimsHorizontalSpaceAndRefusesLineBreaks) {
  expectArguments({
      {SettingsChange::allow("  Bash(make:*)\t", true), Words{"allow", "Bash(make:*)"}},
      {SettingsChange::allow("Bash", false), Words{"allow", "Bash", "--remove"}},
      // No-break, ideographic and narrow no-break spaces are horizontal space too.
      {SettingsChange::allow("\u00A0\u3000Web Fetch\u202F", true), Words{"allow", "Web Fetch"}},
      {SettingsChange::allow("   ", true), std::nullopt},
      {SettingsChange::allow("", false), std::nullopt},
      {SettingsChange::allow("\t\u2003", true), std::nullopt},
      // Line breaks are not trimmed, so they refuse the change wherever they are.
      {SettingsChange::allow("Bash\n", true), std::nullopt},
      {SettingsChange::allow("\r\nBash", true), std::nullopt},
      {SettingsChange::allow("a\u000Bb", true), std::nullopt},
      {SettingsChange::allow("a\u000Cb", true), std::nullopt},
      {SettingsChange::allow("a\u0085b", true), std::nullopt},
      {SettingsChange::allow("a\u2028b", true), std::nullopt},
      {SettingsChange::allow("a\u2029b", true), std::nullopt},
      // Ill-formed bytes are kept as they are.
      {SettingsChange::allow(" \xFF ", true), Words{"allow", "\xFF"}},
  });
}

// The last argument of `model` decides whether the effort is sent. With false, a chosen "high" is
// left out and cursor gets just its model; with true, an effort that is absent or empty is spelled
// "default". An empty model is spelled the same way as an absent one.
TEST(SettingsChangeArguments, ModelSendsDefaultForWhatIsNotChosen) {
  using Choice = SetupInfo::ToolModel;
  expectArguments({
      {SettingsChange::model(AgentTool::codex, Choice{}, true),
       Words{"model", "codex", "default", "--effort", "default"}},
      {SettingsChange::model(AgentTool::codex, Choice{}, false),
       Words{"model", "codex", "default"}},
      {SettingsChange::model(AgentTool::claude, Choice{.model = "", .effort = ""}, true),
       Words{"model", "claude", "default", "--effort", "default"}},
      {SettingsChange::model(AgentTool::cursor, Choice{.model = "gpt-5", .effort = "high"}, false),
       Words{"model", "cursor", "gpt-5"}},
      {SettingsChange::model(AgentTool::codex, Choice{.model = "gpt-5", .effort = "high"}, true),
       Words{"model", "codex", "gpt-5", "--effort", "high"}},
  });
}

// `mode` and `permissions` hold the same text here, so equality must look at the kind of change as
// well as at its values.
TEST(SettingsChange, EqualWhenCaseAndValuesAreEqual) {
  EXPECT_EQ(SettingsChange::folder("/a", true), SettingsChange::folder("/a", true));
  EXPECT_NE(SettingsChange::folder("/a", true), SettingsChange::folder("/a", false));
  EXPECT_NE(SettingsChange::mode("plan"), SettingsChange::permissions("plan"));
}

}  // namespace
}  // namespace vesk
