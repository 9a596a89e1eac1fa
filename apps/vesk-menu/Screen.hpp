#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/RunPlace.hpp"
#include "VeskKit/Step.hpp"
#include "apps/VeskApp/DetailText.hpp"
#include "apps/VeskApp/HistoryText.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/vesk-menu/Frame.hpp"
#include "apps/vesk-menu/Keys.hpp"
#include "apps/vesk-menu/SetupScreen.hpp"

namespace vesk::menu {

using app::HistoryList;
using app::MenuFacts;

// The full-screen menu's state: which screen is shown, the selected run of each list and where
// it scrolls. It turns keys into moves and builds the page for the current facts.
class Screen {
 public:
  enum class View { menu, history, steps, resume, setup, settings, keys };
  // What the owner has to do after a key. askSetup: ask veskctl for its reports; installLinks:
  // run setup().linkSteps() in the terminal.
  enum class Reply { redraw, quit, askSetup, startListener, installLinks };

  // A key or a mouse report; a click does nothing here, the owner maps it to a row (select).
  [[nodiscard]] Reply press(Key key, const MenuFacts& facts);
  // Selects row `row` of the list shown, as a click on it does; nothing outside a list.
  void select(std::size_t row, const MenuFacts& facts);
  // The page for a screen of `screenRows` rows; 0 builds the whole body.
  [[nodiscard]] Page page(const MenuFacts& facts, const std::vector<RunNotice>& notices,
                          std::size_t screenRows = 0);

  [[nodiscard]] View view() const { return view_; }
  // Reads the progress lines of the run shown on the steps screen.
  void loadSteps(const VeskPaths& paths);
  // The setup and settings screens.
  [[nodiscard]] SetupScreen& setup() { return setup_; }
  // Text pasted with the terminal's bracketed paste.
  void paste(std::string_view text);
  // What was read changed: the history is built again when next shown.
  void dataChanged() { history_.reset(); }
  // Places of runs are looked up again (a branch may have moved).
  void forgetPlaces() { places_.clear(); }
  // A line under the header on how starting the listener goes ("Starting the listener…", why
  // it failed), shown on every page from now on; nothing for none.
  void listenerStart(std::optional<Line> line) { listenerLine_ = std::move(line); }
  // How many times the history was built.
  [[nodiscard]] std::size_t historyBuilds() const { return historyBuilds_; }

  // Where the body scrolls, kept from one frame to the next.
  std::size_t scroll = 0;
  // Whether the body shows its end (progress lines follow their newest).
  [[nodiscard]] bool toEnd() const { return view_ == View::steps && followEnd_; }

 private:
  // The selected run of a list: the first row until the person moves; then the run they
  // chose, found again by id, else by place.
  struct Selection {
    std::string id{};
    std::size_t index = 0;
    bool chosen = false;
  };

  // The runs of the list shown, built one at a time: the history's are not kept as entries.
  struct Rows {
    std::size_t count = 0;
    std::function<RunEntry(std::size_t)> at{};
    // The row of a run, looked for from a row near it.
    std::function<std::optional<std::size_t>(std::string_view id, std::size_t near)> find{};
  };

  [[nodiscard]] Rows rows(const MenuFacts& facts);
  // The selected index among `rows`, after the list changed; nothing for an empty list.
  std::optional<std::size_t> settle(const Rows& rows);
  void move(std::ptrdiff_t by, const MenuFacts& facts);
  void open(View view);
  // The steps or resume screen of the selected run (from a list) or of the run shown.
  void showRun(View view, const MenuFacts& facts);
  void back();
  std::vector<Line> body(const MenuFacts& facts);
  // The history of the facts, kept from one page to the next while the data and the day stay.
  const HistoryList& history(const MenuFacts& facts);
  // The history screen's lines `first` to `last` (not included), each run with its repository
  // and branch.
  std::vector<Line> historyBody(const MenuFacts& facts, std::size_t first, std::size_t last);

  View view_ = View::menu;
  View from_ = View::menu;      // where the steps and resume screens go back to
  View keysFrom_ = View::menu;  // where the keys screen goes back to
  Selection menuSelection_{};
  Selection historySelection_{};
  std::optional<RunEntry> focus_{};  // the run of the steps and resume screens
  std::vector<Step> steps_{};
  bool hasStepsFile_ = false;
  bool followEnd_ = true;
  SetupScreen setup_{};
  std::map<std::string, RunPlace> places_{};
  std::vector<RunEntry> menuRows_{};
  std::optional<HistoryList> history_{};
  Instant historyDay_{};  // the start of the day the history was built on
  std::optional<Calendar> historyCalendar_{};
  std::size_t historyBuilds_ = 0;
  std::optional<Line> listenerLine_{};
};

}  // namespace vesk::menu
