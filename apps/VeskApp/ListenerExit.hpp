#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "VeskKit/internal/ProcessEnd.hpp"
#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// Tells its owner at once when the listener process ends, which changes no file of the data
// directory (its state.json stays as it was). Where the system cannot watch a process (with
// the portable backend, one that is not a child of this process), nothing is reported and the
// owner's once-a-minute look has to do.
class ListenerExit {
 public:
  ListenerExit(uv_loop_t* loop, std::function<void()> onExit);

  // Watches process `pid`, replacing an earlier watch; 0 or less stops watching.
  void watch(std::int32_t pid);

 private:
  uv_loop_t* loop_;
  std::function<void()> onExit_;
  std::int32_t pid_ = 0;
  std::unique_ptr<platform::ProcessEnd> exit_;
};

}  // namespace vesk::app
