#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "VeskKit/internal/ChildProcess.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

process::Request shell(std::string script, std::optional<process::Deadline> deadline = {}) {
  return {.executable = "/bin/sh",
          .arguments = {"-c", std::move(script)},
          .environment = std::nullopt,
          .input = process::Input::inherit,
          .errors = process::Errors::merged,
          .ownSession = false,
          .deadline = deadline};
}

TEST(ChildProcess, NullStreamsGiveEndOfInputAndDropErrors) {
  process::Request request = shell("cat; echo out; echo err >&2");
  request.input = process::Input::null;
  request.errors = process::Errors::null;
  EXPECT_EQ(process::run(request), (process::Exit{.status = 0, .output = "out\n"}));
}

TEST(ChildProcess, GivenEnvironmentReplacesTheInheritedOne) {
  ASSERT_EQ(::setenv("VESK_INHERITED", "yes", 1), 0);
  process::Request request = shell("echo \"${ONLY-unset} ${VESK_INHERITED-unset}\"");
  request.environment = std::vector<std::string>{"ONLY=given"};
  EXPECT_EQ(process::run(request).output, "given unset\n");
  request.environment = std::nullopt;
  EXPECT_EQ(process::run(request).output, "unset yes\n");
}

TEST(ChildProcess, ProgramThatCannotStartThrowsItsErrno) {
  testing::TempDir directory;
  std::filesystem::path notExecutable = directory.write("plain", "echo hi\n");
  struct Case {
    std::string executable;
    int error;
  };
  for (const Case& c : {Case{(directory.path() / "missing").string(), ENOENT},
                        Case{notExecutable.string(), EACCES}}) {
    SCOPED_TRACE(c.executable);
    try {
      static_cast<void>(process::run({.executable = c.executable}));
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error);
    }
  }
  EXPECT_FALSE(testing::hasChildren());
}

// The escalation of a deadline, with short times: each case says what ends the child and
// how long that may take at the least.
TEST(ChildProcess, DeadlineTerminatesThenKillsThenStopsReading) {
  struct Case {
    std::string name;
    std::string script;
    int status;
    std::string output;
    std::chrono::milliseconds atLeast;
  };
  const process::Deadline deadline{.terminateAfter = 100ms, .killAfter = 300ms};
  const Case cases[] = {
      {"runs on", "echo started; exec sleep 30", SIGTERM, "started\n", 100ms},
      {"ignores SIGTERM", "trap '' TERM; echo started; while :; do sleep 0.05; done", SIGKILL,
       "started\n", 400ms},
      {"closes its output and runs on", "echo started; exec >&- 2>&-; exec sleep 30", SIGTERM,
       "started\n", 100ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(
        process::run(shell(c.script, deadline)),
        (process::Exit{
            .status = c.status, .output = c.output, .ending = process::Exit::Ending::deadline}));
    auto took = Clock::now() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, 10s);
  }
  EXPECT_FALSE(testing::hasChildren());
}

TEST(ChildProcess, ReadEndsAtTheHardDeadlineWhileAnotherProcessHoldsTheOutput) {
  // The shell exits at once; the sleep it leaves behind keeps the pipe open.
  Clock::time_point start = Clock::now();
  process::Exit exit = process::run(
      shell("sleep 30 & echo $!", process::Deadline{.terminateAfter = 100ms, .killAfter = 200ms}));
  auto took = Clock::now() - start;
  pid_t holder = std::stoi(exit.output);
  ::kill(holder, SIGKILL);
  EXPECT_EQ(exit.status, 0);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
}

TEST(ChildProcess, WithoutDeadlineWaitsForAChildThatClosedItsOutput) {
  EXPECT_EQ(process::run(shell("printf early; exec >&- 2>&-; sleep 0.2; exit 4")),
            (process::Exit{.status = 4, .output = "early"}));
}

// Output past the limit is never kept, and the child that writes it is ended at once, however
// it treats SIGTERM and SIGPIPE.
TEST(ChildProcess, KeepsAtMostTheLimitAndEndsTheWriter) {
  struct Case {
    std::string name;
    std::string script;
    std::optional<process::Deadline> deadline;
  };
  const Case cases[] = {
      {"floods after a head", "printf head; exec cat /dev/zero", std::nullopt},
      {"ignores SIGTERM and SIGPIPE",
       "printf head; trap '' TERM PIPE; while :; do printf 0123456789abcdef; done",
       process::Deadline{.terminateAfter = 60s, .killAfter = 200ms}},
  };
  constexpr std::size_t kLimit = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process::Request request = shell(c.script, c.deadline);
    request.keepAtMost = kLimit;
    Clock::time_point start = Clock::now();
    process::Exit exit = process::run(request);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(exit.ending, process::Exit::Ending::outputLimit);
    EXPECT_EQ(exit.output.size(), kLimit);
    EXPECT_TRUE(exit.output.starts_with("head"));
    EXPECT_NE(exit.status, 0);
  }
  process::Request small = shell("printf 0123456789");
  small.keepAtMost = 4;
  EXPECT_EQ(process::run(small).output, "0123");
  EXPECT_FALSE(testing::hasChildren());
}

