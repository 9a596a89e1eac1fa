#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/RunPlace.hpp"
#include "VeskKit/Step.hpp"
#include "apps/VeskApp/DetailText.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/vesk-menu/Frame.hpp"
#include "apps/vesk-menu/Keys.hpp"

namespace vesk::menu {

using app::MenuFacts;
using app::SetupAnswer;

// The full-screen menu's state: which screen is shown, the selected run of each list and where
// it scrolls. It turns keys into moves and builds the page for the current facts.
class Screen {
 public:
  enum class View { menu, history, steps, resume, setup };
  // What the owner has to do after a key.
  enum class Reply { redraw, quit, askSetup };

  [[nodiscard]] Reply press(Key key, const MenuFacts& facts);
  [[nodiscard]] Page page(const MenuFacts& facts, const std::vector<RunNotice>& notices);

  [[nodiscard]] View view() const { return view_; }
  // Reads the progress lines of the run shown on the steps screen.
  void loadSteps(const VeskPaths& paths);
  // The setup report's answer; nothing while it is awaited.
  void answerSetup(std::optional<SetupAnswer> answer) { setup_ = std::move(answer); }
  // The data changed: places of runs are looked up again.
  void dataChanged() { places_.clear(); }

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

  [[nodiscard]] std::vector<RunEntry> rows(const MenuFacts& facts);
  // The selected index among `rows`, after the list changed; nothing for an empty list.
  std::optional<std::size_t> settle(const std::vector<RunEntry>& rows);
  void move(std::ptrdiff_t by, const MenuFacts& facts);
  void open(View view);
  // The steps or resume screen of the selected run (from a list) or of the run shown.
  void showRun(View view, const MenuFacts& facts);
  void back();
  std::vector<Line> body(const MenuFacts& facts);
  // The history screen's lines for `days`, each run with its repository and branch.
  std::vector<Line> historyBody(const MenuFacts& facts, const std::vector<RunDay>& days);

  View view_ = View::menu;
  View from_ = View::menu;  // where the steps and resume screens go back to
  Selection menuSelection_{};
  Selection historySelection_{};
  std::optional<RunEntry> focus_{};  // the run of the steps and resume screens
  std::vector<Step> steps_{};
  bool hasStepsFile_ = false;
  bool followEnd_ = true;
  std::optional<SetupAnswer> setup_{};
  std::map<std::string, RunPlace> places_{};
};

}  // namespace vesk::menu
