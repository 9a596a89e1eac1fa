#pragma once

// What the tray's menu shows, as plain data: a tree of items, each with a stable key and what a
// click on it does. Building it reads no file and starts nothing; the D-Bus side only exports it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/LoginAction.hpp"
#include "VeskKit/LoginItem.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunPlace.hpp"
#include "apps/VeskApp/Lines.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/vesk-tray/NoticeChoice.hpp"
#include "apps/VeskApp/RecordDays.hpp"

namespace vesk::tray {

// What clicking an item does.
struct MenuAction {
  enum class Kind {
    none,
    resume,       // run `text`, a shell command, in a terminal
    openLink,     // open `text`, a link, in the browser
    showHistory,  // vesk-menu's history in a terminal
    showSetup,    // vesk-menu's setup in a terminal
    setUp,        // vesk-settings' setup wizard
    settings,     // vesk-settings' Settings window
    login,        // carry out `login`
    listen,       // start the listener
    notices,      // keep `notices` as the choice of desktop notices
    quit,
  };
  Kind kind = Kind::none;
  std::string text{};
  LoginAction login = LoginAction::turnOn;
  NoticeChoice notices = NoticeChoice::all;
  bool operator==(const MenuAction&) const = default;
};

struct MenuItem {
  // Identity across rebuilds: the same key in the same place keeps the same D-Bus id, so a
  // click on a menu the host drew before a change still reaches the item it showed.
  std::string key{};
  std::string label{};
  bool separator = false;
  bool enabled = true;
  std::optional<bool> checked{};  // a checkbox (a radio item with `radio`), ticked or not
  bool radio = false;
  MenuAction action{};
  std::vector<MenuItem> children{};
  bool operator==(const MenuItem&) const = default;
};

// The setup report's one-line summaries, and why the last ask for it gave none.
struct SetupLines {
  std::vector<std::pair<std::string, std::string>> steps{};  // title, summary; seven when read
  // "Asking veskctl…" while there are no summaries yet, or what went wrong the last time; ""
  // when the last ask gave the report
  std::string problem{};
  bool operator==(const SetupLines&) const = default;
};

// Lines of text as the application layer writes them, with the runs their rows stand for.
struct MenuText {
  std::vector<app::Line> lines{};
  std::vector<RunEntry> rows{};  // row i of `lines` is rows[i]
};

// What the menu offers while no listener runs: to start it, or word that it is starting.
enum class ListenerOffer { none, start, starting };

// Everything the menu is built from.
struct MenuFacts {
  std::vector<app::Line> header{};  // the glyph, and the sentence on the listener
  MenuText body{};                  // apps, problems, runs waiting and running, earlier today
  MenuText history{};               // the recent days: a title line, then each run's lines
  SetupLines setup{};
  LoginItem login{};
  ListenerOffer listener = ListenerOffer::none;
  NoticeChoice notices = NoticeChoice::all;
};

// How much of the history the menu shows; the rest is in vesk-menu's history.
inline constexpr std::size_t kHistoryDays = 7;
inline constexpr std::size_t kHistoryRuns = 100;

// Labels of the items that carry out something, as the tests look for them.
inline constexpr std::string_view kResumeLabel = "Resume in a terminal";
inline constexpr std::string_view kOpenLinkLabel = "Open link";
inline constexpr std::string_view kStartListeningLabel = "Start listening";
inline constexpr std::string_view kStartingLabel = "Starting the listener…";

// The history the menu shows, by day: the runs going now and the newest kHistoryRuns records
// of the last kHistoryDays calendar days of `calendar` (by finish time, else start time; equal
// times in file order), taken from `days`, the records by day. The cost follows what is shown,
// not the whole file.
[[nodiscard]] std::vector<RunDay> recentDays(const std::optional<ListenerState>& state, bool alive,
                                             std::span<const RunRecord> records,
                                             const app::RecordDays& days, Instant now,
                                             const Calendar& calendar, const Locale& locale);

// The lines of `recent` with each run's place from `placeOf`.
[[nodiscard]] MenuText historyText(
    std::vector<RunDay> recent, Instant now, const Calendar& calendar,
    const std::function<RunPlace(const std::filesystem::path&)>& placeOf);

// The facts of the menu for the session's present state, as `facts` gives it, with the
// history's text.
[[nodiscard]] MenuFacts menuFacts(const app::MenuFacts& facts, MenuText history, SetupLines setup,
                                  LoginItem login);

// The root of the menu (key "root"; its label is unused).
[[nodiscard]] MenuItem buildMenu(const MenuFacts& facts);

// The resume command of a run, or nothing when it has no session to resume.
[[nodiscard]] std::optional<std::string> resumeCommandOf(const RunEntry& entry);

}  // namespace vesk::tray
