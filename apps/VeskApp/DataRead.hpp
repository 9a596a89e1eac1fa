#pragma once

#include <optional>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/VeskPaths.hpp"

namespace vesk::app {

// One read of the data directory: what every screen of the menu is built from.
struct DataRead {
  bool directory = false;                // the data directory exists
  std::optional<ListenerState> state{};  // nothing when state.json is missing or torn
  bool alive = false;                    // a state was read and its listener is running
  std::vector<RunRecord> records{};      // runs.json in file order
  bool paused = false;

  // Reads the files afresh; never fails.
  [[nodiscard]] static DataRead of(const VeskPaths& paths);

  // Asks again whether the listener of the state already read is running.
  void recheckListener();

  bool operator==(const DataRead&) const = default;
};

}  // namespace vesk::app
