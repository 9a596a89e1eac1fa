#include "apps/vesk-tray/MenuModel.hpp"

#include <algorithm>
#include <variant>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/VeskApp/HistoryText.hpp"

namespace vesk::tray {
namespace {

MenuItem text(std::string key, std::string label) {
  return MenuItem{.key = std::move(key), .label = std::move(label), .enabled = false};
}

MenuItem separator(std::string key) {
  return MenuItem{.key = std::move(key), .separator = true, .enabled = false};
}

MenuItem doing(std::string key, std::string label, MenuAction action) {
  return MenuItem{.key = std::move(key), .label = std::move(label), .action = std::move(action)};
}

// A line's text without the indent a terminal draws it with.
std::string trimmed(const app::Line& line) {
  std::string text = line.text();
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// A run's row: a submenu with what can be done about it, or a plain line when nothing can.
MenuItem runRow(const std::string& key, std::string label, const RunEntry& entry) {
  MenuItem row{.key = key, .label = std::move(label)};
  if (std::optional<std::string> command = resumeCommandOf(entry)) {
    row.children.push_back(doing(key + "/resume", std::string(kResumeLabel),
                                 {.kind = MenuAction::Kind::resume, .text = *command}));
  }
  if (std::optional<std::string> link = entry.link()) {
    row.children.push_back(doing(key + "/link", std::string(kOpenLinkLabel),
                                 {.kind = MenuAction::Kind::openLink, .text = *link}));
  }
  if (row.children.empty()) row.enabled = false;
  return row;
}

// The items of `text`: each line a plain item, except that the lines of one row make one run
// item, and with `titles` every strong line without a row opens a submenu of what follows.
std::vector<MenuItem> itemsOf(const MenuText& source, const std::string& prefix, bool titles) {
  std::vector<MenuItem> items;
  std::vector<MenuItem>* into = &items;
  const std::vector<app::Line>& lines = source.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const app::Line& line = lines[i];
    if (!line.row || *line.row >= source.rows.size()) {
      bool title = titles && !line.spans.empty() && line.spans.front().tone == app::Tone::strong;
      if (title) {
        items.push_back(MenuItem{.key = prefix + "day:" + trimmed(line), .label = trimmed(line)});
        into = &items.back().children;
      } else {
        into->push_back(text(prefix + "line:" + trimmed(line), trimmed(line)));
      }
      continue;
    }
    std::size_t row = *line.row;
    std::string label = trimmed(line);
    while (i + 1 < lines.size() && lines[i + 1].row == row) label += " · " + trimmed(lines[++i]);
    into->push_back(
        runRow(prefix + "run:" + source.rows[row].id, std::move(label), source.rows[row]));
  }
  return items;
}

MenuItem history(const MenuFacts& facts) {
  MenuItem menu{
      .key = "history", .label = "History", .children = itemsOf(facts.history, "history:", true)};
  menu.children.push_back(separator("history:sep"));
  menu.children.push_back(
      doing("history:more", "More in the terminal", {.kind = MenuAction::Kind::showHistory}));
  return menu;
}

MenuItem setup(const MenuFacts& facts) {
  MenuItem menu{.key = "setup", .label = "Setup"};
  if (!facts.setup.problem.empty()) {
    menu.children.push_back(text("setup:problem", facts.setup.problem));
  }
  int number = 1;
  for (const auto& [title, summary] : facts.setup.steps) {
    menu.children.push_back(text("setup:" + std::to_string(number),
                                 std::to_string(number) + ". " + title + ": " + summary));
    ++number;
  }
  menu.children.push_back(separator("setup:sep"));
  menu.children.push_back(doing("setup:window", "Set up…", {.kind = MenuAction::Kind::setUp}));
  menu.children.push_back(
      doing("setup:open", "Open setup in a terminal", {.kind = MenuAction::Kind::showSetup}));
  return menu;
}

// The checkbox says whether anything of Vesk starts at login, and a click switches it, as the
// switches of vesk-menu and vesk-settings do: when the control tool's own item starts the
// listener the box is ticked, and unticking turns that item off too.
MenuItem startAtLogin(const LoginItem& item) {
  MenuItem box{.key = "login",
               .label = "Start at login",
               .checked = item.isOn(),
               .action = {.kind = MenuAction::Kind::login,
                          .login = app::Autostart::switchTo(item, !item.isOn())}};
  if (std::holds_alternative<LoginItem::Veskctl>(item.kind))
    box.label = "Start at login (veskctl's own entry; click turns it off)";
  return box;
}

// Which run notices show on the desktop: one of three, as radio items.
MenuItem desktopNotices(NoticeChoice chosen) {
  MenuItem menu{.key = "notices", .label = "Desktop notices"};
  for (NoticeChoice choice : allCases<NoticeChoice>()) {
    menu.children.push_back(
        MenuItem{.key = "notices:" + std::string(rawValue(choice)),
                 .label = std::string(displayName(choice)),
                 .checked = choice == chosen,
                 .radio = true,
                 .action = {.kind = MenuAction::Kind::notices, .notices = choice}});
  }
  return menu;
}

}  // namespace

std::optional<std::string> resumeCommandOf(const RunEntry& entry) {
  if (entry.sessionId.empty()) return std::nullopt;
  return Format::resumeCommand(entry.tool, entry.sessionId, entry.cwd);
}

std::vector<RunDay> recentDays(const std::optional<ListenerState>& state, bool alive,
                               std::span<const RunRecord> records, const app::RecordDays& days,
                               Instant now, const Calendar& calendar, const Locale& locale) {
  Instant from = calendar.startOfDay(now);
  for (std::size_t d = 1; d < kHistoryDays; ++d) from = calendar.dayBefore(from).value_or(from);
  // The kept days list the records newest first: the first rows of the recent days are the
  // newest records, equal times in file order.
  std::vector<std::size_t> chosen;
  for (const app::RecordDays::Day& day : days.days()) {
    if (day.start < from.time_since_epoch().count() || chosen.size() == kHistoryRuns) break;
    for (const app::RecordDays::Row& row : day.rows) {
      if (chosen.size() == kHistoryRuns) break;
      chosen.push_back(days.indexOf(row));
    }
  }
  // Back in file order, which decides between equal times.
  std::ranges::sort(chosen);
  std::vector<RunRecord> recent;
  recent.reserve(chosen.size());
  for (std::size_t index : chosen) recent.push_back(records[index]);
  return RunsIndex::days(state, alive, recent, now, calendar, locale);
}

MenuText historyText(std::vector<RunDay> recent, Instant now, const Calendar& calendar,
                     const std::function<RunPlace(const std::filesystem::path&)>& placeOf) {
  app::HistoryList list(std::move(recent), now, calendar);
  MenuText text{.lines = list.lines(0, list.lineCount(), now, placeOf), .rows = {}};
  text.rows.reserve(list.rowCount());
  for (std::size_t row = 0; row < list.rowCount(); ++row) text.rows.push_back(list.row(row));
  return text;
}

MenuFacts menuFacts(const app::MenuFacts& facts, MenuText history, SetupLines setup,
                    LoginItem login) {
  return MenuFacts{.header = app::headerLines(facts),
                   .body = {.lines = app::menuLines(facts), .rows = app::menuRows(facts.snapshot)},
                   .history = std::move(history),
                   .setup = std::move(setup),
                   .login = std::move(login)};
}

MenuItem buildMenu(const MenuFacts& facts) {
  MenuItem root{.key = "root"};
  std::vector<MenuItem>& items = root.children;
  for (const app::Line& line : facts.header)
    items.push_back(text("header:" + std::to_string(items.size()), trimmed(line)));
  if (facts.listener == ListenerOffer::start)
    items.push_back(
        doing("listen", std::string(kStartListeningLabel), {.kind = MenuAction::Kind::listen}));
  if (facts.listener == ListenerOffer::starting)
    items.push_back(text("listen", std::string(kStartingLabel)));
  items.push_back(separator("sep:body"));
  std::vector<MenuItem> body = itemsOf(facts.body, "", false);
  std::ranges::move(body, std::back_inserter(items));
  items.push_back(separator("sep:more"));
  items.push_back(history(facts));
  items.push_back(setup(facts));
  items.push_back(doing("settings", "Settings…", {.kind = MenuAction::Kind::settings}));
  items.push_back(startAtLogin(facts.login));
  items.push_back(desktopNotices(facts.notices));
  items.push_back(separator("sep:quit"));
  items.push_back(doing("quit", "Quit", {.kind = MenuAction::Kind::quit}));
  // With nothing between them, two separators would draw as one thick line.
  auto twice = std::ranges::unique(
      items, [](const MenuItem& a, const MenuItem& b) { return a.separator && b.separator; });
  items.erase(twice.begin(), twice.end());
  return root;
}

}  // namespace vesk::tray
