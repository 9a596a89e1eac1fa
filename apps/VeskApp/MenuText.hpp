#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Glyph.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/DataRead.hpp"
#include "apps/VeskApp/Lines.hpp"
#include "apps/VeskApp/RecordDays.hpp"
#include "apps/VeskApp/RecordIds.hpp"

namespace vesk::app {

// The glyph in words, as a short word and a count: "Needs you · 2", "Running · 1",
// "Listening", "Paused", "Can't reach".
[[nodiscard]] std::string glyphWords(const Glyph& glyph);

// What the menu needs to say how things stand.
struct MenuFacts {
  const DataRead& read;
  const VeskSnapshot& snapshot;
  const VeskPaths& paths;
  const Calendar& calendar;
  Instant now{};
  Locale locale{};
  std::string home{};  // the home directory, for writing paths from "~"
  // Why the data directory, or the folder of the progress files, could not be watched; empty
  // while it is.
  std::error_code watchError{};
  std::error_code progressWatchError{};
  // The records of `read` by day and their ids, kept by a session that follows the files;
  // without them the history is built from every record.
  const RecordDays* days = nullptr;
  const RecordIds* ids = nullptr;
};

// Why changes are not followed, for a watch that failed with `error`: "Not following changes
// (too many open files)". The watch of the folder behind `what` ("changes", "progress").
[[nodiscard]] std::string notFollowing(std::string_view what, std::error_code error);

// The two lines at the top: the glyph, and a sentence on the listener ("Listening since
// 9:12 AM", "Listening, paused", "Can't reach the listener: process 412 isn't running", ...);
// then, when the data directory could not be watched, a line saying so.
[[nodiscard]] std::vector<Line> headerLines(const MenuFacts& facts);

// The menu under the header: paired apps (connected ones marked), problems, runs waiting on
// you, running, and earlier today. Each run is one selectable row, numbered as menuRows.
[[nodiscard]] std::vector<Line> menuLines(const MenuFacts& facts);

// The runs of the menu in the order of its rows: waiting, running, earlier today.
[[nodiscard]] std::vector<RunEntry> menuRows(const VeskSnapshot& snapshot);

}  // namespace vesk::app
