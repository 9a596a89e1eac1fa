/*
 * Fills a draft of the wizard's choices from a setup report, and later compares the two to find
 * the veskctl commands that remain to be run. Both directions read the report through the same
 * helpers, which skip repeated apps and tools, so a fresh draft compares equal to its report. The
 * comparison works on sets and pointers that view strings of the draft and the report, so both
 * must stay alive and unchanged until a call returns. Each difference becomes a SettingsChange,
 * whose words are collected in the order to run them.
 */
#include "VeskKit/SetupDraft.hpp"

#include <algorithm>
#include <string_view>

#include "VeskKit/SettingsChange.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk {
namespace {

using Commands = std::vector<std::vector<std::string>>;
// A set of texts under canonical equivalence, sorted ascending; it views texts it does not own.
using TextSet = std::set<std::string_view, text::Less>;

template <class Range>
bool holds(const Range& texts, std::string_view wanted) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](std::string_view text) { return text::equal(text, wanted); });
}

// The value under `key`, keys compared under canonical equivalence; null when there is none.
template <class Value>
const Value* find(const std::map<std::string, Value>& map, std::string_view key) {
  // The same bytes win over a key that is merely equivalent; the scan below is needed because the
  // map orders its keys by bytes and cannot find another spelling itself.
  if (auto exact = map.find(std::string(key)); exact != map.end()) return &exact->second;
  for (const auto& [candidate, value] : map) {
    if (text::equal(candidate, key)) return &value;
  }
  return nullptr;
}

// Null gives an empty set, so a domain with no entry counts the same as one with no repositories.
// Equivalent spellings collapse into the first one inserted.
template <class Range>
TextSet textSet(const Range* texts) {
  TextSet set;
  if (texts != nullptr) set.insert(texts->begin(), texts->end());
  return set;
}

// Comparing in step is enough because both sets are sorted by the same order and hold no
// equivalent texts twice; the four-iterator std::equal also gives false when the sizes differ.
bool sameTexts(const TextSet& a, const TextSet& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](std::string_view x, std::string_view y) { return text::equal(x, y); });
}

// An absent text matches just another absent one: nothing and "" count as different.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return text::equal(*a, *b);
}

// The apps of the report, first occurrence of each domain only.
std::vector<const SetupInfo::App*> distinctApps(const SetupInfo& info) {
  std::vector<const SetupInfo::App*> apps;
  TextSet seen;
  for (const SetupInfo::App& app : info.apps) {
    if (seen.insert(app.domain).second) apps.push_back(&app);
  }
  return apps;
}

// The models entries of the report, first occurrence of each tool only.
std::vector<const SetupInfo::Models*> distinctModels(const SetupInfo& info) {
  std::vector<const SetupInfo::Models*> entries;
  std::set<AgentTool> seen;
  for (const SetupInfo::Models& entry : info.models) {
    if (seen.insert(entry.tool).second) entries.push_back(&entry);
  }
  return entries;
}

std::vector<std::string_view> chosenFolders(const SetupInfo& info) {
  std::vector<std::string_view> chosen;
  for (const SetupInfo::Folder& folder : info.folders) {
    if (folder.chosen) chosen.push_back(folder.path);
  }
  return chosen;
}

// A refused change adds nothing and is not reported. The folder, repo, mode, permissions and model
// changes made below have no refusal in arguments().
void add(Commands& commands, const SettingsChange& change) {
  if (std::optional<std::vector<std::string>> words = change.arguments()) {
    commands.push_back(std::move(*words));
  }
}

}  // namespace

SetupDraft SetupDraft::fromReport(const SetupInfo& info) {
  SetupDraft draft;
  for (std::string_view path : chosenFolders(info)) draft.folders.emplace_back(path);
  for (const SetupInfo::App* app : distinctApps(info)) {
    std::set<std::string> repositories;
    if (const auto* listed = find(info.repos, app->domain)) {
      repositories.insert(listed->begin(), listed->end());
    }
    // An app without listed repositories still gets an entry, with an empty set. Repositories
    // under a domain that is not among the apps are not taken over.
    draft.approved.try_emplace(app->domain, std::move(repositories));
  }
  draft.run = info.run;
  draft.permissionMode = info.permissionMode;
  for (const SetupInfo::Models* entry : distinctModels(info)) {
    draft.models.try_emplace(entry->tool, entry->now);
  }
  return draft;
}

