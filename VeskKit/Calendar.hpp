#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VeskKit/Instant.hpp"

namespace vesk {

// The Gregorian calendar in one time zone of the host's zone files (an IANA id such as
// "Europe/Berlin"). A cheap value: copy it freely, use it from any thread.
//
// Every instant is first made one the zone rules can take: not-a-number counts as
// 1970-01-01 00:00 UTC, and instants before 0001-01-01 00:00 UTC or after
// 9999-12-31 23:59:59 UTC count as those bounds (see clamped). Nothing throws.
//
// Days partition the time line: day D runs from the first instant whose wall clock reads D
// (midnight, or the end of a gap that swallows midnight) up to the first instant of the next
// day. So dayContaining(t) always contains t, and sameDay agrees with it.
//
// Offsets are those the zone files list; after their last listed change (2037 for zones that
// still change their clocks) the offset of that change holds.
class Calendar {
 public:
  // The host's zone, read afresh on each call: $TZ when it names a known zone ("Asia/Tokyo",
  // with or without a leading ':', or a path into the zone-file directory), else the zone that
  // /etc/localtime links to, else UTC. An empty or unknown $TZ falls through.
  [[nodiscard]] static Calendar current();
  // The calendar of a zone of the host's zone files; nothing for an unknown id.
  [[nodiscard]] static std::optional<Calendar> named(std::string_view ianaId);

  // The zone's id as it was found ("UTC" when there is no zone file at all).
  [[nodiscard]] const std::string& zone() const;

  // The first instant of the day containing `instant` (a whole second).
  [[nodiscard]] Instant startOfDay(Instant instant) const;
  // Whether both instants fall on the same day of this calendar.
  [[nodiscard]] bool sameDay(Instant a, Instant b) const;
  // The same wall-clock time one calendar day earlier. A wall time that the day skips moves
  // forward by the length of the gap; one that occurs twice takes the earlier. Nothing when
  // that day lies before 0001-01-01.
  [[nodiscard]] std::optional<Instant> dayBefore(Instant instant) const;
  // [start of the day containing `instant`, start of the next day). Callers may keep it and
  // group many instants against it without asking the zone rules for each.
  [[nodiscard]] std::pair<Instant, Instant> dayContaining(Instant instant) const;
  // The zone's offset from UTC at `instant` (positive east of Greenwich).
  [[nodiscard]] std::chrono::seconds offset(Instant instant) const;

  // `instant` as every operation above takes it: NaN gives 1970-01-01 00:00 UTC; anything
  // before 0001-01-01 00:00 UTC or after 9999-12-31 23:59:59 UTC gives that bound.
  [[nodiscard]] static Instant clamped(Instant instant);

  // Calendars are equal when their zone ids are.
  bool operator==(const Calendar& other) const { return zone() == other.zone(); }

 private:
  struct Zone;  // one per zone id for the life of the process
  explicit Calendar(const Zone* zone) : zone_(zone) {}
  const Zone* zone_;
};

}  // namespace vesk
