/*
 * Maps a choice of desktop notices to its stored word, its menu label and a yes or no for a kind
 * of notice, and keeps it in a small key=value file. The word that keepNotices writes comes from
 * rawValue, and notices turns it back with fromRaw. A choice that can't be read ends as all, so
 * doubt shows notices rather than hiding them.
 */
#include "apps/vesk-tray/NoticeChoice.hpp"

#include <optional>

#include "apps/VeskApp/TextFile.hpp"

namespace vesk {

template <>
std::span<const tray::NoticeChoice> allCases<tray::NoticeChoice>() {
  // Static, because the returned span only points at the array; the menu lists its radio items in
  // this order.
  static constexpr tray::NoticeChoice kAll[] = {
      tray::NoticeChoice::all, tray::NoticeChoice::waitingOnly, tray::NoticeChoice::none};
  return kAll;
}

}  // namespace vesk

namespace vesk::tray {
namespace {

constexpr std::string_view kKey = "notices";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Dropping '\r' lets a file with CRLF line ends parse too.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view rawValue(NoticeChoice choice) {
  switch (choice) {
    case NoticeChoice::all:
      return "all";
    case NoticeChoice::waitingOnly:
      return "waiting";
    case NoticeChoice::none:
      return "none";
  }
  return "all";
}

std::string_view displayName(NoticeChoice choice) {
  switch (choice) {
    case NoticeChoice::all:
      return "All";
    case NoticeChoice::waitingOnly:
      return "Only when a run waits on me";
    case NoticeChoice::none:
      return "None";
  }
  return "All";
}

bool allows(NoticeChoice choice, RunNotice::Kind kind) {
  switch (choice) {
    case NoticeChoice::all:
      return true;
    case NoticeChoice::waitingOnly:
      return kind == RunNotice::Kind::waiting;
    case NoticeChoice::none:
      return false;
  }
  return true;
}

namespace TraySettings {

std::filesystem::path file() { return app::configHome() / "vesk" / "tray.conf"; }

NoticeChoice notices(const std::filesystem::path& at) {
  std::optional<std::string> text = app::readFile(at);
  if (!text) return NoticeChoice::all;
  std::optional<NoticeChoice> found;
  for (std::string_view rest = *text; !rest.empty();) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a final newline, end is npos: the line took everything left, and an empty rest ends
    // the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    // A later notices line overwrites an earlier one, even when its value is unknown.
    if (trimmed(line.substr(0, equals)) == kKey)
      found = fromRaw<NoticeChoice>(trimmed(line.substr(equals + 1)));
  }
  return found.value_or(NoticeChoice::all);
}

std::expected<void, std::string> keepNotices(const std::filesystem::path& at, NoticeChoice choice) {
  // Replaces the whole text, so other lines in the file are not kept.
  return app::writeAtomically(at, "# vesk-tray's settings\n" + std::string(kKey) + "=" +
                                      std::string(rawValue(choice)) + "\n");
}

}  // namespace TraySettings
}  // namespace vesk::tray
