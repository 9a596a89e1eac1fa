#pragma once

// How the application layer hands work back to the thread that owns a front end's state.

#include <functional>

namespace vesk::app {

// Hands `task` to the owner's thread, to run there later, in the order posted. Any thread may
// call it, also after the object that posted has gone (such a task checks that itself), so
// it must stay callable as long as a copy of it lives. It may drop tasks once the owner's
// thread is ending. A libuv front end uses LoopPost (LoopPost.hpp); a Qt front end posts to its
// event loop, e.g. [w = QPointer(widget)](auto task) {
//   QMetaObject::invokeMethod(qApp, [w, task = std::move(task)] { if (w) task(); },
//                             Qt::QueuedConnection); }.
using Post = std::function<void(std::function<void()> task)>;

}  // namespace vesk::app
