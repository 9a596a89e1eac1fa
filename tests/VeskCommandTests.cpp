/*
 * Checks, with real child processes, how a command is located, started, given its environment,
 * collected and ended. A run hands back a future, and reading it gives either a Result with status
 * and output or a std::system_error. The tests share the process's environment, signal handling,
 * descriptors and children, so what one test leaves behind is seen by the next. Those that count
 * descriptors or children, or ignore SIGCHLD, call ListenerPath::value() first, so that its first
 * lookup is already done.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::TempDir;

// The first run of a process asks the login shell for its PATH; a fresh HOME keeps the
// user's own start-up files out of it.
class FreshHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("HOME", home_.path().c_str(), 1); }

 private:
  // A member, so the directory lives as long as the environment object, which GoogleTest keeps
  // until the program ends.
  TempDir home_;
};
// Registered during static initialization, so SetUp() runs before the first test. GoogleTest takes
// ownership of the object; it must not be deleted here.
const auto* const freshHome = ::testing::AddGlobalTestEnvironment(new FreshHome);

VeskCommand shell() { return VeskCommand{.executable = "/bin/sh"}; }

// A script that runs until `directory` holds a file "release" or is gone.
std::string untilReleased(const TempDir& directory) {
  std::string folder = directory.path().string();
  // The path stands in single quotes, so it must not contain one itself. The check for the
  // directory lets the loop end even when a failed assertion leaves a test before it writes
  // "release".
  return "while [ -d '" + folder + "' ] && [ ! -e '" + folder + "/release' ]; do sleep 0.02; done";
}

VeskCommand::Result runShell(const std::string& script) {
  auto future = shell().run({"-c", script});
  // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. After a
  // timeout get() still blocks until the run ends.
  EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
  return future.get();
}

// The predicate stands in for the file system, so the result does not depend on what is installed
// on the machine.
TEST(VeskCommandLocate, TakesTheFirstCandidateThatIsExecutable) {
  std::string home = platform::homeDirectory();
  const std::string helper = "/Applications/Vesk.app/Contents/Helpers/veskctl";
  const std::string bun = home + "/.bun/bin/veskctl";
  struct Case {
    std::string name;
    std::set<std::string> executables;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"helper and homebrew", {helper, "/opt/homebrew/bin/veskctl"}, helper},
      {"only /usr/local", {"/usr/local/bin/veskctl"}, "/usr/local/bin/veskctl"},
      {"bun before homebrew", {bun, "/opt/homebrew/bin/veskctl"}, bun},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    auto isExecutable = [&](const std::string& path) {
      asked.push_back(path);
      return c.executables.contains(path);
    };
    std::optional<VeskCommand> command =
        VeskCommand::locate("/Applications/Vesk.app", isExecutable);
    EXPECT_EQ(command.has_value(), c.found.has_value());
    if (command && c.found) {
      EXPECT_EQ(command->executable, *c.found);
    }
    // Only a search that finds nothing has to go through the whole list, so this case is the one
    // that pins down the full order.
    if (!c.found) {
      EXPECT_EQ(asked, (std::vector<std::string>{helper, bun, "/opt/homebrew/bin/veskctl",
                                                 "/usr/local/bin/veskctl"}));
    }
  }
}

TEST(VeskCommandLocate, FileSystemTestWantsAnExecutableFile) {
  TempDir bundle;
  bundle.write("Contents/Helpers/veskctl", "#!/bin/sh\n");
  std::optional<VeskCommand> notYet = VeskCommand::locate(bundle.path());
  // The file has no execute permission yet. Another veskctl installed on the machine may still be
  // found, so the test only rules out the one in the bundle.
  EXPECT_TRUE(!notYet || notYet->executable != bundle.path() / "Contents/Helpers/veskctl");
  std::filesystem::permissions(bundle.path() / "Contents/Helpers/veskctl",
                               std::filesystem::perms::owner_all);
  EXPECT_EQ(VeskCommand::locate(bundle.path()),
            VeskCommand{.executable = bundle.path() / "Contents/Helpers/veskctl"});
}

TEST(VeskCommandRun, GivesStatusAndOutputAsWritten) {
  struct Case {
    std::string script;
    VeskCommand::Result result;
  };
  // The status is the exit code, or the signal number for a killed child. Both output streams
  // arrive merged in the order written. In the third case printf emits C3 A9, which is kept, and
  // FF, which becomes EF BF BD. The last child closes its outputs before it exits, so the end of
  // output must not be taken for the end of the process.
  const Case cases[] = {
      {"printf 'ok\\n'; exit 3", {.status = 3, .output = "ok\n"}},
      {"printf a; printf b >&2; printf c; printf d >&2", {.status = 0, .output = "abcd"}},
      {"printf 'caf\\303\\251 \\377\\n'", {.status = 0, .output = "caf\xC3\xA9 \xEF\xBF\xBD\n"}},
      {"printf 'died'; kill -KILL $$", {.status = SIGKILL, .output = "died"}},
      {"printf early; exec >&- 2>&-; sleep 0.2; exit 5", {.status = 5, .output = "early"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(runShell(c.script), c.result);
  }
}

TEST(VeskCommandRun, ChildSeesTheListenerPathAndNoColourAndEverythingElse) {
  ::setenv("NO_COLOR", "0", 1);
  ::setenv("PATH", "/nowhere", 1);
  ::setenv("VESK_PASSED_ON", "as is", 1);
  // The script needs only the shell's built-in printf, so the PATH set above cannot break it.
  // NO_COLOR goes in as 0 and must come out as 1.
  VeskCommand::Result result =
      runShell("printf '%s|%s|%s' \"$NO_COLOR\" \"$PATH\" \"$VESK_PASSED_ON\"");
  EXPECT_EQ(result.output, "1|" + ListenerPath::value() + "|as is");
}

TEST(VeskCommandRun, ProgramThatCannotStartSurfacesFromGet) {
  TempDir directory;
  std::filesystem::path plain = directory.write("plain", "#!/bin/sh\n");
  struct Case {
    std::filesystem::path executable;
    int error;
  };
  // The missing file gives ENOENT; the one written without execute permission gives EACCES. run()
  // stays outside the try block, because the error has to come from get().
  for (const Case& c : {Case{directory.path() / "missing", ENOENT}, Case{plain, EACCES}}) {
    SCOPED_TRACE(c.executable);
    auto future = VeskCommand{.executable = c.executable}.run({"status"});
    try {
      static_cast<void>(future.get());
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error);
    }
  }
}

TEST(VeskCommandRun, DeadlineEndsAChildThatRunsTooLong) {
  // With exec, sleep takes over the shell's process, so the signal hits it directly and no
  // grandchild keeps the output open. What was written before the deadline is kept.
  auto future = shell().run({"-c", "echo started; exec sleep 60"}, 100ms);
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), (VeskCommand::Result{.status = SIGTERM, .output = "started\n"}));
}

TEST(VeskCommandRun, DroppingTheFutureDoesNotWait) {
  TempDir directory;
  auto start = std::chrono::steady_clock::now();
  // The future is destroyed at the end of this statement. One from std::async would block there
  // until the child ended.
  static_cast<void>(shell().run({"-c", untilReleased(directory)}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  directory.write("release", "");
}

// One child that never ends by itself must not hold up the others: no sibling may inherit
// another run's pipe.
TEST(VeskCommandReliability, ThirtyTwoConcurrentRunsFinishWhileOneHangs) {
  TempDir directory;
  // Started first, so it is already under way while the other 31 start. An inherited write end
  // would keep a sibling's pipe from reaching end of file.
  auto hanging = shell().run({"-c", untilReleased(directory)});
  std::vector<std::future<VeskCommand::Result>> others;
  for (int i = 0; i < 31; ++i) others.push_back(shell().run({"-c", "echo " + std::to_string(i)}));
  for (int i = 0; i < 31; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(others[static_cast<std::size_t>(i)].wait_for(30s), std::future_status::ready);
    EXPECT_EQ(others[static_cast<std::size_t>(i)].get().output, std::to_string(i) + "\n");
  }
  EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout);
  directory.write("release", "");
  ASSERT_EQ(hanging.wait_for(30s), std::future_status::ready);
  // The loop ends normally once "release" exists, so the shell exits with 0.
  EXPECT_EQ(hanging.get().status, 0);
}

TEST(VeskCommandReliability, AThousandRunsLeaveNoDescriptorOrChildBehind) {
  static_cast<void>(ListenerPath::value());
  long before = testing::openDescriptorCount();
  VeskCommand truth{.executable = "/bin/true"};
  // 125 batches of 8 make 1000 runs. Each batch is collected before the next starts, so a single
  // descriptor lost per run would raise the count by 1000.
  for (int batch = 0; batch < 125; ++batch) {
    std::vector<std::future<VeskCommand::Result>> runs;
    for (int i = 0; i < 8; ++i) runs.push_back(truth.run({}));
    for (auto& run : runs) ASSERT_EQ(run.get().status, 0);
  }
  EXPECT_EQ(testing::openDescriptorCount(), before);
  EXPECT_FALSE(testing::hasChildren());
}

// Where the host ignores SIGCHLD the system reaps the child and its status is lost: get()
// fails instead of giving a made-up 0.
TEST(VeskCommandRun, StatusThatCannotBeKnownSurfacesFromGet) {
  static_cast<void>(ListenerPath::value());  // asked before, with SIGCHLD as usual
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  // One child ends by itself and one is ended by its deadline; both must report ECHILD, the error
  // of waiting for a child that no longer exists.
  std::vector<std::future<VeskCommand::Result>> runs;
  runs.push_back(shell().run({"-c", "exit 3"}));
  runs.push_back(shell().run({"-c", "exec sleep 60"}, 100ms));
  for (auto& run : runs) {
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    try {
      VeskCommand::Result result = run.get();
      ADD_FAILURE() << "made-up status " << result.status;
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), ECHILD);
    }
  }
  // Restored only after both runs are collected, so neither can end under the usual handling. The
  // run below then shows that real statuses come back.
  ASSERT_EQ(::sigaction(SIGCHLD, &saved, nullptr), 0);
  EXPECT_EQ(runShell("exit 3").status, 3);
}

// A program on its way out ends what it started: a child that ends on SIGTERM, and one that
// ignores it and gets SIGKILL after the grace. None is left behind.
TEST(VeskCommandEndAll, EndsEveryRunStillGoing) {
  static_cast<void>(ListenerPath::value());
  TempDir directory;
  struct Case {
    std::string name;
    std::string ready;  // run before the pid is written to <name>.pid
    std::string hang;
    int status;
  };
  const Case cases[] = {
      {"plain", "", "exec sleep 60", SIGTERM},
      {"stubborn", "trap '' TERM; ", "while :; do sleep 0.05; done", SIGKILL},
  };
  std::vector<std::future<VeskCommand::Result>> runs;
  std::vector<pid_t> pids;
  for (const Case& c : cases) {
    std::filesystem::path pidFile = directory.path() / (c.name + ".pid");
    // The script's own setup comes first, so a pid file proves that the trap is in place;
    // otherwise SIGTERM could end the stubborn child early. Writing to .tmp and renaming keeps the
    // reader from seeing an empty or half-written file. exec keeps the pid that $$ gave.
    runs.push_back(
        shell().run({"-c", c.ready + "echo $$ > '" + pidFile.string() + ".tmp'; mv '" +
                               pidFile.string() + ".tmp' '" + pidFile.string() + "'; " + c.hang}));
    pids.push_back(testing::awaitPidIn(pidFile, 30s));
    ASSERT_GT(pids.back(), 0);
  }
  auto start = std::chrono::steady_clock::now();
  VeskCommand::endAll(300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A wait of 0s: the child must already be gone when endAll() returns, not some time later.
    EXPECT_TRUE(testing::awaitGone(pids[i], 0s));
    ASSERT_EQ(runs[i].wait_for(5s), std::future_status::ready);
    // The futures still deliver after endAll(): SIGTERM for the plain child, SIGKILL for the one
    // that outlasted the 300ms grace.
    EXPECT_EQ(runs[i].get().status, cases[i].status);
  }
  EXPECT_FALSE(testing::hasChildren());
}

}  // namespace
}  // namespace vesk
