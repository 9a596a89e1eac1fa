#include "apps/vesk-tray/MenuModel.hpp"

#include <algorithm>
#include <variant>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/SetupStep.hpp"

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

std::string nameOf(const RunState& run) { return run.name.value_or(run.ref); }

void addRuns(std::vector<MenuItem>& items, const MenuFacts& facts) {
  const VeskSnapshot& s = *facts.snapshot;
  if (!s.waiting.empty()) {
    items.push_back(text("waiting", "Waiting on you"));
    for (const RunState& run : s.waiting) {
      std::string what = run.waiting->what.empty() ? "" : " · " + run.waiting->what;
      std::string since =
          Format::clock(Format::date(run.waiting->since), facts.locale, facts.calendar);
      items.push_back(runRow("run:" + run.id(), nameOf(run) + what + " · since " + since,
                             RunEntry::fromRun(run)));
    }
  }
  if (!s.running.empty()) {
    items.push_back(text("running", "Running"));
    for (const RunState& run : s.running) {
      std::string where = (run.name ? run.ref + ", in " : "in ") + Format::appName(run.app);
      items.push_back(runRow(
          "run:" + run.id(),
          nameOf(run) + " · for " + Format::duration(Format::date(run.startedAt), facts.now) +
              " · " + where,
          RunEntry::fromRun(run)));
    }
  }
  if (s.listening && s.waiting.empty() && s.running.empty()) {
    items.push_back(text("nothing", "Nothing running"));
  }
  if (!s.earlier.empty()) {
    items.push_back(text("earlier", "Earlier today"));
    for (const RunRecord& record : s.earlier) {
      bool failed = record.outcome == Outcome::failed;
      std::string ended = !record.outcome ? " · ended " : failed ? " · failed " : " · done ";
      std::string mark = !record.outcome ? "· " : failed ? "✗ " : "✓ ";
      items.push_back(runRow(
          "earlier:" + record.id(),
          mark + record.name + ended + Format::ago(Format::date(*record.finishedAt), facts.now),
          RunEntry::fromRecord(record)));
    }
  }
}

MenuItem history(const MenuFacts& facts) {
  MenuItem menu{.key = "history", .label = "History"};
  const std::vector<RunDay>& days = *facts.days;
  if (days.empty()) menu.children.push_back(text("history:none", "No runs yet"));
  std::size_t shownDays = std::min(days.size(), kHistoryDays);
  for (std::size_t d = 0; d < shownDays; ++d) {
    const RunDay& day = days[d];
    MenuItem group{.key = "day:" + day.title, .label = day.title};
    std::size_t shown = std::min(day.runs.size(), kHistoryRowsPerDay);
    for (std::size_t i = 0; i < shown; ++i) {
      const RunEntry& entry = day.runs[i];
      std::string place = facts.placeOf ? facts.placeOf(entry) : std::string();
      group.children.push_back(
          runRow("day:" + day.title + ":" + entry.id,
                 entry.headline() + (place.empty() ? "" : " · " + place), entry));
    }
    if (shown < day.runs.size()) {
      group.children.push_back(
          text("day:" + day.title + ":more",
               std::to_string(day.runs.size() - shown) + " more in the terminal"));
    }
    menu.children.push_back(std::move(group));
  }
  menu.children.push_back(separator("history:sep"));
  menu.children.push_back(
      doing("history:more", "More in the terminal", {.kind = MenuAction::Kind::showHistory}));
  return menu;
}

MenuItem setup(const MenuFacts& facts) {
  MenuItem menu{.key = "setup", .label = "Setup"};
  if (facts.setup.steps.empty()) {
    menu.children.push_back(text("setup:problem", facts.setup.problem));
  }
  int number = 1;
  for (const auto& [title, summary] : facts.setup.steps) {
    menu.children.push_back(text("setup:" + std::to_string(number),
                                 std::to_string(number) + ". " + title + ": " + summary));
    ++number;
  }
  menu.children.push_back(separator("setup:sep"));
  menu.children.push_back(
      doing("setup:open", "Open setup in a terminal", {.kind = MenuAction::Kind::showSetup}));
  return menu;
}

// The checkbox turns the application's own item on and off. When the control tool's own item
// starts the listener, the box is ticked and a click hands starting over to the application.
MenuItem startAtLogin(const LoginItem& item) {
  MenuItem box{.key = "login", .label = "Start at login", .checked = item.isOn()};
  std::visit(Overloaded{[&](const LoginItem::App& app) {
                          box.action = {.kind = MenuAction::Kind::login,
                                        .login = app.enabled ? LoginAction::turnOff
                                                             : LoginAction::turnOn};
                        },
                        [&](const LoginItem::Veskctl&) {
                          box.label = "Start at login (set up by veskctl; click to move here)";
                          box.action = {.kind = MenuAction::Kind::login,
                                        .login = LoginAction::moveOver};
                        },
                        [&](const LoginItem::None&) {
                          box.action = {.kind = MenuAction::Kind::login,
                                        .login = LoginAction::turnOn};
                        }},
             item.kind);
  return box;
}

}  // namespace

std::optional<std::string> resumeCommandOf(const RunEntry& entry) {
  if (entry.sessionId.empty()) return std::nullopt;
  return Format::resumeCommand(entry.tool, entry.sessionId, entry.cwd);
}

MenuItem buildMenu(const MenuFacts& facts) {
  const VeskSnapshot& s = *facts.snapshot;
  MenuItem root{.key = "root"};
  std::vector<MenuItem>& items = root.children;
  items.push_back(text("glyph", facts.glyphLine));
  items.push_back(text("reason", facts.reason));
  items.push_back(separator("sep:apps"));
  if (!s.appsPaired.empty()) {
    items.push_back(text("apps", "Apps"));
    for (const std::string& domain : s.appsPaired) {
      bool connected = std::ranges::find(s.appsConnected, domain) != s.appsConnected.end();
      items.push_back(text("app:" + domain,
                           (connected ? "● " : "○ ") + domain + (connected ? " · connected" : "")));
    }
  } else if (s.listening) {
    items.push_back(text("apps", "No apps paired"));
  }
  if (!s.problems.empty()) {
    items.push_back(text("problems", "Problems"));
    for (const VeskSnapshot::Problem& problem : s.problems) {
      items.push_back(text("problem:" + problem.id(),
                           "! " + problem.domain + " (" + problem.agent + "): " + problem.why));
    }
  }
  addRuns(items, facts);
  items.push_back(separator("sep:more"));
  items.push_back(history(facts));
  items.push_back(setup(facts));
  items.push_back(startAtLogin(facts.login));
  items.push_back(separator("sep:quit"));
  items.push_back(doing("quit", "Quit", {.kind = MenuAction::Kind::quit}));
  // With nothing between them, two separators would draw as one thick line.
  auto twice = std::ranges::unique(items, [](const MenuItem& a, const MenuItem& b) {
    return a.separator && b.separator;
  });
  items.erase(twice.begin(), twice.end());
  return root;
}

}  // namespace vesk::tray
