#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/AppState.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/RunState.hpp"

namespace vesk {

// The whole of state.json: the running listener, its paired apps and its runs in progress.
struct ListenerState {
  std::int32_t pid = 0;                    // the listener's process id
  double startedAt = 0;                    // carried, not interpreted
  double updatedAt = 0;                    // carried, not interpreted
  std::map<std::string, AppState> apps{};  // keyed by app key; its first "/" piece is the domain
  std::vector<RunState> runs{};            // in the file's order

  // Fails as a whole on any missing key or wrong type, one bad run included.
  [[nodiscard]] static std::expected<ListenerState, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const ListenerState&) const = default;
};

}  // namespace vesk
