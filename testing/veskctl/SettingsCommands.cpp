/*
 * Carries out the sub-commands that change settings. applySettingsCommand picks a function by the
 * first argument; that function checks the words after it, then edits the Settings object it was
 * given or returns a Verdict that says why not. Saving the edited settings is the caller's job.
 * The exception is prune, which leaves the settings alone and rewrites the run records on disk
 * itself. In each function a[0] is the sub-command's own name, so operands start at a[1] and the
 * size is tested before they are read.
 */
#include "testing/veskctl/SettingsCommands.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

#include "VeskKit/RunRecord.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/internal/RecordJson.hpp"

namespace vesk::standin {
namespace {

using Arguments = std::vector<std::string>;

// The form is the part after the program name. Status 2 marks a badly formed command, while
// failure below gives 1 for a well-formed one that could not be applied.
Verdict usage(std::string_view form) {
  return {.status = 2, .message = "veskctl: usage: veskctl " + std::string(form)};
}

Verdict failure(std::string message) { return {.status = 1, .message = "veskctl: " + message}; }

// from_chars stops at the first character that does not fit, so comparing end with the end of the
// text is what refuses "12x". A leading minus is accepted ("-3" gives -3), which leaves the range
// check to the caller. A number too large for 64 bits sets the error and gives nothing.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Checks the form only. "ABCD-1234" has nine characters with the dash at index 4, so it shrinks to
// eight and passes; "ABC-12345" keeps its dash and fails on length. The ranges are spelled out so
// that the locale has no say.
bool isPairingCode(const std::string& code) {
  auto alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  std::string bare = code;
  if (bare.size() == 9 && bare[4] == '-') bare.erase(4, 1);
  return bare.size() == 8 && std::all_of(bare.begin(), bare.end(), alphanumeric);
}

// The pointer leads into settings.models, so it holds only while that vector is not resized. It is
// null for an unknown tool, which callers must test.
ToolModels* modelsOf(Settings& settings, const std::string& tool) {
  auto found = std::find_if(settings.models.begin(), settings.models.end(),
                            [&](const ToolModels& models) { return models.tool == tool; });
  return found == settings.models.end() ? nullptr : &*found;
}

// Removing a root clears its mark but keeps the folder in the list, so a later add finds the entry
// and does not create a second one. Paths are compared as text: "/a" and "/a/" count as two
// folders. Removing an unknown path succeeds and changes nothing.
Verdict roots(const Arguments& a, Settings& settings) {
  if (a.size() != 3 || (a[1] != "add" && a[1] != "remove")) return usage("roots add|remove <path>");
  auto found = std::find_if(settings.folders.begin(), settings.folders.end(),
                            [&](const Folder& folder) { return folder.path == a[2]; });
  if (a[1] == "add") {
    if (found == settings.folders.end()) {
      settings.folders.push_back({.path = a[2], .chosen = true});
    } else {
      found->chosen = true;
    }
  } else if (found != settings.folders.end()) {
    found->chosen = false;
  }
  return {};
}

// Both forms share one parsed number, and a value out of range falls through to the usage line:
// "runs 3" and "stop-after 1441" are both refused with status 2.
Verdict limits(const Arguments& a, Settings& settings) {
  std::optional<std::int64_t> value = a.size() == 3 ? wholeNumber(a[2]) : std::nullopt;
  if (a.size() == 3 && a[1] == "runs" && value && *value >= 1 && *value <= 2) {
    settings.maxRuns = *value;
    return {};
  }
  if (a.size() == 3 && a[1] == "stop-after" && value && *value >= 1 && *value <= 1440) {
    settings.runTimeoutMinutes = *value;
    return {};
  }
  return usage("limits runs <1-2> | limits stop-after <1-1440>");
}

// Reads the run records, filters them and writes them back, so the caller must hold the data
// directory's lock throughout or records added in between would be lost.
Verdict prune(const Arguments& a, const DataDirectory& data) {
  std::optional<std::int64_t> days =
      a.size() == 3 && a[1] == "--days" ? wholeNumber(a[2]) : std::nullopt;
  // Zero days is allowed and puts the cutoff at the present moment, which drops each run that has
  // finished before it.
  if (!days || *days < 0 || *days > 100'000) return usage("prune --days <days>");
  double now =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The cutoff is in milliseconds since the epoch, the unit finishedAt is compared in. For 7 days
  // it lies 604,800,000 ms before now.
  double cutoff = now - static_cast<double>(*days) * 86'400'000.0;
  std::vector<RunRecord> kept;
  for (RunRecord& record : VeskFiles::runs(data.paths())) {
    // A run without a finish time stays however old it is, and so does one that finished exactly
    // at the cutoff.
    if (record.finishedAt && *record.finishedAt < cutoff) {
      // The result of the removal is not looked at: the record leaves the list whether or not its
      // steps could be deleted.
      std::error_code ignored;
      std::filesystem::remove(data.paths().steps(record.app, record.summons), ignored);
      continue;
    }
    kept.push_back(std::move(record));
  }
  if (!DataDirectory::replace(data.paths().runs(), json::encode(kept))) {
    return failure("couldn't write runs.json");
  }
  return {};
}

// Drops every app of the domain, whichever agent it has, along with the domain's approved
// repositories. An unknown domain is reported before repos is touched.
Verdict forget(const Arguments& a, Settings& settings) {
  if (a.size() != 2) return usage("forget <domain>");
  auto removed =
      std::erase_if(settings.apps, [&](const PairedApp& app) { return app.domain == a[1]; });
  if (removed == 0) return failure("no paired app " + a[1]);
  settings.repos.erase(a[1]);
  return {};
}

Verdict repos(const Arguments& a, Settings& settings) {
  if (a.size() != 5 || (a[1] != "allow" && a[1] != "remove") || a[3] != "--app") {
    return usage("repos allow|remove <repository> --app <domain>");
  }
  // operator[] creates an empty list for a domain it does not know. For "remove" the erase further
  // down takes that entry out again, so no empty list stays behind.
  std::vector<std::string>& approved = settings.repos[a[4]];
  // Erasing first keeps a repeated "allow" from listing a repository twice. The insertion then
  // keeps the list sorted: acme/docs goes between acme/api and acme/web.
  std::erase(approved, a[2]);
  if (a[1] == "allow") {
    approved.insert(std::lower_bound(approved.begin(), approved.end(), a[2]), a[2]);
  } else if (approved.empty()) {
    // This ends the life of the list that approved refers to, so approved must not be used after
    // it.
    settings.repos.erase(a[4]);
  }
  return {};
}

// Sets how runs are started (run), not the permission mode, which has its own sub-command.
Verdict mode(const Arguments& a, Settings& settings) {
  if (a.size() != 2 || (a[1] != "headless" && a[1] != "herdr")) return usage("mode headless|herdr");
  settings.run = a[1];
  return {};
}

// The valid modes come from the loaded settings rather than from a list in this code.
Verdict permissions(const Arguments& a, Settings& settings) {
  bool known =
      a.size() == 2 && std::any_of(settings.permissionModes.begin(), settings.permissionModes.end(),
                                   [&](const PermissionMode& m) { return m.mode == a[1]; });
  if (!known) return usage("permissions <mode>");
  settings.permissionMode = a[1];
  return {};
}

// The count is tested first, so a[1] is read only when it exists. An empty name or one with a line
// break is refused.
Verdict allow(const Arguments& a, Settings& settings) {
  bool remove = a.size() == 3 && a[2] == "--remove";
  if ((a.size() != 2 && !remove) || a[1].empty() || a[1].find('\n') != std::string::npos) {
    return usage("allow <tool> [--remove]");
  }
  // Allowing a tool again moves it to the end instead of listing it twice, and removing one that
  // is not listed still succeeds.
  std::erase(settings.extraAllowedTools, a[1]);
  if (!remove) settings.extraAllowedTools.push_back(a[1]);
  return {};
}

Verdict trust(const Arguments& a, Settings& settings) {
  if (a.size() != 3 || a[1] != "codex" || (a[2] != "on" && a[2] != "off")) {
    return usage("trust codex on|off");
  }
  settings.trustCodexWorktrees = a[2] == "on";
  return {};
}

// The word "default" is stored as no value, for the model and the effort alike. Without --effort
// the stored effort stays as it was.
Verdict model(const Arguments& a, Settings& settings) {
  constexpr std::string_view form =
      "model claude|codex|cursor <model>|default [--effort <effort>|default]";
  bool withEffort = a.size() == 5 && a[3] == "--effort";
  ToolModels* models = a.size() >= 3 ? modelsOf(settings, a[1]) : nullptr;
  if ((a.size() != 3 && !withEffort) || models == nullptr) return usage(form);
  const std::string& chosen = a[2];
  auto choice = std::find_if(models->choices.begin(), models->choices.end(),
                             [&](const ModelChoice& c) { return c.value == chosen; });
  if (chosen != "default" && choice == models->choices.end()) return usage(form);
  std::optional<std::string> effort;
  if (withEffort && a[4] != "default") {
    // A model's own list wins when it has one, even an empty one; otherwise the tool's list
    // counts, as it does for the model "default". With the default settings "gpt-5 --effort
    // minimal" passes and "haiku --effort high" is refused.
    const std::vector<std::string>& offered =
        choice != models->choices.end() && choice->efforts ? *choice->efforts : models->efforts;
    if (std::find(offered.begin(), offered.end(), a[4]) == offered.end()) return usage(form);
    effort = a[4];
  }
  // Catches "--effort default" for a tool without efforts, such as cursor, which the block above
  // lets by because it skips "default".
  if (withEffort && models->efforts.empty()) return usage(form);
  models->model = chosen == "default" ? std::nullopt : std::optional(chosen);
  if (withEffort) models->effort = effort;
  return {};
}

// The code is checked for its form and then dropped: it is neither compared with anything nor
// stored. A domain that starts with a dash is refused, so an option cannot be taken for one.
Verdict pair(const Arguments& a, Settings& settings) {
  constexpr std::string_view form = "pair <domain> <code> [--tool claude|codex|cursor]";
  bool withTool = a.size() == 5 && a[3] == "--tool";
  if ((a.size() != 3 && !withTool) || a[1].empty() || a[1].starts_with('-') ||
      !isPairingCode(a[2])) {
    return usage(form);
  }
  std::string tool = withTool ? a[4] : "claude";
  if (modelsOf(settings, tool) == nullptr) return usage(form);
  // Pairing the same domain and agent again replaces the old entry, which goes back to
  // "connecting" at the end of the list. Other agents of that domain stay.
  std::erase_if(settings.apps,
                [&](const PairedApp& app) { return app.domain == a[1] && app.agent == tool; });
  settings.apps.push_back({.domain = a[1],
                           .agent = tool,
                           .tool = tool,
                           .connection = "connecting",
                           .missing = std::nullopt});
  return {};
}

}  // namespace

// The names must match the chain in applySettingsCommand. main asks here first, so a name found
// only in the chain would not be reached, and one found only here would end in "unknown command".
bool isSettingsCommand(const std::string& name) {
  static const std::set<std::string> names{"roots", "limits", "prune",       "forget",
                                           "repos", "mode",   "permissions", "allow",
                                           "trust", "model",  "pair"};
  return names.contains(name);
}

Verdict applySettingsCommand(const Arguments& a, Settings& settings, const DataDirectory& data) {
  // at throws on an empty list, so the caller has to pass at least the sub-command's name.
  const std::string& name = a.at(0);
  if (name == "roots") return roots(a, settings);
  if (name == "limits") return limits(a, settings);
  if (name == "prune") return prune(a, data);
  if (name == "forget") return forget(a, settings);
  if (name == "repos") return repos(a, settings);
  if (name == "mode") return mode(a, settings);
  if (name == "permissions") return permissions(a, settings);
  if (name == "allow") return allow(a, settings);
  if (name == "trust") return trust(a, settings);
  if (name == "model") return model(a, settings);
  if (name == "pair") return pair(a, settings);
  return {.status = 2, .message = "veskctl: unknown command " + name};
}

}  // namespace vesk::standin
