#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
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
  home_.write(".bash_profile",
              "echo 'Last login: yesterday'\nprintf 'bad \\377 byte\\n'\n"
              "export PATH=\"/from/bash_profile:$PATH\"\necho bye >&2\n");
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
    EXPECT_THAT(*path, ::testing::StartsWith(c.first + ":"));
    EXPECT_THAT(*path, ::testing::Not(::testing::HasSubstr("\n")));
  }
}

TEST_F(ListenerPathShell, ShellsWithoutAUsablePathGiveNothing) {
  struct Case {
    std::string name;
    std::string shell;
  };
  const Case cases[] = {
      {"missing", (home_.path() / "no-such-shell").string()},
      {"prints nothing", "/bin/false"},
      {"one marker", writeScript(home_, "one-marker", "#!/bin/sh\nprintf '__VESK_PATH__/a'\n")},
      {"profile exits", "/bin/sh"},
  };
  home_.write(".profile", "exit 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListenerPath::fromShell(c.shell), std::nullopt);
  }
}

TEST_F(ListenerPathShell, OutputThatIsNotUtf8IsDecodedWithReplacements) {
  std::filesystem::path shell =
      writeScript(home_, "shell", "#!/bin/sh\nprintf '__VESK_PATH__/a\\377b:/c__VESK_PATH__'\n");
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
  };
  std::string holderFile = (home_.path() / "holder.pid").string();
  const Case cases[] = {
      {"hangs after printing", "printf '__VESK_PATH__/hung__VESK_PATH__'; exec sleep 60", "/hung"},
      {"ignores SIGTERM without printing", "trap '' TERM; while :; do sleep 0.1; done",
       std::nullopt},
      {"leaves a process holding its output",
       "sleep 60 & echo $! > '" + holderFile + "'; printf '__VESK_PATH__/held__VESK_PATH__'",
       "/held"},
  };
  std::vector<std::future<std::optional<std::string>>> results;
  auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    std::filesystem::path shell = writeScript(home_, c.name, "#!/bin/sh\n" + c.script + "\n");
    results.push_back(
        std::async(std::launch::async, [shell] { return ListenerPath::fromShell(shell); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(results[i].wait_for(60s), std::future_status::ready);
    EXPECT_EQ(results[i].get(), cases[i].path);
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, ListenerPath::timeout);
  EXPECT_LT(took, ListenerPath::timeout + ListenerPath::killGrace + 20s);
  if (std::ifstream holder(holderFile); holder) {
    pid_t pid = 0;
    holder >> pid;
    if (pid > 0) ::kill(pid, SIGKILL);
  }
}

TEST_F(ListenerPathShell, ValueIsTheMergedLoginShellPathComputedOnce) {
  home_.write(".profile", "PATH=\"/from/profile:$PATH\"\n");
  home_.write(".bash_profile", "PATH=\"/from/profile:$PATH\"\n");
  home_.write(".zprofile", "path=(/from/profile $path)\n");
  std::vector<std::future<const std::string*>> firstUses;
  for (int i = 0; i < 4; ++i) {
    firstUses.push_back(std::async(std::launch::async, [] { return &ListenerPath::value(); }));
  }
  const std::string* value = &ListenerPath::value();
  for (auto& use : firstUses) EXPECT_EQ(use.get(), value);
  EXPECT_EQ(*value, ListenerPath::merged(ListenerPath::fromShell(), platform::homeDirectory()));
}

}  // namespace
}  // namespace vesk
