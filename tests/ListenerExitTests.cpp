#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "VeskKit/internal/ChildProcess.hpp"
#include "apps/VeskApp/ListenerExit.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/ProcessTesting.hpp"
#include "tests/Spawned.hpp"

namespace vesk::app {
namespace {

using namespace std::chrono_literals;

// These tests run against both platform backends: the listener the application started
// itself is a child of it; one started at login is not.
class ListenerExitTest : public testing::LoopTest {
 protected:
  static testing::Spawned sleeper() { return testing::Spawned({"/bin/sleep", "30"}, {}); }

  int calls_ = 0;
};

TEST_F(ListenerExitTest, AChildThatEndsIsToldOnceBeforeItIsReaped) {
  testing::Spawned child = sleeper();
  ASSERT_TRUE(child.started());
  {
    ListenerExit exit(&loop_, [&] { ++calls_; });
    exit.watch(child.pid());
    runPending();
    EXPECT_EQ(calls_, 0);
    ::kill(child.pid(), SIGTERM);
    EXPECT_TRUE(testing::runUntil(&loop_, [&] { return calls_ > 0; }));
    runPending();
    EXPECT_EQ(calls_, 1);
    // Still a zombie: the owner's own look (kill(pid, 0)) would not see the end yet.
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT),
              0);
    EXPECT_EQ(info.si_pid, child.pid());
  }
}

TEST_F(ListenerExitTest, AChildThatEndedBeforeTheWatchIsToldAtOnce) {
  testing::Spawned child({"/bin/sh", "-c", "exit 0"}, {});
  ASSERT_TRUE(child.started());
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
  ListenerExit exit(&loop_, [&] { ++calls_; });
  exit.watch(child.pid());
  EXPECT_TRUE(testing::runUntil(&loop_, [&] { return calls_ > 0; }));
}

TEST_F(ListenerExitTest, NothingIsToldOfAProcessNoLongerWatched) {
  testing::Spawned first = sleeper();
  testing::Spawned second = sleeper();
  ListenerExit exit(&loop_, [&] { ++calls_; });
  exit.watch(first.pid());
  exit.watch(second.pid());
  ::kill(first.pid(), SIGKILL);
  ASSERT_TRUE(testing::awaitGone(first.pid(), 5s));
  runPending();
  EXPECT_EQ(calls_, 0);
  exit.watch(0);
  ::kill(second.pid(), SIGKILL);
  ASSERT_TRUE(testing::awaitGone(second.pid(), 5s));
  runPending();
  EXPECT_EQ(calls_, 0);
}

// A listener started at login is no child of the application: its end is told all the same.
TEST_F(ListenerExitTest, AnotherParentsProcessIsToldOfToo) {
  process::Exit started = process::run({.executable = "/bin/sh",
                                        .arguments = {"-c", "sleep 30 >/dev/null 2>&1 & echo $!"},
                                        .input = process::Input::null});
  pid_t listener = std::stoi(started.output);
  ASSERT_GT(listener, 0);
  ListenerExit exit(&loop_, [&] { ++calls_; });
  exit.watch(listener);
  ::kill(listener, SIGTERM);
  ASSERT_TRUE(testing::awaitGone(listener, 5s));
  EXPECT_TRUE(testing::runUntil(&loop_, [&] { return calls_ > 0; }));
}

// SIGCHLD is the application's: watching a child and hearing of its end leave its handler as
// the application set it (here the default).
TEST_F(ListenerExitTest, TakesNoSignalOfTheApplication) {
  auto childSignal = [] {
    struct sigaction current {};
    ::sigaction(SIGCHLD, nullptr, &current);
    return current.sa_handler;
  };
  ASSERT_EQ(childSignal(), SIG_DFL);
  testing::Spawned child = sleeper();
  ListenerExit exit(&loop_, [&] { ++calls_; });
  exit.watch(child.pid());
  runPending();
  EXPECT_EQ(childSignal(), SIG_DFL);
  ::kill(child.pid(), SIGTERM);
  EXPECT_TRUE(testing::runUntil(&loop_, [&] { return calls_ > 0; }));
  EXPECT_EQ(childSignal(), SIG_DFL);
}

}  // namespace
}  // namespace vesk::app
