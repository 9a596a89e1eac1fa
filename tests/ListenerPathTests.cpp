/*
 * Pins down how a login shell's PATH is asked for, cut out of the shell's output and merged with
 * default directories. The parse and merge steps are tested as plain text functions, while ask()
 * and fromShell() run real or scripted shells whose start-up files live in a temporary HOME. The
 * last tests cover value(), which joins those steps and keeps its result for the life of the
 * process. Shells take HOME from the environment, so the fixture sets it before a test body runs
 * and restores the saved value afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::writeScript;

TEST(ListenerPathParse, TakesTheTrimmedTextBetweenTheFirstTwoMarkers) {
  struct Case {
    std::string_view output;
    std::optional<std::string> path;
  };
  // In the second row the text between the first two markers is " \t/a\n", which trims to "/a";
  // what follows, even a third marker, is ignored. Nothing but white space between the markers
  // gives no path at all, not an empty one.
  const Case cases[] = {
      {"Welcome back!\n__VESK_PATH__/a/b:/c__VESK_PATH__\n", "/a/b:/c"},
      {"__VESK_PATH__ \t/a\n__VESK_PATH__tail__VESK_PATH__", "/a"},
      {"__VESK_PATH__\xC2\xA0/a\xE2\x80\xA8__VESK_PATH__", "/a"},  // Unicode white space
      {"__VESK_PATH__  \n__VESK_PATH__", std::nullopt},
      {"__VESK_PATH____VESK_PATH__", std::nullopt},
      {"noise __VESK_PATH__/a/b", std::nullopt},
      {"", std::nullopt},
      {"__VESK_PATH__/a\xFF__VESK_PATH__", "/a\xFF"},  // kept byte for byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(ListenerPath::parse(c.output), c.path);
  }
}

TEST(ListenerPathMerged, PutsTheShellFirstThenTheDefaultsWithoutRepeats) {
  struct Case {
    std::optional<std::string> shell;
    std::string home;
    std::string merged;
  };
  // Empty entries and repeats go, and the first place wins: "/usr/bin::/x:/usr/bin" shrinks to
  // "/usr/bin:/x", and the default /usr/bin is not added again. Entries are compared as text, so
  // "/bin/" from the shell does not stop the default "/bin" from being added.
  const Case cases[] = {
      {std::nullopt, "/Users/me",
       "/Users/me/.bun/bin:/Users/me/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:"
       "/usr/sbin:/sbin"},
      {"/usr/bin::/x:/usr/bin", "/h",
       "/usr/bin:/x:/h/.bun/bin:/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:"
       "/sbin"},
      {":/bin/:/x:", "/h",
       "/bin/:/x:/h/.bun/bin:/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:"
       "/usr/sbin:/sbin"},
      {"/h/.local/bin", "/h",
       "/h/.local/bin:/h/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
      // One slash at the seam, for the root too.
      {std::nullopt, "/",
       "/.bun/bin:/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
      {"/x", "/h/",
       "/x:/h/.bun/bin:/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:"
       "/sbin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell.value_or("(none)"));
    EXPECT_EQ(ListenerPath::merged(c.shell, c.home), c.merged);
  }
}

// Runs each shell with a fresh HOME, so that only the start-up files a test writes count.
class ListenerPathShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the pointer from getenv may no longer be good after
    // setenv.
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    ASSERT_EQ(::setenv("HOME", home_.path().c_str(), 1), 0);
  }
  void TearDown() override {
    if (savedHome_) ::setenv("HOME", savedHome_->c_str(), 1);
  }

  TempDir home_;

 private:
  std::optional<std::string> savedHome_;
};

TEST_F(ListenerPathShell, RealLoginShellsReadTheirStartUpFilesAndNoiseIsIgnored) {
  home_.write(".profile", "echo 'sh says hello'\nPATH=\"/from/profile:$PATH\"\n");
  // The noise holds a byte that is not valid UTF-8, and some goes to standard error; neither may
  // spoil the path between the markers.
  home_.write(".bash_profile",
              "echo 'Last login: yesterday'\nprintf 'bad \\377 byte\\n'\n"
              "export PATH=\"/from/bash_profile:$PATH\"\necho bye >&2\n");
  // zsh ties the array `path` to PATH, so this puts a directory in front just as the other two
  // files do.
  home_.write(".zprofile", "print 'zsh noise'\npath=(/from/zprofile $path)\n");
  struct Case {
    std::string shell;
    std::string first;
  };
  for (const Case& c : {Case{"/bin/sh", "/from/profile"}, Case{"/bin/bash", "/from/bash_profile"},
                        Case{"/usr/bin/zsh", "/from/zprofile"}}) {
    SCOPED_TRACE(c.shell);
    std::optional<std::string> path = ListenerPath::fromShell(c.shell);
    ASSERT_TRUE(path.has_value());
    // Each start-up file puts its own directory first, so the first entry shows which file the
    // shell read. The colon makes sure that it is a whole entry.
    EXPECT_THAT(*path, ::testing::StartsWith(c.first + ":"));
    EXPECT_THAT(*path, ::testing::Not(::testing::HasSubstr("\n")));
  }
}

TEST_F(ListenerPathShell, ShellsWithoutAUsablePathGiveNothingAndSayWhy) {
  struct Case {
    std::string name;
    std::string shell;
    std::string problem;
  };
  const Case cases[] = {
      {"missing", (home_.path() / "no-such-shell").string(),
       "couldn't be started: No such file or directory"},
      {"prints nothing", "/bin/false", "printed no marked PATH"},
      {"one marker", writeScript(home_, "one-marker", "#!/bin/sh\nprintf '__VESK_PATH__/a'\n"),
       "printed no marked PATH"},
      {"profile exits", "/bin/sh", "printed no marked PATH"},
      {"floods without a marker", writeScript(home_, "flood", "#!/bin/sh\nexec cat /dev/zero\n"),
       "printed more than 4 MiB"},
  };
  // Ends /bin/sh while it is still reading its start-up files, before it prints a marker; the row
  // "profile exits" depends on it.
  home_.write(".profile", "exit 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ask() says why there is no path, whereas fromShell() gives only the missing path.
    EXPECT_EQ(ListenerPath::ask(c.shell),
              (ListenerPath::ShellAnswer{.shell = c.shell, .path = {}, .problem = c.problem}));
    EXPECT_EQ(ListenerPath::fromShell(c.shell), std::nullopt);
  }
}

// A start-up file that floods standard output: what is kept stays bounded, the shell is ended
// at once, and a marked path printed before the flood still counts.
TEST_F(ListenerPathShell, OutputPastTheLimitEndsTheShellAndWhatCameFirstCounts) {
  std::filesystem::path shell =
      writeScript(home_, "flood",
                  "#!/bin/sh\nprintf '__VESK_PATH__/before__VESK_PATH__'; exec cat /dev/zero\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ListenerPath::ask(shell),
            (ListenerPath::ShellAnswer{.shell = shell.string(), .path = "/before", .problem = {}}));
  // Ending sooner than the time-out shows that the size limit stopped the endless output, not the
  // clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, ListenerPath::timeout);
}

TEST_F(ListenerPathShell, OutputThatIsNotUtf8IsDecodedWithReplacements) {
  std::filesystem::path shell =
      writeScript(home_, "shell", "#!/bin/sh\nprintf '__VESK_PATH__/a\\377b:/c__VESK_PATH__'\n");
  // The parse test keeps such a byte as it is, so the replacement happens outside parse(). The
  // literal is split because a "b" right after \xBD would be read as part of the hexadecimal
  // escape.
  EXPECT_EQ(ListenerPath::fromShell(shell),
            "/a\xEF\xBF\xBD"
            "b:/c");
}

// The three ways a shell can outlast the time-out, run side by side to keep the wait to one
// time-out and its grace period (about 12 seconds).
TEST_F(ListenerPathShell, ShellsThatOutlastTheTimeOutAreEndedAndWhatTheyPrintedCounts) {
  struct Case {
    std::string name;
    std::string script;
    std::optional<std::string> path;
    std::string problem;
  };
  // Two scripts write the process id of their background sleep here, so that it can be looked for
  // once the shell is gone.
  std::filesystem::path holderFile = home_.path() / "holder.pid";
  std::filesystem::path sleeperFile = home_.path() / "sleeper.pid";
  // The third shell ends by itself, but its background sleep inherits standard output and keeps it
  // open. The fourth is the reverse: its background process holds no output, so only ending the
  // whole process group reaches it.
  const Case cases[] = {
      {"hangs after printing", "printf '__VESK_PATH__/hung__VESK_PATH__'; exec sleep 60", "/hung",
       ""},
      {"ignores SIGTERM without printing", "trap '' TERM; while :; do sleep 0.1; done",
       std::nullopt, "was still running after 10 s"},
      {"leaves a process holding its output",
       "sleep 60 & echo $! > '" + holderFile.string() +
           "'; printf '__VESK_PATH__/held__VESK_PATH__'",
       "/held", ""},
      {"hangs beside a quiet process",
       "sleep 60 > /dev/null 2>&1 & echo $! > '" + sleeperFile.string() + "'; exec sleep 60",
       std::nullopt, "was still running after 10 s"},
  };
  std::vector<std::future<ListenerPath::ShellAnswer>> results;
  auto start = std::chrono::steady_clock::now();
  // Every script is written before any shell starts: a shell started meanwhile would inherit
  // the descriptor being written, and the script could not be run (ETXTBSY).
  std::vector<std::filesystem::path> shells;
  for (const Case& c : cases) {
    shells.push_back(writeScript(home_, c.name, "#!/bin/sh\n" + c.script + "\n"));
  }
  for (const std::filesystem::path& shell : shells) {
    // The async policy is needed: a deferred call would not start until get(), and wait_for would
    // never report it ready.
    results.push_back(std::async(std::launch::async, [shell] { return ListenerPath::ask(shell); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(results[i].wait_for(60s), std::future_status::ready);
    ListenerPath::ShellAnswer answer = results[i].get();
    EXPECT_EQ(answer.path, cases[i].path);
    EXPECT_EQ(answer.problem, cases[i].problem);
  }
  auto took = std::chrono::steady_clock::now() - start;
  // At ten seconds each, four shells run one after another would need about 40 seconds and break
  // the upper bound of roughly 10 + 2 + 20.
  EXPECT_GE(took, ListenerPath::timeout);
  EXPECT_LT(took, ListenerPath::timeout + ListenerPath::killGrace + 20s);
  // What the start-up files left behind ended with the shell's process group.
  for (const std::filesystem::path& file : {holderFile, sleeperFile}) {
    SCOPED_TRACE(file.filename().string());
    pid_t left = testing::pidIn(file);
    // Keeps a missing process id from passing as a process that has gone.
    ASSERT_GT(left, 0);
    EXPECT_TRUE(testing::awaitGone(left, 5s));
  }
}

// Holds only if nothing in this process called value() before SetUp replaced HOME, since the first
// call settles the result.
TEST_F(ListenerPathShell, ValueIsTheMergedLoginShellPathComputedOnce) {
  // Which of these files is read depends on the login shell of whoever runs the test, so all three
  // add the same directory.
  home_.write(".profile", "PATH=\"/from/profile:$PATH\"\n");
  home_.write(".bash_profile", "PATH=\"/from/profile:$PATH\"\n");
  home_.write(".zprofile", "path=(/from/profile $path)\n");
  // Four threads and the test itself race for the first use; equal addresses show that they all
  // got the same object.
  std::vector<std::future<const std::string*>> firstUses;
  for (int i = 0; i < 4; ++i) {
    firstUses.push_back(std::async(std::launch::async, [] { return &ListenerPath::value(); }));
  }
  const std::string* value = &ListenerPath::value();
  for (auto& use : firstUses) EXPECT_EQ(use.get(), value);
  EXPECT_EQ(*value, ListenerPath::merged(ListenerPath::fromShell(), platform::homeDirectory()));
}

// value() is computed once per process: a process of its own (a death-test child started
// afresh) sees the home "/", and joins the home's directories with one slash, as the launcher.
TEST(ListenerPathValue, HomeAtTheRootGivesDirectoriesWithOneSlash) {
  // The threadsafe style runs the test program afresh for the child, whereas a plain fork would
  // inherit a value already computed here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child prints the value for the pattern to match and reports a double slash through its
  // exit code. The pattern lets the home's directories follow a colon because the shell's own
  // entries come first.
  EXPECT_EXIT(
      {
        ::setenv("HOME", "/", 1);
        const std::string& value = ListenerPath::value();
        std::fprintf(stderr, "%s\n", value.c_str());
        std::exit(value.find("//") == std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "(^|:)/\\.bun/bin:/\\.local/bin:");
}

}  // namespace
}  // namespace vesk
