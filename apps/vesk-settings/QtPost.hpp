#pragma once

#include <memory>

#include "apps/VeskApp/Post.hpp"

class QObject;

namespace vesk::settings {

// Posts the application layer's tasks to `owner`'s thread through Qt's event loop. Tasks
// posted after this object has gone are dropped; the Post may outlive it.
class QtPost {
 public:
  explicit QtPost(QObject* owner);
  ~QtPost();
  QtPost(const QtPost&) = delete;
  QtPost& operator=(const QtPost&) = delete;

  [[nodiscard]] app::Post post() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vesk::settings
