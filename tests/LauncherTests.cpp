// vesk-listen run as a real process, from a copy beside a recording stand-in for veskctl,
// with a fresh HOME.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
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
    std::filesystem::create_directories(home_.path() / "Library/Logs");
    // A login shell of any kind puts its own directory first.
    home_.write(".profile", "PATH=\"/from/profile:$PATH\"\n");
    home_.write(".bash_profile", "PATH=\"/from/profile:$PATH\"\n");
    home_.write(".zprofile", "path=(/from/profile $path)\n");
  }

  std::filesystem::path launcher() const { return install_.path() / "bin/vesk-listen"; }
  std::filesystem::path tool() const { return install_.path() / "bin/veskctl"; }
  std::filesystem::path log() const { return home_.path() / "Library/Logs/Vesk/vesk.log"; }
  void installRecorder() const { testing::writeScript(install_, "bin/veskctl", kRecorder); }

  process::Exit launch() const {
    const char* path = std::getenv("PATH");
    return process::run({.executable = launcher().string(),
                         .arguments = {},
                         .environment =
                             std::vector<std::string>{
                                 "HOME=" + home_.path().string(),
                                 "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                 "VESK_RECORD=" + record_.path().string(), "VESK_MARK=passed on"},
                         .input = process::Input::null,
                         .errors = process::Errors::merged,
                         .ownSession = false,
                         .deadline = process::Deadline{.terminateAfter = std::chrono::seconds(60),
                                                       .killAfter = std::chrono::seconds(2)}});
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
  EXPECT_EQ(permissionBits(log().parent_path()), 0700u);
  EXPECT_EQ(permissionBits(log()), 0600u);

  // The next launch appends.
  EXPECT_EQ(launch().status, 0);
  EXPECT_EQ(contents(log()), std::string(kToolOutput) + std::string(kToolOutput));
}

TEST_F(Launcher, ExistingLogIsAppendedTo) {
  installRecorder();
  home_.write("Library/Logs/Vesk/vesk.log", "an earlier line\n");
  EXPECT_EQ(launch().status, 0);
  EXPECT_EQ(contents(log()), "an earlier line\n" + std::string(kToolOutput));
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
    EXPECT_EQ(contents(log()),
              "vesk-listen: couldn't start " + tool().string() + ": " + c.reason + "\n");
  }
}

TEST_F(Launcher, WithoutTheLogsFolderOutputStaysOnTheInheritedStreams) {
  installRecorder();
  std::filesystem::remove_all(home_.path() / "Library");
  EXPECT_EQ(launch(), (process::Exit{.status = 0, .output = std::string(kToolOutput)}));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "Library"));
}

TEST_F(Launcher, ShellWithoutAUsablePathLeavesTheDefaults) {
  installRecorder();
  for (const char* file : {".profile", ".bash_profile", ".zshenv"}) home_.write(file, "exit 0\n");
  EXPECT_EQ(launch().status, 0);
  EXPECT_EQ(contents(record_.path() / "path"),
            ListenerPath::merged(std::nullopt, home_.path().string()));
}

}  // namespace
}  // namespace vesk
