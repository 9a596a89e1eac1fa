/*
 * Turns key presses into changes of view, selection and scroll, and builds the page that shows the
 * result. While setup or settings is open, its own screen object gets the keys first, apart from ?
 * and , outside a text field. What this code can't do itself, such as starting the listener, goes
 * back to the owner as a reply. The facts are passed in on each call, so a chosen run is matched
 * again by id whenever a list is used. Steps and resume work on a copy of the run, which keeps
 * them on it when the lists change.
 */
#include "apps/vesk-menu/Screen.hpp"

#include <algorithm>
#include <iterator>

#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "apps/VeskApp/HistoryText.hpp"

namespace vesk::menu {

using namespace app;

namespace {

using Kind = Key::Kind;

// Counts rows in a list and lines in text, whatever the height of the screen.
constexpr std::ptrdiff_t kPage = 10;
constexpr std::ptrdiff_t kWheelLines = 3;  // a notch of the wheel over text; over a list, a row

// The keys of `view`; with `listen`, the key that starts the listener among them.
std::string keysHelp(Screen::View view, bool listen) {
  switch (view) {
    case Screen::View::menu:
      // The l key is offered only while no listener runs, since press() ignores it otherwise.
      return listen
                 ? "↑↓ move  ↵ progress  r resume  h history  s setup  , settings  l listen  ? "
                   "keys  q quit"
                 : "↑↓ move  ↵ progress  r resume  h history  s setup  , settings  ? keys  q quit";
    case Screen::View::history:
      return "↑↓ move  ↵ progress  r resume  esc back  ? keys  q quit";
    case Screen::View::steps:
      return "↑↓ scroll  r resume  esc back  ? keys  q quit";
    case Screen::View::resume:
      return "↑↓ scroll  esc back  ? keys  q quit";
    case Screen::View::setup:
    case Screen::View::settings:
      return "";  // the setup screens say their own
    case Screen::View::keys:
      return "↑↓ scroll  esc back  q quit";
  }
  return "";
}

std::vector<Line> keysLines() {
  // The spaces after the keys form the column: each key text is 16 characters wide, counted in
  // characters and not in bytes.
  auto key = [](std::string keys, std::string what) {
    return Line{.spans = {{.text = std::move(keys), .tone = Tone::strong},
                          {.text = std::move(what), .tone = Tone::plain}},
                .row = {},
                .wraps = false};
  };
  return {line("Keys", Tone::strong),
          key("  ↑ ↓  k j      ", "move the selection, or scroll"),
          key("  PgUp PgDn     ", "a page up or down"),
          key("  Home End      ", "the first or the last"),
          key("  ↵             ", "the progress of the selected run"),
          key("  r             ", "the command that resumes the run"),
          key("  h             ", "the run history, and back"),
          key("  s             ", "setup: the seven steps; 1-7 open one, esc goes back"),
          key("  ,             ", "settings and the command links"),
          key("  l             ", "start the listener, while none runs"),
          key("  esc ← ⌫       ", "back"),
          key("  ?             ", "these keys, and back"),
          key("  q  Ctrl-C     ", "quit"),
          line("Mouse", Tone::strong),
          key("  wheel         ", "scrolls"),
          key("  click         ", "selects a run or a row"),
          line("In setup and settings", Tone::strong),
          key("  space         ", "tick, untick or pick the row under the cursor"),
          key("  a             ", "add a folder (step 2); ~/ is your home folder"),
          key("  ↵             ", "list the step's commands; ↵ again runs them, esc doesn't"),
          key("  r             ", "check again (step 1)"),
          key("  space ↵       ", "start at login on or off (step 7)"),
          key("  type, paste   ", "the pairing line (step 3), a number or a tool's name")};
}

bool isList(Screen::View view) {
  return view == Screen::View::menu || view == Screen::View::history;
}

}  // namespace

// The returned functions borrow from this screen. The menu's read menuRows_, which the next call
// replaces, and the history's refer to the list in history_, which a rebuild destroys, so a Rows
// is for immediate use. A view without a list gets a count of 0 and empty functions that must not
// be called.
Screen::Rows Screen::rows(const MenuFacts& facts) {
  if (view_ == View::menu) {
    menuRows_ = menuRows(facts.snapshot);
    return Rows{.count = menuRows_.size(),
                .at = [this](std::size_t row) { return menuRows_[row]; },
                .find = [this](std::string_view id, std::size_t) -> std::optional<std::size_t> {
                  auto same = std::ranges::find(menuRows_, id, &RunEntry::id);
                  if (same == menuRows_.end()) return std::nullopt;
                  return static_cast<std::size_t>(same - menuRows_.begin());
                }};
  }
  if (view_ != View::history) return {};
  const HistoryList& list = history(facts);
  return Rows{
      .count = list.rowCount(),
      .at = [&list](std::size_t row) { return list.row(row); },
      .find = [&list](std::string_view id, std::size_t near) { return list.find(id, near); }};
}

// The list is reused until dataChanged() drops it, the day changes or the calendar differs. One
// built at 23:50 is built again by the first call after midnight, even if no run changed. The
// reference is good until the next rebuild.
const HistoryList& Screen::history(const MenuFacts& facts) {
  Instant day = facts.calendar.startOfDay(facts.now);
  // Days kept by the session are placed again in another zone.
  if (!history_ || day != historyDay_ || facts.calendar != historyCalendar_) {
    // From the records by day that a session keeps, the cost is the number of days.
    if (facts.days != nullptr && facts.ids != nullptr) {
      history_.emplace(*facts.days, *facts.ids, facts.read.records, facts.read.state,
                       facts.read.alive, facts.now, facts.calendar, facts.locale);
    } else {
      history_.emplace(RunsIndex::days(facts.read.state, facts.read.alive, facts.read.records,
                                       facts.now, facts.calendar, facts.locale),
                       facts.now, facts.calendar);
    }
    historyDay_ = day;
    historyCalendar_ = facts.calendar;
    ++historyBuilds_;
  }
  return *history_;
}

std::optional<std::size_t> Screen::settle(const Rows& rows) {
  Selection& selection = view_ == View::history ? historySelection_ : menuSelection_;
  // The stored selection is left alone, so a chosen run can be found again once the list has rows.
  if (rows.count == 0) return std::nullopt;
  if (!selection.chosen) {
    // Until the person moves, the selection stays on the first row, so a new run that arrives
    // there takes it over.
    selection.index = 0;
  } else if (std::optional<std::size_t> same = rows.find(selection.id, selection.index)) {
    selection.index = *same;
  } else {
    // The chosen run is gone, so its place is kept, or the last row if the list got too short:
    // index 5 with 3 rows left becomes 2.
    selection.index = std::min(selection.index, rows.count - 1);
  }
  // Storing the id again makes the selection follow the run that took the place of a lost one.
  selection.id = rows.at(selection.index).id;
  return selection.index;
}

void Screen::move(std::ptrdiff_t by, const MenuFacts& facts) {
  if (!isList(view_)) {
    // Scrolling by hand stops the progress lines from following their newest; open() turns that on
    // again.
    followEnd_ = false;
    auto moved = static_cast<std::ptrdiff_t>(scroll) + by;
    // Clamped while still signed, because a negative sum cast to an unsigned size would become
    // huge: scroll 2 moved by -10 gives 0. There is no upper bound here.
    scroll = static_cast<std::size_t>(std::max<std::ptrdiff_t>(moved, 0));
    return;
  }
  Rows list = rows(facts);
  // Settling first makes the move start from where the run is now, not from its row on the last
  // page.
  std::optional<std::size_t> index = settle(list);
  if (!index) return;
  auto last = static_cast<std::ptrdiff_t>(list.count) - 1;
  // Row 3 of 8 moved by 10 stops at row 7. Home and End pass a distance of 2^30 and rely on this
  // clamp.
  auto to = std::clamp(static_cast<std::ptrdiff_t>(*index) + by, std::ptrdiff_t{0}, last);
  Selection& selection = view_ == View::history ? historySelection_ : menuSelection_;
  selection.index = static_cast<std::size_t>(to);
  selection.id = list.at(selection.index).id;
  selection.chosen = true;
}

void Screen::select(std::size_t row, const MenuFacts& facts) {
  if (view_ == View::setup || view_ == View::settings) {
    setup_.select(row);
    return;
  }
  if (!isList(view_)) return;
  Rows list = rows(facts);
  // A row past the end is ignored, not clamped, so such a click doesn't choose the last run.
  if (row >= list.count) return;
  Selection& selection = view_ == View::history ? historySelection_ : menuSelection_;
  selection = Selection{.id = list.at(row).id, .index = row, .chosen = true};
}

void Screen::open(View view) {
  if (view == View::steps || view == View::resume) {
    // The way back is recorded only when leaving a list. Going from the menu to steps and on to
    // resume keeps the menu here, so back() from resume skips steps.
    if (isList(view_)) from_ = view_;
  }
  view_ = view;
  // Scroll isn't remembered per view: a return from the keys screen starts at the top again, or at
  // the end for progress lines.
  scroll = 0;
  followEnd_ = true;
}

void Screen::showRun(View view, const MenuFacts& facts) {
  if (isList(view_)) {
    Rows list = rows(facts);
    std::optional<std::size_t> index = settle(list);
    if (!index) return;
    focus_ = list.at(*index);
  } else if (view_ != View::steps || view != View::resume) {
    // Outside a list, the one change allowed is from steps to resume, for the run already in
    // focus_.
    return;
  }
  open(view);
  // Reads the file of focus_, so it has to come after the run is set.
  if (view == View::steps) loadSteps(facts.paths);
}

void Screen::back() {
  if (view_ == View::keys) {
    open(keysFrom_);
  } else if (view_ == View::steps || view_ == View::resume) {
    open(from_);
  } else {
    open(View::menu);
  }
}

void Screen::paste(std::string_view text) {
  if (view_ == View::setup || view_ == View::settings) setup_.paste(text);
}

Screen::Reply Screen::press(Key key, const MenuFacts& facts) {
  // While a field takes text, ? and , belong to that text; otherwise they are handled further
  // down, as on the other screens.
  bool typing = setup_.takesText();
  if ((view_ == View::setup || view_ == View::settings) &&
      (typing || key.kind != Kind::character || (key.character != '?' && key.character != ','))) {
    // Each reply returns, so a key that setup handled doesn't also act on the views below.
    switch (setup_.press(key)) {
      case SetupScreen::Reply::back:
        open(View::menu);
        return Reply::redraw;
      case SetupScreen::Reply::quit:
        return Reply::quit;
      case SetupScreen::Reply::installLinks:
        return Reply::installLinks;
      case SetupScreen::Reply::redraw:
        return Reply::redraw;
    }
  }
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
        // Puts setup back to its list of steps. A return from the keys screen calls open() alone,
        // and so finds setup as it was left.
        setup_.openSteps();
        return Reply::askSetup;
      case ',':
        open(View::settings);
        setup_.openSettings();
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
      case 'l':
        return facts.read.alive ? Reply::redraw : Reply::startListener;
      case '?':
        // Going back here keeps the keys screen from being recorded as its own origin, which would
        // leave back() with no way out.
        if (view_ == View::keys) {
          back();
        } else {
          keysFrom_ = view_;
          open(View::keys);
        }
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
    case Kind::wheelUp:
      move(isList(view_) ? -1 : -kWheelLines, facts);
      break;
    case Kind::wheelDown:
      move(isList(view_) ? 1 : kWheelLines, facts);
      break;
    // Clicks arrive through select() and pasted text through paste(), so as keys they change
    // nothing.
    case Kind::character:
    case Kind::right:
    case Kind::click:
    case Kind::paste:
    case Kind::clearLine:
    case Kind::other:
      break;
  }
  return Reply::redraw;
}

