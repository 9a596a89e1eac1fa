#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/Waiting.hpp"

namespace vesk {

// A run in progress, as listed in state.json.
struct RunState {
  std::string app{};                     // the app the run was summoned from
  std::string ref{};                     // what it was summoned on, in the app's terms
  std::string sessionId{};               // the agent tool's session
  std::string cwd{};                     // the folder the run works in
  double startedAt = 0;                  // ms since 1970-01-01 UTC
  std::optional<std::string> tool{};     // raw tool name, not validated
  std::optional<std::string> name{};     // display title
  std::optional<std::string> summons{};  // with startedAt, the run's identity
  std::optional<Waiting> waiting{};      // present exactly while the run waits on the user
  std::optional<std::string> url{};
  std::optional<bool> herdr{};

  // summons (else ref), "·", startedAt as in timestamps of ids ("s1·1000.0"). A run and
  // its record share the id when both carry the same summons and startedAt.
  [[nodiscard]] std::string id() const;
  // "codex" → codex, "cursor" → cursor; anything else, or no tool, → claude.
  [[nodiscard]] AgentTool agentTool() const;

  [[nodiscard]] static std::expected<RunState, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const RunState&) const = default;
};

}  // namespace vesk
