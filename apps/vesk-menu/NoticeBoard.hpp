#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "VeskKit/RunNotice.hpp"

namespace vesk::menu {

// The notices on screen: each stays for a while, newest first, and a waiting notice goes as
// soon as its run no longer waits.
class NoticeBoard {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NoticeBoard(Clock::duration shownFor = std::chrono::seconds(12), std::size_t most = 3)
      : shownFor_(shownFor), most_(most) {}

  // Puts `notice` on top; the oldest goes when more than `most` are shown.
  void add(RunNotice notice, Clock::time_point now);
  // Takes away the waiting notices of run `runId`: the person has answered.
  void withdrawWaiting(std::string_view runId);
  // Takes away the notices whose time is up.
  void expire(Clock::time_point now);

  // Newest first.
  [[nodiscard]] std::vector<RunNotice> shown() const;
  // When the next notice is due to go; nothing when none is shown.
  [[nodiscard]] std::optional<Clock::time_point> nextExpiry() const;

 private:
  struct Entry {
    RunNotice notice;
    Clock::time_point until;
  };
  Clock::duration shownFor_;
  std::size_t most_;
  std::deque<Entry> entries_{};  // newest first
};

}  // namespace vesk::menu
