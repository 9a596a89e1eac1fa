#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunsChange.hpp"

namespace vesk {
class DayStarts;
}

namespace vesk::app {

// The records of runs.json by calendar day, in the history's order, followed read by read from
// what each read changed: only the days a change touches are touched. A record counts on the
// day of its finish, else of its start; a day lists its records newest first by that same
// time, equal times in file order (as the history lists them). Keeps 16 bytes per record and
// none of the records' texts.
class RecordDays {
 public:
  struct Row {
    double time = 0;         // finish, else start, in seconds since 1970; NaN counts as 0
    std::uint32_t slot = 0;  // the record's index, less the list's base (modulo 2^32)
    std::uint32_t tag = 0;   // the low half of RecordIds::keyOf the record's id
  };
  struct Day {
    double start = 0;  // in seconds since 1970
    std::vector<Row> rows{};
  };

  // Applies one read: `records` now and `change`, how they follow from the records of the last
  // apply (everything new at the first). Days are those of `calendar`; when it is another
  // calendar than at the last apply, every record is placed again.
  void apply(const RunsChange& change, std::span<const RunRecord> records,
             const Calendar& calendar);

  // The same records as at the last apply, at another moment: when `calendar` is another
  // calendar than at the last apply, every record is placed again.
  void follow(std::span<const RunRecord> records, const Calendar& calendar);

  // Newest day first; no day is empty.
  [[nodiscard]] const std::vector<Day>& days() const { return days_; }
  // The index among the records of a row.
  [[nodiscard]] std::size_t indexOf(const Row& row) const { return row.slot + base_; }

  // What the snapshot shows as earlier today: at most 5 records that finished at or after
  // `todayStart`, newest first, equal finish times in file order (as VeskSnapshot::build
  // gives them for the same records).
  [[nodiscard]] std::vector<RunRecord> earlier(std::span<const RunRecord> records,
                                               Instant todayStart) const;

 private:
  [[nodiscard]] bool before(const Row& a, const Row& b) const;
  std::vector<Day>::iterator dayAt(double start);
  void remove(std::span<const std::size_t> at, std::span<const RunRecord> records,
              DayStarts& dayStarts);
  void renumber(const RunsChange& change);
  void placeAll(std::span<const RunRecord> records, const Calendar& calendar);
  void add(std::span<const std::size_t> fresh, std::span<const RunRecord> records,
           DayStarts& dayStarts);

  std::vector<Day> days_{};
  std::uint32_t base_ = 0;
  std::optional<Calendar> calendar_{};
};

}  // namespace vesk::app
