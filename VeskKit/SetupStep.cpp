/*
 * Turns a wizard step and a setup report into the texts shown for them: a fixed number and title,
 * and a one-line summary drawn from the report. The longer summary overload picks a helper by
 * step, except for login, which it decides in place; the shorter one only supplies the home
 * directory. The helpers leave the report unchanged, build new strings and share one joining
 * routine for lists.
 */
#include "VeskKit/SetupStep.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/Platform.hpp"

namespace vesk {
namespace {

// The separator goes in front of each item but the first, so an empty range gives "" and a single
// item stands alone. `piece` turns an item into text, which lets pairSummary nest one call in
// another.
template <class Range, class Piece>
std::string joined(const Range& items, std::string_view separator, Piece piece) {
  std::string text;
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += separator;
    first = false;
    text += piece(item);
  }
  return text;
}

std::string machineSummary(const SetupInfo& info) {
  auto count = [&](SetupInfo::Level level) {
    return std::count_if(info.machine.begin(), info.machine.end(),
                         [&](const SetupInfo::Check& check) { return check.level == level; });
  };
  // Failures hide warnings: 2 failed checks and 3 warnings give "2 to fix", and warnings are
  // counted only when nothing failed.
  if (auto fails = count(SetupInfo::Level::fail); fails > 0) {
    return std::to_string(fails) + " to fix";
  }
  if (auto warnings = count(SetupInfo::Level::warn); warnings > 0) {
    return std::to_string(warnings) + " to look at";
  }
  return "Has what Vesk needs";
}

std::string foldersSummary(const SetupInfo& info, std::string_view home) {
  std::vector<std::string_view> chosen;
  for (const SetupInfo::Folder& folder : info.folders) {
    if (folder.chosen) chosen.push_back(folder.path);
  }
  if (chosen.empty()) return "No folder yet";
  return joined(chosen, ", ", [&](std::string_view path) { return Format::tilde(path, home); });
}

std::string pairSummary(const SetupInfo& info) {
  if (info.apps.empty()) return "Nothing paired yet";
  // Commas part the agents and semicolons the apps, as in "a, b on x; c on y".
  return joined(info.apps, "; ", [](const SetupInfo::App& app) {
    return joined(app.agents, ", ", [](const std::string& agent) { return agent; }) + " on " +
           app.domain;
  });
}

std::string repositoriesSummary(const SetupInfo& info) {
  if (info.apps.empty()) return "Once an app is paired";
  // Adds up the list sizes over all entries of `repos`: lists of 2 and 3 give 5. The std::size_t
  // start value sets the type of the sum.
  std::size_t approved =
      std::accumulate(info.repos.begin(), info.repos.end(), std::size_t{0},
                      [](std::size_t sum, const auto& entry) { return sum + entry.second.size(); });
  if (info.apps.size() == 1) return std::to_string(approved) + " for " + info.apps[0].domain;
  return std::to_string(approved) + " approved";
}

std::string runsSummary(const SetupInfo& info) {
  // Any value but exactly "herdr", the empty one included, reads as "In the background".
  return std::string(info.run == "herdr" ? "herdr" : "In the background") + " \u00B7 " +
         info.permissionMode;
}

std::string modelsSummary(const SetupInfo& info) {
  if (info.models.empty()) return "Once an app is paired";
  return joined(info.models, " \u00B7 ", [](const SetupInfo::Models& entry) {
    // Both returns must have the same type for the lambda's result to be deduced, hence the
    // std::string built below.
    if (entry.now.model) return *entry.now.model;
    return std::string(displayName(entry.tool)) + "'s default";
  });
}

}  // namespace

int rawValue(SetupStep step) {
  switch (step) {
    case SetupStep::machine:
      return 0;
    case SetupStep::folders:
      return 1;
    case SetupStep::pair:
      return 2;
    case SetupStep::repositories:
      return 3;
    case SetupStep::runs:
      return 4;
    case SetupStep::models:
      return 5;
    case SetupStep::login:
      return 6;
  }
  // Reached only by a value outside the enumerators. With no default label, compilers that warn
  // about unhandled enumerators can point out a newly added step.
  return 0;
}

int id(SetupStep step) { return rawValue(step); }

int number(SetupStep step) { return rawValue(step) + 1; }

std::string_view title(SetupStep step) {
  switch (step) {
    case SetupStep::machine:
      return "Check this Mac";
    case SetupStep::folders:
      return "Where your clones are";
    case SetupStep::pair:
      return "Pair";
    case SetupStep::repositories:
      return "Approve repositories";
    case SetupStep::runs:
      return "How runs open";
    case SetupStep::models:
      return "Models";
    case SetupStep::login:
      return "Start at login";
  }
  return "";
}

template <>
std::span<const SetupStep> allCases<SetupStep>() {
  // Static storage keeps the array alive after the return; a span over an ordinary local array
  // would dangle.
  static constexpr std::array cases{SetupStep::machine,      SetupStep::folders, SetupStep::pair,
                                    SetupStep::repositories, SetupStep::runs,    SetupStep::models,
                                    SetupStep::login};
  return cases;
}

std::string summary(SetupStep step, const SetupInfo& info, std::string_view home) {
  switch (step) {
    case SetupStep::machine:
      return machineSummary(info);
    case SetupStep::folders:
      return foldersSummary(info, home);
    case SetupStep::pair:
      return pairSummary(info);
    case SetupStep::repositories:
      return repositoriesSummary(info);
    case SetupStep::runs:
      return runsSummary(info);
    case SetupStep::models:
      return modelsSummary(info);
    case SetupStep::login:
      return info.listener == SetupInfo::Listener::none ? "Not listening yet" : "Listening";
  }
  return "";
}

std::string summary(SetupStep step, const SetupInfo& info) {
  // The home directory's string lives until the inner call has returned, so the view of it stays
  // valid throughout.
  return summary(step, info, platform::homeDirectory());
}

}  // namespace vesk
