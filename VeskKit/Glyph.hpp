#pragma once

#include <cstdint>
#include <variant>

namespace vesk {

// The menu-bar glyph. Two glyphs are equal when they are the same case with the same count.
struct Glyph {
  // The listener is up, nothing waits on the user, not paused, at least one run in flight.
  struct Running {
    std::int64_t count = 0;  // runs in flight
    bool operator==(const Running&) const = default;
  };
  // The listener is up and at least one run waits on the user.
  struct NeedsYou {
    std::int64_t count = 0;  // runs in flight, the waiting ones included
    bool operator==(const NeedsYou&) const = default;
  };
  // The listener is up and idle, and no app has a problem.
  struct Listening {
    bool operator==(const Listening&) const = default;
  };
  // The listener is up and paused, and nothing waits on the user.
  struct Paused {
    bool operator==(const Paused&) const = default;
  };
  // The listener is not up, or it is up and idle while some app has a problem.
  struct CantReach {
    bool operator==(const CantReach&) const = default;
  };

  static Glyph running(std::int64_t count) { return {Running{count}}; }
  static Glyph needsYou(std::int64_t count) { return {NeedsYou{count}}; }
  static Glyph listening() { return {Listening{}}; }
  static Glyph paused() { return {Paused{}}; }
  static Glyph cantReach() { return {CantReach{}}; }

  std::variant<Running, NeedsYou, Listening, Paused, CantReach> kind{CantReach{}};

  bool operator==(const Glyph&) const = default;
};

}  // namespace vesk
