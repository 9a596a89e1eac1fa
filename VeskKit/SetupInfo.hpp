#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/Enumeration.hpp"

namespace vesk {

// The setup report that veskctl prints: everything the setup wizard needs to know about this
// Mac. Its nested Level, Check and ToolModel are shared by the status and doctor reports.
// Every record encodes to JSON with its field names as keys; absent optionals are left out.
struct SetupInfo {
  // The outcome of one tested condition. JSON carries the raw value.
  enum class Level { ok, warn, fail, info };

  // One tested condition; identified by `what`.
  struct Check {
    Level level = Level::ok;
    std::string what{};                   // what was tested
    std::optional<std::string> detail{};  // more about the outcome
    std::optional<std::string> fix{};     // what the user can do about it

    [[nodiscard]] const std::string& id() const { return what; }
    [[nodiscard]] std::string encode() const;
    bool operator==(const Check&) const = default;
  };

  // The model choice of one agent tool; an absent value means the tool's own default.
  struct ToolModel {
    std::optional<std::string> model{};
    std::optional<std::string> effort{};

    [[nodiscard]] std::string encode() const;
    bool operator==(const ToolModel&) const = default;
  };

  // A candidate folder that holds clones; `chosen` when it is one of the roots in use.
  struct Folder {
    std::string path{};
    bool chosen = false;

    [[nodiscard]] std::string encode() const;
    bool operator==(const Folder&) const = default;
  };

  // A paired app. `domain` identifies it and keys `repos` and the draft's approvals.
  struct App {
    std::string domain{};
    std::vector<std::string> agents{};

    [[nodiscard]] std::string encode() const;
    bool operator==(const App&) const = default;
  };

  // A repository clone found on the Mac; carried, not interpreted.
  struct Clone {
    std::string repo{};
    std::string path{};
    std::vector<std::string> askedBy{};

    [[nodiscard]] std::string encode() const;
    bool operator==(const Clone&) const = default;
  };

  // A permission mode on offer.
  struct Mode {
    std::string mode{};   // the value veskctl accepts
    std::string means{};  // what it means, for display

    [[nodiscard]] std::string encode() const;
    bool operator==(const Mode&) const = default;
  };

  // One model on offer. When `efforts` is present it replaces the tool's effort levels.
  struct Listed {
    std::string value{};  // the value veskctl accepts
    std::string label{};  // for display
    std::optional<std::vector<std::string>> efforts{};

    [[nodiscard]] std::string encode() const;
    bool operator==(const Listed&) const = default;
  };

  // One agent tool's current model choice and what it offers.
  struct Models {
    AgentTool tool = AgentTool::claude;
    ToolModel now{};
    std::vector<Listed> choices{};
    std::vector<std::string> efforts{};  // empty when the tool takes no effort setting

    [[nodiscard]] std::string encode() const;
    bool operator==(const Models&) const = default;
  };

  // What keeps the listener running. JSON carries the raw value.
  enum class Listener { vesk, app, none };

  std::vector<Check> machine{};
  bool blocked = false;  // carried, not interpreted
  std::vector<Folder> folders{};
  std::vector<App> apps{};
  std::vector<Clone> clones{};
  std::map<std::string, std::vector<std::string>> repos{};  // approved repositories by domain
  std::int64_t manyRepos = 0;  // approvals of more repositories than this are large
  bool herdr = false;          // carried, not interpreted
  std::string run{};           // how runs open: "headless", "herdr", …
  std::string permissionMode{};
  std::vector<Mode> permissionModes{};
  std::vector<Models> models{};
  Listener listener = Listener::none;

  // The report as printed: one JSON object. Fails as a whole, naming the path at fault, on
  // text that is not JSON, a missing or null required key, a wrong type, a bad element of any
  // list or an unknown level, tool or listener. Unknown keys are ignored.
  [[nodiscard]] static std::expected<SetupInfo, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const SetupInfo&) const = default;
};

// "ok", "warn", "fail", "info".
[[nodiscard]] std::string_view rawValue(SetupInfo::Level level);
template <>
std::span<const SetupInfo::Level> allCases<SetupInfo::Level>();

// "vesk", "app", "none".
[[nodiscard]] std::string_view rawValue(SetupInfo::Listener listener);
template <>
std::span<const SetupInfo::Listener> allCases<SetupInfo::Listener>();

}  // namespace vesk
