#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/SetupStep.hpp"

namespace vesk {

// The setup wizard's choices that are not applied yet. It holds no report: each operation that
// compares is given one, and texts compare under Unicode canonical equivalence.
//
// A report should name each domain once in `apps` and each tool once in `models`. Where one
// repeats, every operation here reads only its first occurrence, so a draft made from any
// report still yields no commands against it.
struct SetupDraft {
  std::vector<std::string> folders{};  // the folders that should be roots, in the user's order
  std::vector<std::string> added{};    // folders the user added; only shownFolders reads them
  std::string pairLine{};              // the pairing line as pasted; nothing here reads it
  std::map<std::string, std::set<std::string>> approved{};  // domain → repositories
  std::string run = "headless";                             // how runs should open
  std::string permissionMode = "acceptEdits";
  std::map<AgentTool, SetupInfo::ToolModel> models{};

  // The draft that matches `info`: its chosen folders, each app's approved repositories, its
  // run and permission modes and each tool's current model choice.
  [[nodiscard]] static SetupDraft fromReport(const SetupInfo& info);

  // Every folder of the report, chosen or not, in report order, then each of `added` that the
  // report does not list (repeats within `added` kept).
  [[nodiscard]] std::vector<std::string> shownFolders(const SetupInfo& info) const;

  // The effort levels to offer for `model` of `entry`'s tool: the matching choice's own
  // list when it has one (even empty), else the tool's.
  [[nodiscard]] static std::vector<std::string> effortChoices(
      const SetupInfo::Models& entry, const std::optional<std::string>& model);

  // The domains, in report order, whose drafted approval differs from the report's and holds
  // more than `info.manyRepos` repositories.
  [[nodiscard]] std::vector<std::string> largeApprovals(const SetupInfo& info) const;

  // The veskctl argument lists that bring `info` in line with the draft for `step`, in the
  // order to run them; none when they agree. Pairing, the machine and login steps give none.
  [[nodiscard]] std::vector<std::vector<std::string>> commands(SetupStep step,
                                                               const SetupInfo& info) const;

  bool operator==(const SetupDraft&) const = default;
};

}  // namespace vesk
