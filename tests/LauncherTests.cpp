// vesk-listen run as a real process, from a copy beside a recording stand-in for veskctl,
// with a fresh HOME. Its log is where Linux keeps it, in the XDG state folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
#include "VeskKit/internal/LauncherLog.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

constexpr std::string_view kRecorder = R"(#!/bin/sh
printf '%s\n' "$0" "$@" > "$VESK_RECORD/argv"
printf '%s' "$PATH" > "$VESK_RECORD/path"
printf '%s' "$VESK_MARK" > "$VESK_RECORD/mark"
echo "veskctl on stdout"
echo "veskctl on stderr" >&2
)";
constexpr std::string_view kToolOutput = "veskctl on stdout\nveskctl on stderr\n";

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned permissionBits(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(install_.path() / "bin");
    std::filesystem::copy_file(VESK_LISTEN, launcher());
    // A login shell of any kind puts its own directory first.
    home_.write(".profile", "PATH=\"/from/profile:$PATH\"\n");
    home_.write(".bash_profile", "PATH=\"/from/profile:$PATH\"\n");
    home_.write(".zprofile", "path=(/from/profile $path)\n");
  }

  std::filesystem::path launcher() const { return install_.path() / "bin/vesk-listen"; }
  std::filesystem::path tool() const { return install_.path() / "bin/veskctl"; }
  std::filesystem::path log() const { return home_.path() / ".local/state/vesk/vesk.log"; }
  // A file where the log's folders would be: the log cannot be made.
  void blockTheLog() const {
    std::filesystem::remove_all(home_.path() / ".local");
    home_.write(".local", "");
  }
  void installRecorder() const { testing::writeScript(install_, "bin/veskctl", kRecorder); }

  // Runs the launcher with the test's HOME (or `home`); with `redirections`, a shell applies
  // them first ("2>&-" closes standard error) and then becomes the launcher. A shell also runs
  // `before` first, when given.
  process::Exit launch(std::string_view redirections = "",
                       std::optional<std::string> home = std::nullopt,
                       std::string_view before = "") const {
    const char* path = std::getenv("PATH");
    process::Request request{
        .executable = launcher().string(),
        .arguments = {},
        .environment =
            std::vector<std::string>{
                "HOME=" + home.value_or(home_.path().string()),
                "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                "VESK_RECORD=" + record_.path().string(), "VESK_MARK=passed on"},
        .input = process::Input::null,
        .errors = process::Errors::merged,
        .ownSession = false,
        .deadline = process::Deadline{.terminateAfter = std::chrono::seconds(60),
                                      .killAfter = std::chrono::seconds(2)},
    };
    if (!redirections.empty() || !before.empty()) {
      request.arguments = {"-c", std::string(before) + "exec \"$0\" " + std::string(redirections),
                           request.executable};
      request.executable = "/bin/sh";
    }
    return process::run(request);
  }

  // The line the launcher writes when it could not start the tool for `reason`.
  std::string failureLine(std::string_view reason) const {
    return "vesk-listen: couldn't start " + tool().string() + ": " + std::string(reason) + "\n";
  }

  // What the launcher should have put into PATH: the same login shell, asked with the same
  // HOME and PATH, merged with the defaults.
  std::string expectedPath() const {
    std::optional<std::string> shellPath;
    std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.path().c_str(), 1);
    shellPath = ListenerPath::fromShell();
    ::setenv("HOME", savedHome.c_str(), 1);
    return ListenerPath::merged(shellPath, home_.path().string());
  }

  TempDir install_;
  TempDir home_;
  TempDir record_;
};

