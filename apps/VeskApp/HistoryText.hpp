#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunPlace.hpp"
#include "VeskKit/RunRecord.hpp"
#include "apps/VeskApp/Lines.hpp"
#include "apps/VeskApp/RecordDays.hpp"
#include "apps/VeskApp/RecordIds.hpp"

namespace vesk::app {

// Where a run worked, as the history shows it: "web on fix-login", "api", "web (gone)".
[[nodiscard]] std::string placeText(const RunPlace& place);

// Gives the place of a run's folder.
using PlaceOf = std::function<RunPlace(const std::filesystem::path&)>;

// The history as a list: a title per day, and per run one selectable row of two lines, the
// headline with the run's name, then the detail with its repository and branch. Rows are
// numbered across the days in order. Before the first day of each year other than the year of
// `now` (in `calendar`'s zone) comes a line with that year. Built once and kept; rows and lines
// are built only for the part that is shown, since the whole of a long history costs far more
// than a screen.
class HistoryList {
 public:
  HistoryList() = default;
  // The history of `days` as RunsIndex::days gives them.
  HistoryList(std::vector<RunDay> days, Instant now, const Calendar& calendar);
  // The history RunsIndex::days gives for `state`, `alive` and `records`, from the records by
  // day kept for them (`recordDays`, `ids`): it costs the number of days, not of records, and
  // copies no record. It refers to the three, which must stay as they are while it is used.
  HistoryList(const RecordDays& recordDays, const RecordIds& ids,
              std::span<const RunRecord> records, const std::optional<ListenerState>& state,
              bool alive, Instant now, const Calendar& calendar, const Locale& locale);

  // How many runs are listed, and run `row` of them (row < rowCount()).
  [[nodiscard]] std::size_t rowCount() const { return rowCount_; }
  [[nodiscard]] RunEntry row(std::size_t row) const;
  // The row of the run of id `id` (under canonical equivalence), looked for from row `near`
  // outwards; nothing when it is not listed.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view id, std::size_t near) const;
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
    // The start of its day, when its text is written only once it is shown.
    std::optional<Instant> day{};
  };
  // The runs of one day: entries of `owned_`, or rows of a day of the records by day, of
  // which those at `hidden` (ascending positions) are not listed.
  struct Group {
    std::size_t firstRow = 0;
    std::size_t count = 0;
    std::size_t ownedDay = 0;
    const RecordDays::Day* day = nullptr;
    std::vector<std::size_t> hidden{};
  };

  void addTitle(std::string text, std::optional<Instant> day = std::nullopt);
  // Adds `group` under its title, after a year line when its day (of year `dayYear`; nothing
  // for the runs going now) begins another year.
  void addGroup(Group group, std::optional<int> dayYear, std::string title,
                std::optional<Instant> day = std::nullopt);
  [[nodiscard]] const Group& groupOf(std::size_t row) const;
  // The record's place among the day's rows of the run at `position` of `group`.
  [[nodiscard]] std::size_t rowAt(const Group& group, std::size_t position) const;

  std::vector<RunDay> owned_{};
  std::vector<Group> groups_{};
  const RecordDays* recordDays_ = nullptr;
  const RecordIds* ids_ = nullptr;
  std::span<const RunRecord> records_{};
  std::vector<Title> titles_{};
  std::size_t rowCount_ = 0;
  std::size_t lineCount_ = 0;
  int year_ = 0;  // the year of the day last added
  // What the titles of days are written with.
  Instant now_{};
  std::optional<Calendar> calendar_{};
  Locale locale_{};
};

// The whole history's lines for `days`.
[[nodiscard]] std::vector<Line> historyLines(std::vector<RunDay> days, Instant now,
                                             const Calendar& calendar, const PlaceOf& placeOf);

}  // namespace vesk::app
