#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/SetupInfo.hpp"

namespace vesk {

// The status report that veskctl prints: the listener, the paired apps and the settings.
// Every record encodes to JSON with its field names as keys; absent optionals are left out.
struct StatusInfo {
  // The listener process.
  struct Listener {
    bool running = false;

    [[nodiscard]] std::string encode() const;
    bool operator==(const Listener&) const = default;
  };

  // One paired app; identified by `key`.
  struct App {
    // The app's agent.
    struct Agent {
      std::string name{};

      [[nodiscard]] std::string encode() const;
      bool operator==(const Agent&) const = default;
    };

    std::string key{};
    std::string domain{};
    Agent agent{};
    std::optional<AgentTool> tool{};  // the agent tool that runs for this app
    // The listener's word: "listening", "connecting", "refused", "tool-missing" or another.
    std::string connection{};
    // With "tool-missing": the tool that is not installed, or "no tool".
    std::optional<std::string> missing{};

    [[nodiscard]] const std::string& id() const { return key; }
    // The connection sentence: "listening", "connecting", "refused this Mac: pair it again",
    // "no tool here runs it", "<tool> isn't installed" ("its tool" when `missing` is absent),
    // or for any other word (compared exactly) "not connected: Vesk isn't listening".
    [[nodiscard]] std::string summary() const;
    [[nodiscard]] std::string encode() const;
    bool operator==(const App&) const = default;
  };

  // The control tool's current settings.
  struct Settings {
    std::string run{};  // how runs open
    std::string permissionMode{};
    std::optional<std::map<std::string, SetupInfo::ToolModel>> models{};  // by tool name
    std::vector<std::string> extraAllowedTools{};
    std::vector<std::string> roots{};  // folders searched for repository clones
    std::int64_t maxRuns = 0;          // runs that may go at once
    std::int64_t runTimeoutMinutes = 0;
    bool trustCodexWorktrees = false;

    [[nodiscard]] std::string encode() const;
    bool operator==(const Settings&) const = default;
  };

  Listener listener{};
  bool paused = false;
  std::vector<App> apps{};                                  // in report order
  std::map<std::string, std::vector<std::string>> repos{};  // repositories each app may run in
  Settings settings{};

  // The report as printed. Fails as a whole, naming the path at fault, on text that is not
  // JSON, a missing or null required key, a wrong type or a tool other than the three known.
  [[nodiscard]] static std::expected<StatusInfo, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const StatusInfo&) const = default;
};

}  // namespace vesk
