#include "apps/VeskApp/CommandCall.hpp"

#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk::app {

// What the waiting thread and the loop's thread share.
struct CommandCall::Shared {
  std::mutex mutex;
  uv::Wakeup* wakeup = nullptr;  // none once the call has gone away
  std::uint64_t latest = 0;      // the number of the latest call
  std::optional<Outcome> outcome{};
};

CommandCall::CommandCall(uv_loop_t* loop)
    : shared_(std::make_shared<Shared>()), wakeup_(loop, [this] {
        std::optional<Outcome> outcome;
        {
          std::lock_guard lock(shared_->mutex);
          outcome = std::exchange(shared_->outcome, std::nullopt);
        }
        if (outcome && done_) done_(*outcome);
      }) {
  shared_->wakeup = &wakeup_;
}

CommandCall::~CommandCall() {
  std::lock_guard lock(shared_->mutex);
  shared_->wakeup = nullptr;
}

void CommandCall::start(const VeskCommand& command, std::vector<std::string> arguments,
                        std::chrono::milliseconds deadline,
                        std::function<void(const Outcome&)> done) {
  done_ = std::move(done);
  std::uint64_t number;
  {
    std::lock_guard lock(shared_->mutex);
    number = ++shared_->latest;
    shared_->outcome.reset();
  }
  std::future<VeskCommand::Result> result = command.run(std::move(arguments), deadline);
  // The future gives no call back: a thread of its own waits for it.
  std::thread([shared = shared_, number, result = std::move(result)]() mutable {
    Outcome outcome;
    try {
      outcome = result.get();
    } catch (const std::exception& error) {
      outcome = std::unexpected(std::string(error.what()));
    }
    std::lock_guard lock(shared->mutex);
    if (shared->wakeup == nullptr || number != shared->latest) return;
    shared->outcome = std::move(outcome);
    shared->wakeup->send();
  }).detach();
}

}  // namespace vesk::app
