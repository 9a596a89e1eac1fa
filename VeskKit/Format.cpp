#include "VeskKit/Format.hpp"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "VeskKit/internal/ShellQuote.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk::Format {
namespace {

// Whole minutes from `from` to `to`, truncated; 0 for a negative or NaN span, and the largest
// count for a span the 64-bit range cannot hold (converting that double would be undefined).
std::int64_t wholeMinutes(Instant from, Instant to) {
  double count = (to - from).count() / 60;
  if (!(count > 0)) return 0;
  if (count >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(count);
}

enum class Style { time, weekdayDayMonth };

// Days come from a Gregorian calendar, so the title names the same day whatever calendar the
// locale prefers. An id that names no locale gets en_US_POSIX, as Locale::named("") does.
std::unique_ptr<icu::DateFormat> makeFormatter(Style style, const std::string& localeId) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(localeId.c_str());
  locale.setKeywordValue("calendar", "gregorian", status);
  if (localeId.empty() || U_FAILURE(status) || locale.isBogus()) {
    status = U_ZERO_ERROR;
    locale = icu::Locale("en_US_POSIX", nullptr, nullptr, "calendar=gregorian");
  }
  std::unique_ptr<icu::DateFormat> format;
  if (style == Style::time) {
    format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  } else {
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    icu::UnicodeString pattern = generator->getBestPattern(u"EEEEdMMMM", status);
    format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  }
  if (U_FAILURE(status) || format == nullptr) return nullptr;
  // Proleptic, as the day arithmetic is: no switch to the Julian calendar before 1582.
  auto calendar = std::make_unique<icu::GregorianCalendar>(locale, status);
  calendar->setGregorianChange(-184303902528000000.0, status);  // ICU's earliest date
  if (U_FAILURE(status)) return nullptr;
  format->adoptCalendar(calendar.release());
  return format;
}

// Formatters cost ~20 µs to make and ~1 µs to use, and are not safe to share between threads:
// each thread keeps its own, one per style and locale. Everything that varies per call (the
// zone) is set on every call, so no result depends on what the cache holds.
icu::DateFormat* formatter(Style style, const std::string& localeId) {
  constexpr std::size_t kMostKept = 16;
  thread_local std::map<std::pair<Style, std::string>, std::unique_ptr<icu::DateFormat>> kept;
  auto key = std::make_pair(style, localeId);
  if (auto found = kept.find(key); found != kept.end()) return found->second.get();
  std::unique_ptr<icu::DateFormat> made = makeFormatter(style, localeId);
  if (made == nullptr) return nullptr;
  if (kept.size() >= kMostKept) kept.clear();
  return kept.emplace(std::move(key), std::move(made)).first->second.get();
}

// ICU's own zone data is older than the host's and wrong today for several countries, so
// formatters never use it: each call gives them a fixed-offset zone with the offset that the
// host's zone files give for that instant. "" only when ICU cannot make a formatter at all.
std::string formatted(Style style, Instant instant, const Calendar& calendar,
                      const Locale& locale) {
  icu::DateFormat* format = formatter(style, locale.id);
  if (format == nullptr) return {};
  Instant at = Calendar::clamped(instant);
  auto offsetMilliseconds = static_cast<int32_t>(calendar.offset(at).count() * 1000);
  format->setTimeZone(icu::SimpleTimeZone(offsetMilliseconds, u"offset"));
  icu::UnicodeString text;
  format->format(at.time_since_epoch().count() * 1000, text);
  text.findAndReplace(u"\u202F", u" ");
  std::string result;
  text.toUTF8String(result);
  return result;
}

// Whether `path` is the home directory followed by "/" at byte `slash`, with the "/" a
// character of its own (no combining mark on it, as a user-perceived character).
bool homeEndsAt(std::string_view path, std::string_view home, std::size_t slash) {
  return path[slash] == '/' && text::equal(path.substr(0, slash), home) &&
         text::isCharacterBoundary(path, slash) && text::isCharacterBoundary(path, slash + 1);
}

std::string_view resumePrefix(AgentTool tool) {
  switch (tool) {
    case AgentTool::claude:
      return "claude --resume ";
    case AgentTool::codex:
      return "codex resume ";
    case AgentTool::cursor:
      return "cursor-agent --resume ";
  }
  return "claude --resume ";
}

// A session id that a shell reads as one plain word and no command reads as an option.
bool isPlainWord(std::string_view id) {
  return !id.empty() && id.front() != '-' && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

}  // namespace

std::string minutes(std::int64_t n) {
  if (n < 1) return "under a minute";
  if (n < 60) return std::to_string(n) + " min";
  std::int64_t hours = n / 60;
  std::int64_t rest = n % 60;
  if (rest == 0) return std::to_string(hours) + " h";
  return std::to_string(hours) + " h " + std::to_string(rest) + " min";
}

std::string duration(Instant start, Instant end) { return minutes(wholeMinutes(start, end)); }

std::string ago(Instant instant, Instant now) {
  std::int64_t count = wholeMinutes(instant, now);
  if (count == 0) return "just now";
  if (count < 60) return std::to_string(count) + " min ago";
  return std::to_string(count / 60) + " h ago";
}

std::string clock(Instant instant, const Locale& locale) {
  return clock(instant, locale, Calendar::current());
}

std::string clock(Instant instant, const Locale& locale, const Calendar& calendar) {
  return formatted(Style::time, instant, calendar, locale);
}

std::string dayTitle(Instant instant, Instant now, const Calendar& calendar, const Locale& locale) {
  if (calendar.sameDay(instant, now)) return "Today";
  if (std::optional<Instant> before = calendar.dayBefore(now);
      before && calendar.sameDay(instant, *before)) {
    return "Yesterday";
  }
  return formatted(Style::weekdayDayMonth, instant, calendar, locale);
}

std::string tilde(std::string_view path, std::string_view home) {
  if (home.empty()) return std::string(path);
  if (text::equal(path, home)) return "~";
  if (text::isNfc(path) && text::isNfc(home)) {
    // Equal NFC texts have equal bytes: the home part can only end at home.size().
    if (path.size() > home.size() && homeEndsAt(path, home, home.size())) {
      return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
  }
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (homeEndsAt(path, home, slash)) return "~" + std::string(path.substr(slash));
  }
  return std::string(path);
}

std::string appName(std::string_view key) {
  std::string lower = text::lowercased(key);
  if (text::equal(lower, "github")) return "GitHub";
  std::size_t first = text::firstCharacterLength(lower);
  return text::uppercased(std::string_view(lower).substr(0, first)) + lower.substr(first);
}

std::string resumeCommand(AgentTool tool, std::string_view sessionId, std::string_view folder) {
  // Quotes do not stop cd from taking "-" (the previous folder) or "-P" as an option.
  std::string command = folder.starts_with('-') ? "cd -- " : "cd ";
  command += shellQuote(folder) + " && ";
  command += resumePrefix(tool);
  command += isPlainWord(sessionId) ? std::string(sessionId) : shellQuote(sessionId);
  return command;
}

Instant date(double milliseconds) {
  return Instant{std::chrono::duration<double>{milliseconds / 1000}};
}

}  // namespace vesk::Format
