/*
 * Builds the menu and the run history as plain text for printing once, without a session or an
 * event loop. Both functions read the data directory afresh, derive their view from that single
 * read and the `now` they are given, and pass the resulting lines through plainText.
 */
#include "apps/vesk-menu/Printed.hpp"

#include "VeskKit/RunPlace.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/DataRead.hpp"
#include "apps/VeskApp/HistoryText.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/vesk-menu/Frame.hpp"

namespace vesk::menu {

using namespace app;

std::string printedMenu(const VeskPaths& paths, Instant now, const Calendar& calendar,
                        const Locale& locale, const std::string& home, bool colour) {
  DataRead read = DataRead::of(paths);
  // The snapshot and the facts below come from the same read, so the header and the menu can't
  // disagree about the state.
  VeskSnapshot snapshot =
      VeskSnapshot::build(read.state, read.alive, read.records, read.paused, now, calendar);
  // The watch errors, `days` and `ids` that the full screen fills in keep their defaults here, as
  // nothing is being watched.
  MenuFacts facts{.read = read,
                  .snapshot = snapshot,
                  .paths = paths,
                  .calendar = calendar,
                  .now = now,
                  .locale = locale,
                  .home = home};
  std::vector<Line> lines = headerLines(facts);
  std::vector<Line> menu = menuLines(facts);
  lines.insert(lines.end(), menu.begin(), menu.end());
  return plainText(lines, colour);
}

std::string printedHistory(const VeskPaths& paths, Instant now, const Calendar& calendar,
                           const Locale& locale, bool colour) {
  DataRead read = DataRead::of(paths);
  std::vector<RunDay> days =
      RunsIndex::days(read.state, read.alive, read.records, now, calendar, locale);
  // The folder lookup is handed over as a function, which leaves it to historyLines to ask for a
  // run's place.
  std::vector<Line> lines = historyLines(
      days, now, [](const std::filesystem::path& folder) { return RunPlace::fromFolder(folder); });
  return plainText(lines, colour);
}

}  // namespace vesk::menu
