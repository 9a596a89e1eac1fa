#pragma once

#include <termios.h>

#include <optional>

#include "apps/vesk-menu/Frame.hpp"

namespace vesk::menu {

// Holds a terminal in the state a full-screen program needs (keys arrive one by one and are
// not echoed, output goes to the alternate screen, the cursor is hidden, the mouse's buttons
// and wheel are reported) and gives it back as it was found, its file status flags included.
// Ctrl-C and Ctrl-Z still send their signals.
class RawTerminal {
 public:
  RawTerminal(int input, int output) : input_(input), output_(output) {}
  ~RawTerminal() { leave(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Takes the terminal; false when `input` is not a terminal or its modes cannot be set.
  bool enter();
  // Gives the terminal back as it was found; nothing when it was not taken.
  void leave();

  // The size of the output's terminal; 80 by 24 when it cannot be told.
  [[nodiscard]] Size size() const;

  // Writes all of `bytes` to the output; false when the output is gone.
  bool write(std::string_view bytes) const;

 private:
  int input_;
  int output_;
  std::optional<termios> found_{};
  int foundFlags_ = -1;  // the input's file status flags
};

}  // namespace vesk::menu
