/*
 * Holds a bounded list of notices, each with its own deadline. It has no timer and reads no clock:
 * the caller passes the time in, wakes at nextExpiry() and then calls expire().
 */
#include "apps/vesk-menu/NoticeBoard.hpp"

#include <algorithm>

namespace vesk::menu {

void NoticeBoard::add(RunNotice notice, Clock::time_point now) {
  entries_.push_front(Entry{.notice = std::move(notice), .until = now + shownFor_});
  while (entries_.size() > most_) entries_.pop_back();
}

void NoticeBoard::withdrawWaiting(std::string_view runId) {
  std::string prefix = RunNotice::waitingPrefix(runId);
  std::erase_if(entries_, [&](const Entry& e) { return e.notice.id.starts_with(prefix); });
}

void NoticeBoard::expire(Clock::time_point now) {
  // The deadline itself counts as over, so a timer that fires exactly then removes the entry
  // instead of being set again for the same moment.
  std::erase_if(entries_, [&](const Entry& e) { return e.until <= now; });
}

std::vector<RunNotice> NoticeBoard::shown() const {
  std::vector<RunNotice> notices;
  for (const Entry& e : entries_) notices.push_back(e.notice);
  return notices;
}

std::optional<NoticeBoard::Clock::time_point> NoticeBoard::nextExpiry() const {
  if (entries_.empty()) return std::nullopt;
  return std::min_element(entries_.begin(), entries_.end(),
                          [](const Entry& a, const Entry& b) { return a.until < b.until; })
      ->until;
}

}  // namespace vesk::menu