// A child in a session of its own is signalled with its process group: what it left behind
// ends with it, whether it holds the output or not.
TEST(ChildProcess, DeadlineEndsTheWholeGroupOfAChildInItsOwnSession) {
  testing::TempDir directory;
  struct Case {
    std::string name;
    std::string script;
  };
  const Case cases[] = {
      {"leaves a process holding the output", "sleep 30 & echo $! > left; echo printed"},
      {"runs on beside a quiet process",
       "sleep 30 > /dev/null 2>&1 & echo $! > left; exec sleep 30"},
      {"ignores SIGTERM beside a process that does too",
       "(trap '' TERM; exec sleep 30) > /dev/null 2>&1 & echo $! > left; trap '' TERM; "
       "while :; do sleep 0.05; done"},
  };
  // The deadlines leave a loaded machine time to start what is left behind and say its pid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process::Request request =
        shell("cd '" + directory.path().string() + "' || exit 1; " + c.script,
              process::Deadline{.terminateAfter = 1s, .killAfter = 2s});
    request.ownSession = true;
    static_cast<void>(process::run(request));
    pid_t left = testing::pidIn(directory.path() / "left");
    ASSERT_GT(left, 0);
    EXPECT_TRUE(testing::awaitGone(left, 5s));
  }
}

// Every descriptor a run makes is close-on-exec, and is so before any other thread can start a
// child: children started together from several threads hold what this process lets every
// child inherit, and never another run's pipe, which would keep that run reading.
TEST(ChildProcess, ChildrenStartedTogetherHoldNoneOfEachOthersPipes) {
  const process::Request listing{.executable = "/bin/ls", .arguments = {"/dev/fd/"}};
  // The test's runner may hand on descriptors of its own: those are in every listing.
  const std::string alone = process::run(listing).output;
  ASSERT_FALSE(alone.empty());
  std::vector<std::future<std::vector<std::string>>> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.push_back(std::async(std::launch::async, [&] {
      std::vector<std::string> different;
      for (int run = 0; run < 50; ++run) {
        if (std::string output = process::run(listing).output; output != alone) {
          different.push_back(output);
        }
      }
      return different;
    }));
  }
  for (auto& thread : threads) EXPECT_THAT(thread.get(), ::testing::IsEmpty()) << alone;
}

// Where SIGCHLD is ignored the system reaps children itself and their status is lost: the run
// says so rather than make one up, and still gives the output.
TEST(ChildProcess, StatusThatCannotBeKnownIsNone) {
  struct Case {
    std::string name;
    std::string script;
    std::optional<process::Deadline> deadline;
  };
  const Case cases[] = {
      {"exits with 3", "echo out; exit 3", std::nullopt},
      {"ended by SIGTERM", "echo out; exec sleep 30",
       process::Deadline{.terminateAfter = 50ms, .killAfter = 1s}},
  };
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process::Exit exit = process::run(shell(c.script, c.deadline));
    EXPECT_EQ(exit.status, std::nullopt);
    EXPECT_EQ(exit.output, "out\n");
  }
  ASSERT_EQ(::sigaction(SIGCHLD, &saved, nullptr), 0);
  EXPECT_EQ(process::run(shell("exit 3")).status, 3);
}

// endAll reaches every run in progress, on whatever thread: SIGTERM first, SIGKILL after the
// grace to those that ignore it, and each run returns as usual.
TEST(ChildProcess, EndAllEndsEveryRunInProgress) {
  testing::TempDir directory;
  struct Case {
    std::string name;
    std::string script;  // writes its pid to the file "started" once it is ready for signals
    bool ownSession;
    int status;
  };
  const Case cases[] = {
      {"runs on", "echo $$ > started.tmp; mv started.tmp started; exec sleep 30", false, SIGTERM},
      {"ignores SIGTERM",
       "trap '' TERM; echo $$ > started.tmp; mv started.tmp started; while :; do sleep 0.05; "
       "done",
       false, SIGKILL},
      {"own session", "echo $$ > started.tmp; mv started.tmp started; exec sleep 30", true,
       SIGTERM},
  };
  std::vector<std::future<process::Exit>> runs;
  std::vector<pid_t> pids;
  for (const Case& c : cases) {
    std::filesystem::path folder = directory.path() / c.name;
    std::filesystem::create_directories(folder);
    process::Request request = shell("cd '" + folder.string() + "' && " + c.script);
    request.ownSession = c.ownSession;
    runs.push_back(std::async(std::launch::async, [request] { return process::run(request); }));
    pids.push_back(testing::awaitPidIn(folder / "started", 10s));
  }
  Clock::time_point start = Clock::now();
  process::endAll(300ms);
  auto took = Clock::now() - start;
  EXPECT_GE(took, 300ms);  // one ignores SIGTERM
  EXPECT_LT(took, 5s);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Reaped before endAll returned; the value reaches the future a moment later.
    EXPECT_TRUE(testing::awaitGone(pids[i], 0s));
    ASSERT_EQ(runs[i].wait_for(5s), std::future_status::ready);
    process::Exit exit = runs[i].get();
    EXPECT_EQ(exit.status, cases[i].status);
    EXPECT_EQ(exit.ending, process::Exit::Ending::endAll);
  }
  // Nothing in progress: nothing to wait for, and later runs are not affected.
  start = Clock::now();
  process::endAll(5s);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(process::run(shell("exit 5")).status, 5);
}

}  // namespace
}  // namespace vesk
