/*
 * Holds one process watch at a time and reports its end through onExit.
 */
#include "apps/VeskApp/ListenerExit.hpp"

#include <utility>

namespace vesk::app {

ListenerExit::ListenerExit(uv_loop_t* loop, std::function<void()> onExit)
    : loop_(loop), onExit_(std::move(onExit)) {}

void ListenerExit::watch(std::int32_t pid) {
  // pid_ outlives the watch, so repeating an ended pid starts no new one.
  if (pid == pid_) return;
  pid_ = pid;
  exit_.reset();
  if (pid <= 0) return;
  exit_ = std::make_unique<platform::ProcessEnd>(loop_, pid, [this] {
    exit_.reset();
    if (onExit_) onExit_();
  });
}

}  // namespace vesk::app
