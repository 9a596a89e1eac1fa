#pragma once

#include <string>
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
};

// The two lines at the top: the glyph, and a sentence on the listener ("Listening, paused",
// "Can't reach the listener: process 412 isn't running", ...).
[[nodiscard]] std::vector<Line> headerLines(const MenuFacts& facts);

// The menu under the header: paired apps (connected ones marked), problems, runs waiting on
// you, running, and earlier today. Each run is one selectable row, numbered as menuRows.
[[nodiscard]] std::vector<Line> menuLines(const MenuFacts& facts);

// The runs of the menu in the order of its rows: waiting, running, earlier today.
[[nodiscard]] std::vector<RunEntry> menuRows(const VeskSnapshot& snapshot);

}  // namespace vesk::app