std::vector<std::string> SetupDraft::shownFolders(const SetupInfo& info) const {
  std::vector<std::string> shown;
  for (const SetupInfo::Folder& folder : info.folders) shown.push_back(folder.path);
  for (const std::string& path : added) {
    bool listed = std::any_of(info.folders.begin(), info.folders.end(),
                              [&](const auto& folder) { return text::equal(folder.path, path); });
    if (!listed) shown.push_back(path);
  }
  return shown;
}

std::vector<std::string> SetupDraft::effortChoices(const SetupInfo::Models& entry,
                                                   const std::optional<std::string>& model) {
  if (model) {
    auto choice = std::find_if(entry.choices.begin(), entry.choices.end(), [&](const auto& listed) {
      return text::equal(listed.value, *model);
    });
    // Without a model, with one that is not listed, or with a listed one that has no levels of its
    // own, control falls through to the tool's list.
    if (choice != entry.choices.end() && choice->efforts) return *choice->efforts;
  }
  return entry.efforts;
}

std::vector<std::string> SetupDraft::largeApprovals(const SetupInfo& info) const {
  std::vector<std::string> large;
  for (const SetupInfo::App* app : distinctApps(info)) {
    TextSet wanted = textSet(find(approved, app->domain));
    TextSet current = textSet(find(info.repos, app->domain));
    // The cast keeps the comparison signed, as manyRepos is. With manyRepos 5, a changed approval
    // of 6 repositories is large and one of 5 is not; cutting 8 down to 6 counts too, since any
    // difference from the report will do.
    if (static_cast<std::int64_t>(wanted.size()) > info.manyRepos && !sameTexts(wanted, current)) {
      large.push_back(app->domain);
    }
  }
  return large;
}

std::vector<std::vector<std::string>> SetupDraft::commands(SetupStep step,
                                                           const SetupInfo& info) const {
  Commands commands;
  switch (step) {
    case SetupStep::folders: {
      std::vector<std::string_view> current = chosenFolders(info);
      // Additions go before removals, so replacing the single root A by B gives "roots add B" and
      // then "roots remove A", and the list never passes through a state without a root.
      for (const std::string& path : folders) {
        if (!holds(current, path)) add(commands, SettingsChange::folder(path, true));
      }
      for (std::string_view path : current) {
        if (!holds(folders, path)) add(commands, SettingsChange::folder(std::string(path), false));
      }
      break;
    }
    case SetupStep::repositories:
      for (const SetupInfo::App* app : distinctApps(info)) {
        // The report decides which apps are visited: drafted approvals for other domains give no
        // commands, while an app that the draft lacks has an empty `wanted` and loses every
        // repository it has now.
        TextSet wanted = textSet(find(approved, app->domain));
        TextSet current = textSet(find(info.repos, app->domain));
        for (std::string_view repository : wanted) {
          if (!current.contains(repository)) {
            add(commands, SettingsChange::repo(std::string(repository), app->domain, true));
          }
        }
        for (std::string_view repository : current) {
          if (!wanted.contains(repository)) {
            add(commands, SettingsChange::repo(std::string(repository), app->domain, false));
          }
        }
      }
      break;
    case SetupStep::runs:
      if (!text::equal(run, info.run)) add(commands, SettingsChange::mode(run));
      if (!text::equal(permissionMode, info.permissionMode)) {
        add(commands, SettingsChange::permissions(permissionMode));
      }
      break;
    case SetupStep::models:
      for (const SetupInfo::Models* entry : distinctModels(info)) {
        auto drafted = models.find(entry->tool);
        // A tool missing from the draft is taken as the tool's own default, so if the report shows
        // a set model, the command puts it back to "default".
        SetupInfo::ToolModel picked =
            drafted != models.end() ? drafted->second : SetupInfo::ToolModel{};
        if (sameText(picked.model, entry->now.model) &&
            sameText(picked.effort, entry->now.effort)) {
          continue;
        }
        // Whether effort is sent depends on the tool's own list of levels, not on the list of the
        // picked model.
        add(commands, SettingsChange::model(entry->tool, picked, !entry->efforts.empty()));
      }
      break;
    case SetupStep::machine:
    case SetupStep::pair:
    case SetupStep::login:
      break;
  }
  return commands;
}

}  // namespace vesk
