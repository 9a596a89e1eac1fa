#pragma once

// Where the history puts a run in time: the start of its calendar day, and its place in the
// order of the day.

#include <cmath>
#include <map>
#include <utility>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"

namespace vesk {

// A time as the history's orders take it, in seconds since 1970. NaN has no place in an order;
// it counts as 1970-01-01 00:00 UTC, where the calendar puts it too.
inline double orderTime(Instant instant) {
  double seconds = instant.time_since_epoch().count();
  return std::isnan(seconds) ? 0 : seconds;
}

// The start of the day holding an instant, asking the calendar's zone rules once per day
// rather than once per run. Runs mostly arrive in time order, so the day found last usually
// holds the next run too. The calendar must outlive it.
class DayStarts {
 public:
  explicit DayStarts(const Calendar& calendar) : calendar_(calendar) {}

  // In seconds since 1970.
  double startOf(Instant instant) {
    double at = Calendar::clamped(instant).time_since_epoch().count();
    if (last_ != days_.end() && holds(*last_, at)) return last_->first;
    auto after = days_.upper_bound(at);
    if (after != days_.begin() && holds(*std::prev(after), at)) {
      last_ = std::prev(after);
    } else {
      auto [start, next] = calendar_.dayContaining(instant);
      last_ = days_.emplace_hint(after, start.time_since_epoch().count(),
                                 next.time_since_epoch().count());
    }
    return last_->first;
  }

 private:
  // Days span [start, next start); the calendar counts an instant by its whole second, and
  // day starts are whole seconds, so comparing the instant itself gives the same answer.
  static bool holds(const std::pair<const double, double>& day, double at) {
    return day.first <= at && at < day.second;
  }

  const Calendar& calendar_;
  std::map<double, double> days_;  // start of day -> start of the next day, in seconds
  std::map<double, double>::iterator last_ = days_.end();
};

}  // namespace vesk
