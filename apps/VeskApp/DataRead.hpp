#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunsChange.hpp"
#include "VeskKit/RunsReader.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/internal/FileStamp.hpp"

namespace vesk::app {

// One read of the data directory: what every screen of the menu is built from.
struct DataRead {
  bool directory = false;                // the data directory exists
  std::optional<ListenerState> state{};  // nothing when state.json is missing or torn
  bool alive = false;                    // a state was read and its listener is running
  std::span<const RunRecord> records{};  // runs.json in file order, kept by whoever read it
  bool paused = false;

  // Asks again whether the listener of the state already read is running.
  void recheckListener();
};

// The data directory read again and again: each of state.json, runs.json and the pause flag is
// read again only when its entry changed, so that a change costs what it touched.
class DataFiles {
 public:
  explicit DataFiles(VeskPaths paths);

  // Brings the read up to date with the files; never fails. Tells whether anything read
  // differs from before (the listener's liveness included).
  bool refresh();
  // Asks again whether the listener is running; tells whether that changed.
  bool recheckListener();

  [[nodiscard]] const DataRead& read() const { return read_; }
  // How many times the records read from runs.json changed.
  [[nodiscard]] std::uint64_t runsChanges() const { return runsChanges_; }
  // How the records of the last refresh follow from those of the one before (all new at the
  // first); valid until the next refresh.
  [[nodiscard]] const RunsChange& runsChange() const { return *runsChange_; }
  // Whether runs.json could be decoded at the last refresh (a file that lists no records
  // included); false for a missing, torn or otherwise undecodable file.
  [[nodiscard]] bool runsDecoded() const { return runsDecoded_; }

 private:
  VeskPaths paths_;
  DataRead read_{};
  std::optional<FileStamp> stateStamp_{};
  bool stateRacy_ = false;  // read again even when its stamp stays
  std::uint64_t runsChanges_ = 0;
  RunsReader runs_;
  const RunsChange* runsChange_;
  bool runsDecoded_ = false;
};

}  // namespace vesk::app
