#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/DecodeError.hpp"

namespace vesk {

// One paired app as the listener reports it in state.json.
struct AppState {
  std::string agent{};
  bool connected = false;
  bool unpaired = false;
  std::optional<std::string> missing{};  // the tool that is not installed, or "no tool"

  [[nodiscard]] static std::expected<AppState, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const AppState&) const = default;
};

}  // namespace vesk
