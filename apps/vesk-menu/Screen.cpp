#include "apps/vesk-menu/Screen.hpp"

#include <algorithm>

#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "apps/VeskApp/HistoryText.hpp"

namespace vesk::menu {

using namespace app;

namespace {

using Kind = Key::Kind;

constexpr std::ptrdiff_t kPage = 10;

std::string keysHelp(Screen::View view) {
  switch (view) {
    case Screen::View::menu:
      return "↑↓ move  ↵ progress  r resume  h history  s setup  q quit";
    case Screen::View::history:
      return "↑↓ move  ↵ progress  r resume  esc back  q quit";
    case Screen::View::steps:
      return "↑↓ scroll  r resume  esc back  q quit";
    case Screen::View::resume:
    case Screen::View::setup:
      return "↑↓ scroll  esc back  q quit";
  }
  return "";
}

bool isList(Screen::View view) {
  return view == Screen::View::menu || view == Screen::View::history;
}

std::vector<RunDay> historyDays(const MenuFacts& facts) {
  return RunsIndex::days(facts.read.state, facts.read.alive, facts.read.records, facts.now,
                         facts.calendar, facts.locale);
}

}  // namespace

std::vector<RunEntry> Screen::rows(const MenuFacts& facts) {
  if (view_ == View::menu) return menuRows(facts.snapshot);
  if (view_ != View::history) return {};
  return historyRows(historyDays(facts));
}

std::optional<std::size_t> Screen::settle(const std::vector<RunEntry>& rows) {
  Selection& selection = view_ == View::history ? historySelection_ : menuSelection_;
  if (rows.empty()) return std::nullopt;
  auto same = std::ranges::find(rows, selection.id, &RunEntry::id);
  if (!selection.chosen) {
    selection.index = 0;
  } else if (same != rows.end()) {
    selection.index = static_cast<std::size_t>(same - rows.begin());
  } else {
    selection.index = std::min(selection.index, rows.size() - 1);
  }
  selection.id = rows[selection.index].id;
  return selection.index;
}

void Screen::move(std::ptrdiff_t by, const MenuFacts& facts) {
  if (!isList(view_)) {
    followEnd_ = false;
    auto moved = static_cast<std::ptrdiff_t>(scroll) + by;
    scroll = static_cast<std::size_t>(std::max<std::ptrdiff_t>(moved, 0));
    return;
  }
  std::vector<RunEntry> list = rows(facts);
  std::optional<std::size_t> index = settle(list);
  if (!index) return;
  auto last = static_cast<std::ptrdiff_t>(list.size()) - 1;
  auto to = std::clamp(static_cast<std::ptrdiff_t>(*index) + by, std::ptrdiff_t{0}, last);
  Selection& selection = view_ == View::history ? historySelection_ : menuSelection_;
  selection.index = static_cast<std::size_t>(to);
  selection.id = list[selection.index].id;
  selection.chosen = true;
}

void Screen::open(View view) {
  if (view == View::steps || view == View::resume) {
    if (isList(view_)) from_ = view_;
  }
  view_ = view;
  scroll = 0;
  followEnd_ = true;
}

void Screen::showRun(View view, const MenuFacts& facts) {
  if (isList(view_)) {
    std::vector<RunEntry> list = rows(facts);
    std::optional<std::size_t> index = settle(list);
    if (!index) return;
    focus_ = list[*index];
  } else if (view_ != View::steps || view != View::resume) {
    return;
  }
  open(view);
  if (view == View::steps) loadSteps(facts.paths);
}

void Screen::back() {
  if (view_ == View::steps || view_ == View::resume) {
    open(from_);
  } else {
    open(View::menu);
  }
}

Screen::Reply Screen::press(Key key, const MenuFacts& facts) {
  if (key.kind == Kind::character) {
    switch (key.character) {
      case 'q':
      case 'Q':
        return Reply::quit;
      case 'h':
        view_ == View::history ? open(View::menu) : open(View::history);
        return Reply::redraw;
      case 's':
        open(View::setup);
        setup_.reset();
        return Reply::askSetup;
      case 'k':
        move(-1, facts);
        return Reply::redraw;
      case 'j':
        move(1, facts);
        return Reply::redraw;
      case 'r':
        showRun(View::resume, facts);
        return Reply::redraw;
      default:
        return Reply::redraw;
    }
  }
  switch (key.kind) {
    case Kind::up:
      move(-1, facts);
      break;
    case Kind::down:
      move(1, facts);
      break;
    case Kind::pageUp:
      move(-kPage, facts);
      break;
    case Kind::pageDown:
      move(kPage, facts);
      break;
    case Kind::home:
      move(-static_cast<std::ptrdiff_t>(1) << 30, facts);
      break;
    case Kind::end:
      move(static_cast<std::ptrdiff_t>(1) << 30, facts);
      break;
    case Kind::escape:
    case Kind::backspace:
    case Kind::left:
      back();
      break;
    case Kind::enter:
      showRun(View::steps, facts);
      break;
    case Kind::character:
    case Kind::right:
    case Kind::other:
      break;
  }
  return Reply::redraw;
}

void Screen::loadSteps(const VeskPaths& paths) {
  if (!focus_) return;
  std::optional<std::filesystem::path> file = focus_->stepsFile(paths);
  hasStepsFile_ = file.has_value();
  steps_ = file ? VeskFiles::steps(*file) : std::vector<Step>{};
}

std::vector<Line> Screen::historyBody(const MenuFacts& facts, const std::vector<RunDay>& days) {
  std::vector<Line> lines{line("History", Tone::strong)};
  std::vector<Line> history =
      historyLines(days, facts.now, [&](const std::filesystem::path& folder) {
        auto [place, added] = places_.try_emplace(folder.string());
        if (added) place->second = RunPlace::fromFolder(folder);
        return place->second;
      });
  lines.insert(lines.end(), history.begin(), history.end());
  return lines;
}

std::vector<Line> Screen::body(const MenuFacts& facts) {
  switch (view_) {
    case View::menu:
      return menuLines(facts);
    case View::history:
      return historyBody(facts, historyDays(facts));
    case View::steps:
      return focus_ ? stepsLines(*focus_, hasStepsFile_, steps_) : std::vector<Line>{};
    case View::resume:
      return focus_ ? resumeLines(*focus_) : std::vector<Line>{};
    case View::setup:
      return setupLines(setup_, facts.home);
  }
  return {};
}

Page Screen::page(const MenuFacts& facts, const std::vector<RunNotice>& notices) {
  Page page;
  page.header = headerLines(facts);
  std::vector<Line> shown = noticeLines(notices);
  page.header.insert(page.header.end(), shown.begin(), shown.end());
  page.footer = {line(keysHelp(view_), Tone::dim)};
  if (view_ == View::history) {
    // The history is built once per page: its lines and its rows come from the same days.
    std::vector<RunDay> days = historyDays(facts);
    page.body = historyBody(facts, days);
    page.selected = settle(historyRows(days));
  } else {
    page.body = body(facts);
    if (isList(view_)) page.selected = settle(rows(facts));
  }
  return page;
}

}  // namespace vesk::menu
