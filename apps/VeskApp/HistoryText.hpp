#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunPlace.hpp"
#include "apps/VeskApp/Lines.hpp"

namespace vesk::app {

// Where a run worked, as the history shows it: "web on fix-login", "api", "web (gone)".
[[nodiscard]] std::string placeText(const RunPlace& place);

// Gives the place of a run's folder.
using PlaceOf = std::function<RunPlace(const std::filesystem::path&)>;

// The history as a list: a title per day, and per run one selectable row of two lines, the
// headline with the run's name, then the detail with its repository and branch. Rows are
// numbered across the days in order. Before the first day of each year other than the year of
// `now` (in `calendar`'s zone) comes a line with that year. Built once from the days and kept;
// lines are built only for the part that is shown, since the whole of a long history costs far
// more than a screen.
class HistoryList {
 public:
  HistoryList() = default;
  HistoryList(std::vector<RunDay> days, Instant now, const Calendar& calendar);

  // The runs in the order of the rows.
  [[nodiscard]] const std::vector<RunEntry>& rows() const { return rows_; }
  // How many lines the whole history has; every line is one line of a screen.
  [[nodiscard]] std::size_t lineCount() const { return lineCount_; }
  // Lines `first` to `last` (not included) of the whole, with the details at `now`.
  [[nodiscard]] std::vector<Line> lines(std::size_t first, std::size_t last, Instant now,
                                        const PlaceOf& placeOf) const;
  // The lines of row `row`: its first, and one past its last.
  [[nodiscard]] std::pair<std::size_t, std::size_t> linesOf(std::size_t row) const;

 private:
  // A day's title, or the year line before it.
  struct Title {
    std::size_t line = 0;      // where it stands among the lines
    std::size_t firstRow = 0;  // the first run of its day
    std::string text{};
  };

  std::vector<RunEntry> rows_{};
  std::vector<Title> titles_{};
  std::size_t lineCount_ = 0;
};

// The whole history's lines for `days`.
[[nodiscard]] std::vector<Line> historyLines(std::vector<RunDay> days, Instant now,
                                             const Calendar& calendar, const PlaceOf& placeOf);

}  // namespace vesk::app