TEST_F(Launcher, BecomesTheToolBesideItWithListenAndTheLoginShellPath) {
  installRecorder();
  process::Exit exit = launch();
  EXPECT_EQ(exit, (process::Exit{.status = 0, .output = ""}));
  EXPECT_EQ(contents(record_.path() / "argv"), tool().string() + "\nlisten\n");
  EXPECT_EQ(contents(record_.path() / "mark"), "passed on");
  std::string path = contents(record_.path() / "path");
  EXPECT_EQ(path, expectedPath());
  EXPECT_THAT(path, HasSubstr(home_.path().string() + "/.bun/bin:"));
  EXPECT_EQ(contents(log()), kToolOutput);
  for (const char* folder : {".local", ".local/state", ".local/state/vesk"}) {
    EXPECT_EQ(permissionBits(home_.path() / folder), 0700u) << folder;
  }
  EXPECT_EQ(permissionBits(log()), 0600u);

  // The next launch appends.
  EXPECT_EQ(launch().status, 0);
  EXPECT_EQ(contents(log()), std::string(kToolOutput) + std::string(kToolOutput));
}

TEST_F(Launcher, ExistingLogIsAppendedTo) {
  installRecorder();
  home_.write(".local/state/vesk/vesk.log", "an earlier line\n");
  std::filesystem::permissions(home_.path() / ".local", std::filesystem::perms(0755));
  EXPECT_EQ(launch().status, 0);
  EXPECT_EQ(contents(log()), "an earlier line\n" + std::string(kToolOutput));
  EXPECT_EQ(permissionBits(home_.path() / ".local"), 0755u);  // folders there are left as they are
}

// $XDG_STATE_HOME moves the log when it is an absolute path; a relative one is ignored.
TEST_F(Launcher, LogFollowsTheXdgStateFolder) {
  installRecorder();
  struct Case {
    std::string stateHome;
    std::filesystem::path log;
  };
  const Case cases[] = {
      {record_.path().string() + "/state", record_.path() / "state/vesk/vesk.log"},
      {"relative/state", home_.path() / ".local/state/vesk/vesk.log"},
      {"", home_.path() / ".local/state/vesk/vesk.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateHome);
    std::filesystem::remove_all(home_.path() / ".local");
    EXPECT_EQ(launch("", std::nullopt, "XDG_STATE_HOME='" + c.stateHome + "'; export XDG_STATE_HOME; ")
                  .status,
              0);
    EXPECT_EQ(contents(c.log), kToolOutput);
    EXPECT_EQ(permissionBits(c.log.parent_path()), 0700u);
    EXPECT_EQ(platform::launcherLog(home_.path().string(), c.stateHome.c_str()), c.log.string());
  }
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "relative"));
}