void Screen::loadSteps(const VeskPaths& paths) {
  if (!focus_) return;
  std::optional<std::filesystem::path> file = focus_->stepsFile(paths);
  // Kept apart from the lines, so that a run without a progress file can be told from one whose
  // file gave no lines.
  hasStepsFile_ = file.has_value();
  steps_ = file ? VeskFiles::steps(*file) : std::vector<Step>{};
}

std::vector<Line> Screen::historyBody(const MenuFacts& facts, std::size_t first, std::size_t last) {
  // The body is the heading, then the history's lines.
  std::vector<Line> lines;
  if (first == 0 && last > 0) lines.push_back(line("History", Tone::strong));
  std::vector<Line> shown =
      history(facts).lines(first > 0 ? first - 1 : 0, last > 0 ? last - 1 : 0, facts.now,
                           [&](const std::filesystem::path& folder) {
                             // A folder is looked up for the first run that needs it, and the
                             // answer is reused until forgetPlaces().
                             auto [place, added] = places_.try_emplace(folder.string());
                             if (added) place->second = RunPlace::fromFolder(folder);
                             return place->second;
                           });
  std::ranges::move(shown, std::back_inserter(lines));
  return lines;
}

std::vector<Line> Screen::body(const MenuFacts& facts) {
  switch (view_) {
    case View::menu:
      return menuLines(facts);
    case View::history:
      return historyBody(facts, 0, history(facts).lineCount() + 1);
    case View::steps: {
      if (!focus_) return {};
      std::vector<Line> lines = stepsLines(*focus_, hasStepsFile_, steps_);
      if (facts.progressWatchError) {
        lines.push_back(line(notFollowing("progress", facts.progressWatchError), Tone::bad));
      }
      return lines;
    }
    case View::resume:
      return focus_ ? resumeLines(*focus_) : std::vector<Line>{};
    case View::setup:
    case View::settings:
      return setup_.view().body;
    case View::keys:
      return keysLines();
  }
  return {};
}

