#pragma once

#include <string>
#include <vector>

namespace vesk::app {

// One run of veskctl that a person sees listed before it runs.
struct ToolCommand {
  std::vector<std::string> arguments{};  // the words after the program name, passed as they are

  // The command as a person would type it: "veskctl roots add '/home/me/clones dir'". A word
  // of only ASCII letters, digits and @%+=:,./_- stays as it is; any other (also "") is
  // single-quoted; control characters are then made visible (a line break shows as "␊").
  [[nodiscard]] std::string typed() const;

  bool operator==(const ToolCommand&) const = default;
};

// What came of one listed command.
struct CommandRun {
  enum class State {
    waiting,  // not started yet
    running,
    done,     // exited with status 0
    failed,   // exited otherwise, could not start, or didn't end in time
    skipped,  // not run: one before it failed
  };

  ToolCommand command{};
  State state = State::waiting;
  // With `failed`: what went wrong and what the tool said, made visible, one line each
  // ("exited with status 2", "veskctl: usage: …"); with `done`, what it printed, if anything.
  std::vector<std::string> said{};

  bool operator==(const CommandRun&) const = default;
};

}  // namespace vesk::app
