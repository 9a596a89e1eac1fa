#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "VeskKit/internal/ProcessEnd.hpp"
#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// Tells its owner when the listener process ends, which changes no file of the data directory
// (its state.json stays as it was): at once on Linux and macOS, within half a second on other
// systems. A listener of another parent that stays a zombie there is left to the owner's
// once-a-minute look.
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
