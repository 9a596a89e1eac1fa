#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VeskKit/VeskCommand.hpp"
#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// Runs the control tool in the background and hands what came of it to the loop's thread.
// One call at a time: a new call drops the answer of the one before. Going away drops the
// answer of a call still running, which then ends on its own.
class CommandCall {
 public:
  // The command's result, or why it could not be started.
  using Outcome = std::expected<VeskCommand::Result, std::string>;

  explicit CommandCall(uv_loop_t* loop);
  ~CommandCall();
  CommandCall(const CommandCall&) = delete;
  CommandCall& operator=(const CommandCall&) = delete;

  // Runs `command` with `arguments`; a child still running after `deadline` is ended. `done`
  // runs on the loop's thread.
  void start(const VeskCommand& command, std::vector<std::string> arguments,
             std::chrono::milliseconds deadline, std::function<void(const Outcome&)> done);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  uv::Wakeup wakeup_;
  std::function<void(const Outcome&)> done_{};
};

}  // namespace vesk::app
