#include "apps/VeskApp/LoopPost.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace vesk::app {

// What the posting threads and the loop's thread share.
struct LoopPost::Shared {
  std::mutex mutex;
  uv::Wakeup* wakeup = nullptr;  // none once the LoopPost has gone
  std::deque<std::function<void()>> tasks{};
};

LoopPost::LoopPost(uv_loop_t* loop)
    : shared_(std::make_shared<Shared>()), wakeup_(loop, [this] {
        // Taken in one go: a task may post again, which comes on the next wake-up.
        std::deque<std::function<void()>> due;
        {
          std::lock_guard lock(shared_->mutex);
          due.swap(shared_->tasks);
        }
        for (std::function<void()>& task : due) task();
      }) {
  shared_->wakeup = &wakeup_;
}

LoopPost::~LoopPost() {
  std::lock_guard lock(shared_->mutex);
  shared_->wakeup = nullptr;
  shared_->tasks.clear();
}

Post LoopPost::post() const {
  return [shared = shared_](std::function<void()> task) {
    std::lock_guard lock(shared->mutex);
    if (shared->wakeup == nullptr) return;
    shared->tasks.push_back(std::move(task));
    shared->wakeup->send();
  };
}

}  // namespace vesk::app
