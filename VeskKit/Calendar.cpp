#include "VeskKit/Calendar.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace vesk {

struct Calendar::Zone {
  std::string id;
  const date::time_zone* rules = nullptr;  // null only for UTC when the host has no zone files
};

namespace {

using std::chrono::seconds;
using SysSeconds = std::chrono::sys_seconds;

constexpr double kFirstSecond = -62135596800;  // 0001-01-01 00:00:00 UTC
constexpr double kLastSecond = 253402300799;   // 9999-12-31 23:59:59 UTC

SysSeconds wholeSeconds(Instant instant) {
  return SysSeconds{seconds{static_cast<std::int64_t>(
      std::floor(Calendar::clamped(instant).time_since_epoch().count()))}};
}

Instant toInstant(SysSeconds time) {
  return Instant{
      std::chrono::duration<double>{static_cast<double>(time.time_since_epoch().count())}};
}

seconds offsetAt(const date::time_zone* rules, SysSeconds time) {
  return rules == nullptr ? seconds{0} : rules->get_info(time).offset;
}

date::local_seconds wallClock(const date::time_zone* rules, SysSeconds time) {
  return date::local_seconds{time.time_since_epoch() + offsetAt(rules, time)};
}

// The first instant whose wall clock reads `day`: its midnight, or the end of the gap that
// swallows it, or the earlier of two midnights.
SysSeconds startOf(const date::time_zone* rules, date::local_days day) {
  date::local_seconds midnight{day};
  if (rules == nullptr) return SysSeconds{midnight.time_since_epoch()};
  return rules->to_sys(midnight, date::choose::earliest);
}

struct Day {
  date::local_days day;
  SysSeconds start;
  SysSeconds end;
};

// The day whose span holds `time`. Usually its wall-clock date; when clocks turn back across
// midnight, the repeated hour after the next day began belongs to that next day.
Day dayHolding(const date::time_zone* rules, SysSeconds time) {
  date::local_days day = date::floor<date::days>(wallClock(rules, time));
  SysSeconds next = startOf(rules, day + date::days{1});
  if (time >= next) {
    day += date::days{1};
    return {day, next, startOf(rules, day + date::days{1})};
  }
  return {day, startOf(rules, day), next};
}

// The zone id in a path into the zone-file directory ("/usr/share/zoneinfo/Europe/Berlin"),
// or the text itself when it is not such a path.
std::string_view zoneIdInPath(std::string_view path) {
  constexpr std::string_view kDirectory = "zoneinfo/";
  std::size_t at = path.rfind(kDirectory);
  if (at == std::string_view::npos) return path;
  std::string_view id = path.substr(at + kDirectory.size());
  // The "posix" and "right" trees repeat the same zones.
  for (std::string_view tree : {"posix/", "right/"}) {
    if (id.starts_with(tree)) id.remove_prefix(tree.size());
  }
  return id;
}

}  // namespace

std::optional<Calendar> Calendar::named(std::string_view ianaId) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Zone>, std::less<>> known;
  std::lock_guard lock(mutex);
  if (auto found = known.find(ianaId); found != known.end()) return Calendar(found->second.get());
  const date::time_zone* rules = nullptr;
  try {
    rules = date::locate_zone(ianaId);
    // Zone files load on first use; a file that fails to load must fail here, not later.
    (void)rules->get_info(SysSeconds{});
  } catch (...) {
    return std::nullopt;
  }
  auto zone = std::make_unique<Zone>(Zone{std::string(ianaId), rules});
  const Zone* kept = zone.get();
  known.emplace(std::string(ianaId), std::move(zone));
  return Calendar(kept);
}

Calendar Calendar::current() {
  if (const char* variable = std::getenv("TZ"); variable != nullptr) {
    std::string_view id = variable;
    if (id.starts_with(':')) id.remove_prefix(1);
    if (!id.empty()) {
      if (std::optional<Calendar> calendar = named(zoneIdInPath(id))) return *calendar;
    }
  }
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    if (std::optional<Calendar> calendar = named(zoneIdInPath(target.native()))) return *calendar;
    // A link to a link elsewhere (/etc/alternatives and the like).
    target = std::filesystem::canonical("/etc/localtime", error);
    if (!error) {
      if (std::optional<Calendar> calendar = named(zoneIdInPath(target.native()))) return *calendar;
    }
  }
  if (std::optional<Calendar> utc = named("UTC")) return *utc;
  static const Zone kBareUtc{"UTC", nullptr};
  return Calendar(&kBareUtc);
}

const std::string& Calendar::zone() const { return zone_->id; }

Instant Calendar::clamped(Instant instant) {
  double value = instant.time_since_epoch().count();
  if (std::isnan(value)) value = 0;
  return Instant{std::chrono::duration<double>{std::clamp(value, kFirstSecond, kLastSecond)}};
}

Instant Calendar::startOfDay(Instant instant) const {
  return toInstant(dayHolding(zone_->rules, wholeSeconds(instant)).start);
}

bool Calendar::sameDay(Instant a, Instant b) const {
  return dayHolding(zone_->rules, wholeSeconds(a)).day ==
         dayHolding(zone_->rules, wholeSeconds(b)).day;
}

std::optional<Instant> Calendar::dayBefore(Instant instant) const {
  Instant within = clamped(instant);
  SysSeconds whole = wholeSeconds(within);
  std::chrono::duration<double> fraction = within - toInstant(whole);
  date::local_seconds target = wallClock(zone_->rules, whole) - date::days{1};
  if (date::floor<date::days>(target) < date::local_days{date::year{1} / 1 / 1}) {
    return std::nullopt;
  }
  // The offset in force before any change at the target: a skipped wall time lands as far
  // past the gap as it reached into it, a repeated one at its first occurrence.
  seconds before =
      zone_->rules == nullptr ? seconds{0} : zone_->rules->get_info(target).first.offset;
  return toInstant(SysSeconds{target.time_since_epoch() - before}) + fraction;
}

std::pair<Instant, Instant> Calendar::dayContaining(Instant instant) const {
  Day day = dayHolding(zone_->rules, wholeSeconds(instant));
  return {toInstant(day.start), toInstant(day.end)};
}

seconds Calendar::offset(Instant instant) const {
  return offsetAt(zone_->rules, wholeSeconds(instant));
}

}  // namespace vesk
