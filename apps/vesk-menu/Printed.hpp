#pragma once

// The menu and the history as text, for scripts and pipes.

#include <string>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/VeskPaths.hpp"

namespace vesk::menu {

// What the menu shows now: the glyph, the listener, the apps and the runs; toned with `colour`.
[[nodiscard]] std::string printedMenu(const VeskPaths& paths, Instant now, const Calendar& calendar,
                                      const Locale& locale, const std::string& home, bool colour);

// The run history, by day, newest first; toned with `colour`.
[[nodiscard]] std::string printedHistory(const VeskPaths& paths, Instant now,
                                         const Calendar& calendar, const Locale& locale,
                                         bool colour);

}  // namespace vesk::menu
