#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/SetupInfo.hpp"

namespace vesk {

// One settings edit, applied by running veskctl with `arguments()`. The library never writes
// the control tool's configuration itself.
struct SettingsChange {
  // Add (`on`) or remove a folder searched for repository clones.
  struct Folder {
    std::string path{};
    bool on = false;
    bool operator==(const Folder&) const = default;
  };
  // How many runs may go at once: 1 or 2.
  struct RunsAtOnce {
    std::int64_t count = 0;
    bool operator==(const RunsAtOnce&) const = default;
  };
  // Stop a run after this many minutes: 1 to 1440.
  struct StopAfter {
    std::int64_t minutes = 0;
    bool operator==(const StopAfter&) const = default;
  };
  // Prune what the tool keeps that is older than this many days: 0 or more.
  struct Prune {
    std::int64_t days = 0;
    bool operator==(const Prune&) const = default;
  };
  // Forget a paired app.
  struct Forget {
    std::string domain{};
    bool operator==(const Forget&) const = default;
  };
  // Allow (`on`) or stop allowing an app to run in a repository.
  struct Repo {
    std::string repository{};
    std::string app{};
    bool on = false;
    bool operator==(const Repo&) const = default;
  };
  // How runs open.
  struct Mode {
    std::string mode{};
    bool operator==(const Mode&) const = default;
  };
  // The agents' permission mode.
  struct Permissions {
    std::string mode{};
    bool operator==(const Permissions&) const = default;
  };
  // Add (`on`) or remove a tool allowed beyond the defaults.
  struct Allow {
    std::string tool{};
    bool on = false;
    bool operator==(const Allow&) const = default;
  };
  // Trust codex worktrees or not.
  struct TrustCodex {
    bool on = false;
    bool operator==(const TrustCodex&) const = default;
  };
  // Set a tool's model and, when `takesEffort`, its effort.
  struct Model {
    AgentTool tool = AgentTool::claude;
    SetupInfo::ToolModel choice{};
    bool takesEffort = false;
    bool operator==(const Model&) const = default;
  };

  static SettingsChange folder(std::string path, bool on) { return {Folder{std::move(path), on}}; }
  static SettingsChange runsAtOnce(std::int64_t count) { return {RunsAtOnce{count}}; }
  static SettingsChange stopAfter(std::int64_t minutes) { return {StopAfter{minutes}}; }
  static SettingsChange prune(std::int64_t days) { return {Prune{days}}; }
  static SettingsChange forget(std::string domain) { return {Forget{std::move(domain)}}; }
  static SettingsChange repo(std::string repository, std::string app, bool on) {
    return {Repo{std::move(repository), std::move(app), on}};
  }
  static SettingsChange mode(std::string mode) { return {Mode{std::move(mode)}}; }
  static SettingsChange permissions(std::string mode) { return {Permissions{std::move(mode)}}; }
  static SettingsChange allow(std::string tool, bool on) { return {Allow{std::move(tool), on}}; }
  static SettingsChange trustCodex(bool on) { return {TrustCodex{on}}; }
  static SettingsChange model(AgentTool tool, SetupInfo::ToolModel choice, bool takesEffort) {
    return {Model{tool, std::move(choice), takesEffort}};
  }

  // The words to pass to veskctl after its name, or nothing when the change is refused: a
  // count, minutes or days out of range, or an `allow` tool that is empty once horizontal
  // white space is trimmed from both ends, or that holds a line break. `allow` sends the
  // trimmed tool; `model` sends "default" for an absent or empty model or effort. Other texts
  // are passed unchanged, empty ones included.
  [[nodiscard]] std::optional<std::vector<std::string>> arguments() const;

  std::variant<Folder, RunsAtOnce, StopAfter, Prune, Forget, Repo, Mode, Permissions, Allow,
               TrustCodex, Model>
      kind;
  bool operator==(const SettingsChange&) const = default;
};

}  // namespace vesk
