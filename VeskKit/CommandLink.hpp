#pragma once

// The terminal commands `veskctl` and `vesk`: symbolic links in /usr/local/bin to one target
// program. This judges links the caller has read and builds the command that makes them; it
// touches no file and runs nothing.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vesk::CommandLink {

inline constexpr std::string_view directory = "/usr/local/bin";
// The link names, in this order.
inline constexpr std::array<std::string_view, 2> names{"veskctl", "vesk"};

// Whether the links are in place.
struct State {
  // Both links point at the target.
  struct Installed {
    bool operator==(const Installed&) const = default;
  };
  // Neither link exists.
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  // Anything else. `destination`: the first link destination (in the order of `names`) that
  // is not the target, or "" when one link points at the target and the other is absent.
  struct Other {
    std::string destination{};
    bool operator==(const Other&) const = default;
  };

  static State installed() { return {Installed{}}; }
  static State missing() { return {Missing{}}; }
  static State other(std::string destination) { return {Other{std::move(destination)}}; }

  std::variant<Installed, Missing, Other> kind{Missing{}};
  bool operator==(const State&) const = default;
};

// Judges `links` (link name → where that link points; a name is absent when there is no such
// link) against `target`, comparing paths as exact texts.
[[nodiscard]] State state(const std::map<std::string, std::string>& links, std::string_view target);

// The shell command that creates the directory and points both links at `target`, each path
// single-quoted: mkdir -p '/usr/local/bin' && ln -sf 'T' '/usr/local/bin/veskctl' && ln -sf
// 'T' '/usr/local/bin/vesk'. It also repairs links that point elsewhere.
[[nodiscard]] std::string installCommand(std::string_view target);

}  // namespace vesk::CommandLink