TEST_F(Launcher, ToolThatCannotStartGivesOneLineAndStatusOne) {
  struct Case {
    std::string name;
    bool present;
    std::string reason;
  };
  for (const Case& c : {Case{"missing", false, "No such file or directory"},
                        Case{"not executable", true, "Permission denied"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log());
    if (c.present) install_.write("bin/veskctl", "#!/bin/sh\n");
    EXPECT_EQ(launch(), (process::Exit{.status = 1, .output = ""}));
    EXPECT_EQ(contents(log()), failureLine(c.reason));
  }
}

// Started with standard output or error closed, the log takes that descriptor: it must stay
// the log, for the launcher's own failure and for the tool's output alike.
TEST_F(Launcher, StartedWithAStandardStreamClosedStillWritesTheLog) {
  for (std::string_view redirections : {"2>&-", ">&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(redirections);
    std::filesystem::remove(log());
    std::filesystem::remove(tool());
    EXPECT_EQ(launch(redirections), (process::Exit{.status = 1, .output = ""}));
    EXPECT_EQ(contents(log()), failureLine("No such file or directory"));

    std::filesystem::remove(log());
    installRecorder();
    EXPECT_EQ(launch(redirections), (process::Exit{.status = 0, .output = ""}));
    EXPECT_EQ(contents(log()), kToolOutput);
  }
}

// A person who runs the launcher on a terminal sees why it failed there, and the log has it
// as always.
TEST_F(Launcher, FailureIsAlsoShownOnTheTerminalItWasStartedFrom) {
  testing::Terminal terminal;
  ASSERT_TRUE(terminal.opened());
  struct Case {
    std::string name;
    bool withLog;
  };
  // Without the log, standard error is the terminal itself: the failure shows there once.
  for (const Case& c : {Case{"with the log", true}, Case{"without the log", false}}) {
    SCOPED_TRACE(c.name);
    if (!c.withLog) blockTheLog();
    EXPECT_EQ(launch("2>" + terminal.name()).status, 1);
    terminal.write("after the launch\n");
    EXPECT_EQ(terminal.awaitLine(std::chrono::seconds(10)),
              failureLine("No such file or directory"));
    EXPECT_EQ(terminal.awaitLine(std::chrono::seconds(10)), "after the launch\n");
    if (c.withLog) {
      EXPECT_EQ(contents(log()), failureLine("No such file or directory"));
    }
  }
}

TEST_F(Launcher, WhereTheLogCannotBeMadeOutputStaysOnTheInheritedStreams) {
  installRecorder();
  blockTheLog();
  EXPECT_EQ(launch(), (process::Exit{.status = 0, .output = std::string(kToolOutput)}));
  EXPECT_TRUE(std::filesystem::is_regular_file(home_.path() / ".local"));
}

TEST_F(Launcher, ShellWithoutAUsablePathLeavesTheDefaultsAndSaysWhyInTheLog) {
  installRecorder();
  for (const char* file : {".profile", ".bash_profile", ".zshenv"}) home_.write(file, "exit 0\n");
  EXPECT_EQ(launch().status, 0);
  EXPECT_EQ(contents(record_.path() / "path"),
            ListenerPath::merged(std::nullopt, home_.path().string()));
  EXPECT_EQ(contents(log()),
            "vesk-listen: PATH holds only the default directories: the login shell " +
                platform::loginShell().value_or(std::string(ListenerPath::fallbackShell)) +
                " printed no marked PATH\n" + std::string(kToolOutput));
}

// A start-up file that floods standard output once it has printed the path: the launch goes on
// at once with that path, within a few MiB of memory (the limit below stops a launcher that
// keeps it all; AddressSanitizer needs more room than any such limit).
TEST_F(Launcher, LoginShellThatFloodsItsOutputIsCutShort) {
  installRecorder();
  std::string flood = "printf '__VESK_PATH__/flooded__VESK_PATH__'; exec cat /dev/zero\n";
  for (const char* file : {".profile", ".bash_profile", ".zprofile"}) home_.write(file, flood);
#if defined(__SANITIZE_ADDRESS__)
  std::string_view memoryLimit = "";
#else
  std::string_view memoryLimit = "ulimit -v 400000; ";
#endif
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(launch("", std::nullopt, memoryLimit).status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, ListenerPath::timeout);
  EXPECT_EQ(contents(record_.path() / "path"),
            ListenerPath::merged("/flooded", home_.path().string()));
  EXPECT_EQ(contents(log()), kToolOutput);
}

// The home "/" joins its directories with one slash, as ListenerPath::value() does.
TEST_F(Launcher, HomeAtTheRootGivesDirectoriesWithOneSlash) {
  installRecorder();
  // Its log goes to the test's folder, not the machine's /.local.
  EXPECT_EQ(launch("", "/",
                   "XDG_STATE_HOME='" + record_.path().string() + "/state'; export XDG_STATE_HOME; ")
                .status,
            0);
  std::string path = contents(record_.path() / "path");
  EXPECT_THAT(path, ::testing::ContainsRegex("(^|:)/\\.bun/bin:/\\.local/bin:"));
  EXPECT_THAT(path, ::testing::Not(HasSubstr("//")));
  EXPECT_EQ(contents(record_.path() / "state/vesk/vesk.log"), kToolOutput);
  EXPECT_EQ(platform::launcherLog("/", nullptr), "/.local/state/vesk/vesk.log");
}

}  // namespace
}  // namespace vesk
