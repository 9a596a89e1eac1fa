#pragma once

// `veskctl listen`: keeps the data directory as a listener would while playing a scenario.

#include <optional>

#include "testing/veskctl/DataDirectory.hpp"
#include "testing/veskctl/Scenario.hpp"

namespace vesk::standin {

struct ListenOptions {
  Scenario scenario{};
  double speed = 1;               // scenario seconds per real second
  std::optional<double> until{};  // stop after the events up to this scenario time
  bool exitWhenDone = false;      // end after the last event instead of listening on
  bool loop = false;              // after the last event, play the scenario again from its start
};

// Plays the scenario into `data` (again and again with `loop`, until stopped) and returns the
// exit status: 0 when done or stopped by SIGTERM or SIGINT, 1 when the data directory cannot
// be written. Requires: SIGTERM and SIGINT blocked in the calling thread until it is called
// (it takes them over, and one that came meanwhile stops it).
[[nodiscard]] int listen(const DataDirectory& data, const ListenOptions& options);

}  // namespace vesk::standin