Page Screen::page(const MenuFacts& facts, const std::vector<RunNotice>& notices,
                  std::size_t screenRows) {
  Page page;
  page.header = headerLines(facts);
  if (listenerLine_) page.header.push_back(*listenerLine_);
  std::vector<Line> shown = noticeLines(notices);
  page.header.insert(page.header.end(), shown.begin(), shown.end());
  page.footer = {line(keysHelp(view_, !facts.read.alive), Tone::dim)};
  // The header above is kept; body, selection and key help come from the setup screen.
  if (view_ == View::setup || view_ == View::settings) {
    SetupScreen::View setupView = setup_.view();
    page.body = std::move(setupView.body);
    page.selected = setupView.selected;
    page.footer = {line(setupView.keys, Tone::dim)};
    return page;
  }
  if (view_ == View::history && screenRows > 0) {
    // Only the lines around the selected row: a screen's height either side of it is all the
    // frame can scroll to from where it was.
    const HistoryList& list = history(facts);
    // This asks for the history again with the same facts, so nothing is rebuilt and `list` stays
    // valid.
    page.selected = settle(rows(facts));
    std::size_t first = 0;
    std::size_t last = list.lineCount() + 1;
    if (page.selected) {
      auto [begin, end] = list.linesOf(*page.selected);
      // The added 1 is the heading. For a run whose history lines are 40 to 42 (42 not included)
      // on a screen of 24 rows, first is 41 - 24 = 17 and last is 42 + 1 + 24 = 67, or the end of
      // the body if that comes sooner.
      first = begin + 1 > screenRows ? begin + 1 - screenRows : 0;
      last = std::min(last, end + 1 + screenRows);
    }
    page.body = historyBody(facts, first, last);
    // Tells where this part begins in the whole body, since the lines before it were not built.
    page.bodyFirst = first;
  } else {
    page.body = body(facts);
    if (isList(view_)) page.selected = settle(rows(facts));
    if (view_ == View::steps && focus_) page.heading = stepsHeading(*focus_);
  }
  return page;
}

}  // namespace vesk::menu
