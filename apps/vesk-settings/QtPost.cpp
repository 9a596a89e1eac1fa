#include "apps/vesk-settings/QtPost.hpp"

#include <QMetaObject>
#include <QObject>
#include <mutex>

namespace vesk::settings {

struct QtPost::Shared {
  std::mutex lock;
  QObject* owner = nullptr;  // null once the QtPost has gone
};

QtPost::QtPost(QObject* owner) : shared_(std::make_shared<Shared>()) { shared_->owner = owner; }

QtPost::~QtPost() {
  std::lock_guard hold(shared_->lock);
  shared_->owner = nullptr;
}

app::Post QtPost::post() const {
  return [shared = shared_](std::function<void()> task) {
    // Held while posting, so that the owner cannot go away in between; the task itself runs
    // later on the owner's thread, after it has checked that the owner is still there.
    std::lock_guard hold(shared->lock);
    if (shared->owner == nullptr) return;
    QMetaObject::invokeMethod(
        shared->owner,
        [shared, task = std::move(task)] {
          {
            std::lock_guard check(shared->lock);
            if (shared->owner == nullptr) return;
          }
          task();
        },
        Qt::QueuedConnection);
  };
}

}  // namespace vesk::settings
