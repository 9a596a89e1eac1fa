#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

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
    EXPECT_EQ(process::run(shell(c.script, deadline)),
              (process::Exit{.status = c.status, .output = c.output}));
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

}  // namespace
}  // namespace vesk
