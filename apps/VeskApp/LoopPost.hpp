#pragma once

#include <memory>

#include "apps/VeskApp/Post.hpp"
#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// Posts onto a libuv loop: the tasks run on the loop's thread, in the order posted. Tasks
// posted after the LoopPost has gone are dropped.
class LoopPost {
 public:
  explicit LoopPost(uv_loop_t* loop);
  ~LoopPost();
  LoopPost(const LoopPost&) = delete;
  LoopPost& operator=(const LoopPost&) = delete;

  // The Post to hand to the application layer; it may outlive this object.
  [[nodiscard]] Post post() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  uv::Wakeup wakeup_;
};

}  // namespace vesk::app
