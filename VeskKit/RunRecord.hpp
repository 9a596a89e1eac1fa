#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/Outcome.hpp"

namespace vesk {

// A recorded run: one element of runs.json. Without an outcome it has no recorded end.
struct RunRecord {
  std::string name{};
  std::string summons{};
  std::string app{};
  std::string ref{};
  std::string tool{};  // raw tool name, not validated
  std::string sessionId{};
  std::string cwd{};
  double startedAt = 0;                // ms since 1970-01-01 UTC
  std::optional<double> finishedAt{};  // ms since 1970-01-01 UTC
  std::optional<Outcome> outcome{};
  std::optional<std::string> url{};
  std::optional<bool> herdr{};

  // summons, "·", startedAt as in timestamps of ids ("s1·1000.0").
  [[nodiscard]] std::string id() const;
  // "codex" → codex, "cursor" → cursor; anything else → claude.
  [[nodiscard]] AgentTool agentTool() const;

  [[nodiscard]] static std::expected<RunRecord, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const RunRecord&) const = default;
};

}  // namespace vesk
