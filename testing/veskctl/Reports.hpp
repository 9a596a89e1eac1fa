#pragma once

// The three reports the stand-in prints, each one JSON document: status, doctor and setup.

#include <string>

#include "testing/veskctl/DataDirectory.hpp"
#include "testing/veskctl/Settings.hpp"

namespace vesk::standin {

// Whether the listener that last wrote state.json is alive, and whether runs are paused.
struct ListenerFacts {
  bool running = false;
  bool paused = false;
  int pid = 0;

  [[nodiscard]] static ListenerFacts of(const DataDirectory& data);
};

[[nodiscard]] std::string statusReport(const Settings& settings, const ListenerFacts& facts);
[[nodiscard]] std::string doctorReport(const Settings& settings, const ListenerFacts& facts);
[[nodiscard]] std::string setupReport(const Settings& settings);

}  // namespace vesk::standin
