#pragma once

// Helpers for tests of instants, zones and locales.

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeskKit/Instant.hpp"

namespace vesk::testing {

// The instant of a date and time of day in UTC.
inline Instant utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                   double second = 0) {
  std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                             std::chrono::day{day}};
  double midnight = std::chrono::duration<double>(date.time_since_epoch()).count();
  return Instant{std::chrono::duration<double>{midnight + hour * 3600 + minute * 60 + second}};
}

// Seconds since 1970 (what a failed comparison of instants should print).
inline double seconds(Instant instant) { return instant.time_since_epoch().count(); }

// Sets environment variables (nullptr unsets one) and restores the earlier values when it
// goes out of scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> changes) {
    for (const auto& [name, value] : changes) {
      const char* before = std::getenv(name);
      saved_.emplace_back(name,
                          before == nullptr ? std::nullopt : std::optional<std::string>(before));
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      set(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void set(const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vesk::testing
