#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// The log vesk-listen appends to, its failure included, in home directory `home`: on macOS
// ~/Library/Logs/Vesk/vesk.log (none where ~/Library/Logs is missing); elsewhere
// $XDG_STATE_HOME/vesk/vesk.log, by default ~/.local/state/vesk/vesk.log.
[[nodiscard]] std::filesystem::path launcherLog(const std::filesystem::path& home);

// Starts the listener from a front end as the login entry does: the launcher, in a session of
// its own, its standard streams on /dev/null and no other descriptor of the front end, so that
// it outlives the front end. Until the session reads a listener that runs, the front end hears
// why a launcher ended; the loop reaps every launcher started here for as long as it runs.
class ListenerStart {
 public:
  // `failed` runs on the loop with why a start did not get the listener going: the launcher
  // could not be started, ended before the listener was seen (the last line it logged, else
  // its exit status), or no listener was seen within the time a launcher takes.
  ListenerStart(uv_loop_t* loop, std::filesystem::path launcher, std::filesystem::path log,
                std::function<void(const std::string& why)> failed);
  // The launchers go on; the loop only stops watching them.
  ~ListenerStart();
  ListenerStart(const ListenerStart&) = delete;
  ListenerStart& operator=(const ListenerStart&) = delete;

  // Starts the launcher, unless one started here is still getting the listener going.
  void start();
  // The session reads a listener that runs: what the launcher does from now on is that
  // listener's, and the next start is a new one.
  void listening();
  // Whether a launcher started here has neither ended nor been seen listening, within the
  // time a launcher takes (the login shell's search path included).
  [[nodiscard]] bool starting() const { return current_ != nullptr; }
  // Why the last start failed; empty after a start that did not, or once a listener runs.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  struct Child;
  void ended(Child& child, std::int64_t status, int signal);
  void fail(std::string why);

  uv_loop_t* loop_;
  std::filesystem::path launcher_;
  std::filesystem::path log_;
  std::function<void(const std::string&)> failed_;
  std::vector<Child*> children_{};  // every launcher not yet reaped
  Child* current_ = nullptr;        // the one whose listener is awaited
  std::string failure_{};
  uv::Timer giveUp_;
};

}  // namespace vesk::app
