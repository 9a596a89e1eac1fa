// The full-screen vesk-menu on a real terminal: each test runs it in a tmux session of its
// own, types keys into it and reads the screen back.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
#include "tests/ListenerTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/MenuTmux.hpp"
#include "tests/ProcessTesting.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

RunState run(std::string name, std::string summons, double startedAt) {
  return testing::runOf(std::move(name), "acme/web#42", std::move(summons), startedAt);
}

using testing::contents;
using testing::MenuScreen;
using testing::shellQuoted;

TEST_F(MenuScreen, StartsRedrawsOnAChangeOpensTheHistoryAndQuitsLeavingTheTerminalAsFound) {
  RunState fix = run("Fix the login redirect", "s1", testing::nowMilliseconds());
  testing::replaceFile(paths().state(), testing::liveState({fix}).encode());
  start(80, 24);
  ASSERT_TRUE(awaitScreen("● Running · 1"));
  EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "1 0");

  fix.waiting = Waiting{.since = testing::nowMilliseconds(), .what = "Approve the plan"};
  testing::replaceFile(paths().state(), testing::liveState({fix}).encode());
  Clock::time_point changed = Clock::now();
  ASSERT_TRUE(awaitScreen("▲ Needs you · 1", 10s));
  EXPECT_LT(Clock::now() - changed, 1s);
  EXPECT_THAT(*awaitScreen("Waiting on you"),
              HasSubstr("Fix the login redirect · Approve the plan"));

  keys({"h"});
  std::optional<std::string> history = awaitScreen("Going now");
  ASSERT_TRUE(history);
  EXPECT_THAT(*history, HasSubstr("Waiting on you: acme/web#42 · Fix the login redirect"));

  keys({"q"});
  std::optional<std::string> after = awaitScreen("menu ended 0");
  ASSERT_TRUE(after);
  EXPECT_THAT(*after, HasSubstr("before the menu"));
  EXPECT_THAT(*after, Not(HasSubstr("Going now")));
  EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(contents(root_.path() / "after"), contents(root_.path() / "before"));
  // The shell's input is blocking again, as it was: its read waits for a line.
  std::string fdinfo = contents("/proc/" + format("#{pane_pid}") + "/fdinfo/0");
  std::size_t flags = fdinfo.find("flags:");
  ASSERT_NE(flags, std::string::npos);
  EXPECT_EQ(std::stoul(fdinfo.substr(flags + 6), nullptr, 8) & O_NONBLOCK, 0u) << fdinfo;
  keys({"fine", "Enter"});
  EXPECT_TRUE(awaitScreen("then fine"));
}

TEST_F(MenuScreen, WritesAFrameWhenTheScreenChangesOrAKeyAsksNotForChangesItDoesNotShow) {
  RunState fix = run("Fix the login redirect", "s1", testing::nowMilliseconds());
  std::string state = testing::liveState({fix}).encode();
  testing::replaceFile(paths().state(), state);
  start(80, 24);
  ASSERT_TRUE(awaitScreen("● Running · 1"));
  // From here on, what the menu writes, as the terminal receives it; each frame starts by
  // putting the cursor home.
  std::filesystem::path written = root_.path() / "written";
  ASSERT_EQ(tmux({"pipe-pane", "-O", "-t", "menu", "cat > " + shellQuoted(written)}).status, 0);
  auto framesWritten = [&] {
    std::string bytes = contents(written);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = bytes.find("\x1b[H", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  auto awaitFrames = [&](std::size_t count) {
    for (Clock::time_point end = Clock::now() + 10s; Clock::now() < end;) {
      if (framesWritten() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);  // for any frame more to arrive
    return framesWritten();
  };

  // Changes of the data directory that change nothing shown, each given the time to be seen
  // on its own: a temporary file made and removed, and state.json written again as it was.
  root_.write("data/state.json.tmp", state);
  std::this_thread::sleep_for(300ms);
  std::filesystem::remove(paths().home / "state.json.tmp");
  std::this_thread::sleep_for(300ms);
  testing::replaceFile(paths().state(), state);
  std::this_thread::sleep_for(300ms);
  // Then one that shows: its frame is the only one written.
  fix.waiting = Waiting{.since = testing::nowMilliseconds(), .what = "Approve the plan"};
  testing::replaceFile(paths().state(), testing::liveState({fix}).encode());
  ASSERT_TRUE(awaitScreen("▲ Needs you · 1"));
  EXPECT_EQ(awaitFrames(1), 1u);

  // A key that changes nothing still gets the screen drawn again, as for a garbled screen.
  keys({"C-l"});
  EXPECT_EQ(awaitFrames(2), 2u);
}

TEST_F(MenuScreen, CtrlCAndSigtermEndItAsShellsExpectLeavingTheTerminalAsFound) {
  testing::replaceFile(
      paths().state(),
      testing::liveState({run("Fix the login redirect", "s1", testing::nowMilliseconds())})
          .encode());
  struct Case {
    std::string name;
    std::function<void()> end;
    std::string ended;
  };
  const Case cases[] = {
      {"Ctrl-C", [&] { keys({"C-c"}); }, "menu ended 130"},
      {"SIGTERM", [&] { ::kill(menuPid(), SIGTERM); }, "menu ended 143"},
      {"SIGHUP", [&] { ::kill(menuPid(), SIGHUP); }, "menu ended 129"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(80, 24);
    ASSERT_TRUE(awaitScreen("● Running · 1"));
    EXPECT_EQ(modes(), "1 0 1 1");
    c.end();
    ASSERT_TRUE(awaitScreen(c.ended));
    EXPECT_EQ(modes(), "0 1 0 0");
    EXPECT_EQ(contents(root_.path() / "after"), contents(root_.path() / "before"));
    stop();
  }
}

TEST_F(MenuScreen, ADumbTerminalGetsPlainLines) {
  testing::replaceFile(
      paths().state(),
      testing::liveState({run("Fix the login redirect", "s1", testing::nowMilliseconds())})
          .encode());
  start(80, 24, "", "TERM=dumb");
  std::optional<std::string> shown = awaitScreen("menu ended 0");
  ASSERT_TRUE(shown);
  EXPECT_THAT(*shown, HasSubstr("vesk-menu: TERM=dumb can't take the full screen; the menu as "
                                "--once prints it\n● Running · 1\nListening since "));
  EXPECT_THAT(*shown, HasSubstr("\n  Fix the login redirect · for under a minute · "));
  // Nothing but text reached the terminal: no alternate screen, no reports, no colour.
  EXPECT_EQ(modes(), "0 1 0 0");
  EXPECT_THAT(tmux({"capture-pane", "-p", "-e", "-t", "menu"}).output, Not(HasSubstr("\x1b[")));
}

TEST_F(MenuScreen, QuestionMarkShowsTheKeysTheWheelMovesAndAClickSelects) {
  double now = testing::nowMilliseconds();
  testing::replaceFile(paths().state(),
                       testing::liveState({run("Fix the login redirect", "s1", now - 2000),
                                           run("Add rate limits", "s2", now - 1000),
                                           run("Bump the lint rules", "s3", now)})
                           .encode());
  start(80, 24);
  std::optional<std::string> menu = awaitScreen("● Running · 3");
  ASSERT_TRUE(menu);
  EXPECT_THAT(*menu, HasSubstr("? keys"));
  // The screen's line of "Bump the lint rules", counted from 1 as the terminal reports it.
  std::vector<std::string> lines = testing::linesOf(*menu);
  auto bump = std::ranges::find_if(lines, [](const std::string& l) {
    return l.find("Bump the lint rules") != std::string::npos;
  });
  ASSERT_NE(bump, lines.end());
  std::string row = std::to_string(bump - lines.begin() + 1);
  mouse("<0;10;" + row + "M");
  mouse("<0;10;" + row + "m");
  ASSERT_TRUE(awaitScreen("› Bump the lint rules"));
  mouse("<64;10;3M");
  ASSERT_TRUE(awaitScreen("› Add rate limits"));
  mouse("<65;10;3M");
  ASSERT_TRUE(awaitScreen("› Bump the lint rules"));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("Progress of Bump the lint rules"));

  keys({"?"});
  std::optional<std::string> help = awaitScreen("these keys, and back");
  ASSERT_TRUE(help);
  EXPECT_THAT(*help, HasSubstr("click         selects a run or a row"));
  keys({"?"});
  ASSERT_TRUE(awaitScreen("Progress of Bump the lint rules"));
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
  EXPECT_EQ(modes(), "0 1 0 0");
}

TEST_F(MenuScreen, WideCharactersNeverOverflowAndAResizeLeavesNothingBehind) {
  // An emoji sequence (two joined into one), a flag and CJK: two columns each, as this terminal
  // draws them too. (Its cells hold at most 21 bytes: a longer sequence would not read back.)
  const std::string head = "Ship 👩‍💻 to 🇩🇪 and 日本";
  RunState wide =
      run(head + " with a name far wider than the screen", "s1", testing::nowMilliseconds());
  wide.waiting = Waiting{.since = testing::nowMilliseconds(), .what = "Approve"};
  testing::replaceFile(paths().state(), testing::liveState({wide}).encode());
  start(100, 12);
  ASSERT_TRUE(awaitScreen("› " + head + " with a name far wider than the screen · Approve"));
  struct Case {
    std::size_t columns;
    std::string row;
  };
  const Case cases[] = {
      {30, "› Ship 👩‍💻 to 🇩🇪 and 日本 with…"},
      {23, "› Ship 👩‍💻 to 🇩🇪 and 日…"},
      {24,
       "› Ship 👩‍💻 to 🇩🇪 and 日…"},  // 本 is never split: one column stays blank
      {100,
       "› Ship 👩‍💻 to 🇩🇪 and 日本 with a name far wider than the screen · Approve "
       "· "
       "since "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    tmux({"resize-window", "-t", "menu", "-x", std::to_string(c.columns), "-y", "12"});
    std::optional<std::string> shown = awaitScreen(c.row);
    ASSERT_TRUE(shown);
    std::vector<std::string> lines = testing::linesOf(*shown);
    // Every line in its row (the footer on the last), and the run's row holds its text alone.
    ASSERT_EQ(lines.size(), 12u) << *shown;
    EXPECT_THAT(lines.back(), ::testing::StartsWith("↑↓ move"));
    auto row =
        std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("› Ship"); });
    ASSERT_NE(row, lines.end());
    if (c.row.ends_with("…")) {
      EXPECT_EQ(*row, c.row);
    } else {
      EXPECT_THAT(*row, Not(HasSubstr("…")));
    }
  }
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

TEST_F(MenuScreen, ANarrowTerminalCutsEveryLineAndAResizeRedraws) {
  RunState fix = run("Fix the login redirect in the callback", "s1", testing::nowMilliseconds());
  fix.waiting = Waiting{.since = testing::nowMilliseconds(), .what = "Approve the plan"};
  testing::replaceFile(paths().state(), testing::liveState({fix}).encode());
  start(20, 8);
  std::optional<std::string> narrow = awaitScreen("▲ Needs you · 1");
  ASSERT_TRUE(narrow);
  EXPECT_THAT(*narrow, HasSubstr("› Fix the login red…"));
  EXPECT_THAT(*narrow, HasSubstr("↑↓ move  ↵ progress…"));

  tmux({"resize-window", "-t", "menu", "-x", "100", "-y", "20"});
  EXPECT_TRUE(awaitScreen("› Fix the login redirect in the callback · Approve the plan · since"));
  keys({"h"});
  EXPECT_TRUE(awaitScreen("Going now"));
  EXPECT_EQ(format("#{pane_dead}"), "0");
}

TEST_F(MenuScreen, FollowsADataDirectoryThatAppearsTearsAndGoes) {
  start(80, 24);
  ASSERT_TRUE(
      awaitScreen("Can't reach the listener: there is no " + paths().home.string() + " yet"));
  testing::replaceFile(paths().state(), testing::liveState().encode());
  ASSERT_TRUE(awaitScreen("Listening, but an app has a problem"));
  testing::replaceFile(paths().state(), R"({"pid": 1, "startedAt": 1, "apps": {"gith)");
  ASSERT_TRUE(awaitScreen("Can't reach the listener: no readable state.json"));
  testing::replaceFile(paths().state(), testing::liveState().encode());
  ASSERT_TRUE(awaitScreen("Listening, but an app has a problem"));
  std::filesystem::remove_all(paths().home);
  ASSERT_TRUE(awaitScreen("Can't reach the listener: there is no"));
  testing::replaceFile(paths().state(), testing::liveState().encode());
  ASSERT_TRUE(awaitScreen("Listening, but an app has a problem"));
  EXPECT_EQ(format("#{pane_dead}"), "0");
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// A control tool that rewrites state.json in place, and appends progress lines to their file,
// as a shell does with > and >>.
TEST_F(MenuScreen, FollowsFilesWrittenInPlace) {
  RunState fix = run("Fix the login redirect", "s1", testing::nowMilliseconds());
  testing::replaceFile(paths().state(), testing::liveState({fix}).encode());
  std::filesystem::path steps = paths().steps("github", "s1");
  testing::replaceFile(steps, Step{.at = 1, .line = "Reading the issue"}.encode() + "\n");
  auto shell = [&](const std::string& script) {
    return process::run({.executable = "/bin/sh",
                         .arguments = {"-c", script},
                         .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"},
                         .input = process::Input::null,
                         .errors = process::Errors::merged,
                         .ownSession = true,
                         .deadline = process::Deadline{.terminateAfter = 30s, .killAfter = 2s}})
        .status;
  };
  start(80, 24);
  ASSERT_TRUE(awaitScreen("● Running · 1"));

  RunState limits = run("Add rate limits", "s2", testing::nowMilliseconds());
  ASSERT_EQ(shell("printf '%s' " + shellQuoted(testing::liveState({fix, limits}).encode()) + " > " +
                  shellQuoted(paths().state())),
            0);
  ASSERT_TRUE(awaitScreen("● Running · 2"));

  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("Reading the issue"));
  ASSERT_EQ(shell("echo " + shellQuoted(Step{.at = 2, .line = "Found the redirect"}.encode()) +
                  " >> " + shellQuoted(steps)),
            0);
  EXPECT_TRUE(awaitScreen("Found the redirect"));
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

TEST_F(MenuScreen, ShowsARunsProgressItsResumeCommandAndTheSetupSummaries) {
  // veskctl where the application bundle keeps it.
  std::filesystem::path bundle = root_.path() / "Vesk.app";
  std::filesystem::create_directories(bundle / "Contents/Helpers");
  std::filesystem::copy_file(VESKCTL, bundle / "Contents/Helpers/veskctl");
  testing::replaceFile(
      paths().state(),
      testing::liveState({run("Fix the login redirect", "s1", testing::nowMilliseconds())})
          .encode());
  std::filesystem::path steps = paths().steps("github", "s1");
  testing::replaceFile(steps, Step{.at = 1, .line = "Reading the issue"}.encode() + "\n");
  start(80, 24, "--bundle " + shellQuoted(bundle));
  ASSERT_TRUE(awaitScreen("Fix the login redirect"));

  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("Progress of Fix the login redirect"));
  ASSERT_TRUE(awaitScreen("Reading the issue"));
  testing::replaceFile(steps, Step{.at = 1, .line = "Reading the issue"}.encode() + "\n" +
                                  Step{.at = 2, .line = "Found the redirect"}.encode() + "\n");
  EXPECT_TRUE(awaitScreen("Found the redirect"));

  keys({"r"});
  EXPECT_TRUE(awaitScreen("cd '/work/web' && claude --resume abc"));
  keys({"Escape"});
  ASSERT_TRUE(awaitScreen("s setup"));
  keys({"s"});
  // The first command of a process waits for the login shell's search path.
  std::optional<std::string> setup = awaitScreen("7 Start at login · ", 60s);
  ASSERT_TRUE(setup);
  EXPECT_THAT(*setup, HasSubstr("1 Check this Mac · "));
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// With no listener running, l runs the vesk-listen installed beside the menu, which becomes a
// listener of its own: in its own session, holding nothing of the menu's, and still running
// once the menu ended.
TEST_F(MenuScreen, LStartsAListenerThatOutlivesTheMenu) {
  std::filesystem::path installed = root_.path() / "installed";
  testing::installBeside(installed, {VESK_MENU, VESK_LISTEN, VESKCTL});
  program_ = installed / "vesk-menu";
  start(100, 24);
  std::optional<std::string> stopped = awaitScreen("s setup  , settings  l listen  ? keys");
  ASSERT_TRUE(stopped);
  EXPECT_THAT(*stopped, HasSubstr("Can't reach the listener"));
  keys({"?"});
  EXPECT_TRUE(awaitScreen("l             start the listener, while none runs"));
  keys({"?"});
  keys({"l"});
  // The launcher first asks the login shell for its search path.
  std::optional<std::string> listening = awaitScreen("Listening", 60s);
  ASSERT_TRUE(listening);
  pid_t listener = testing::awaitListener(paths(), 0ms);
  ASSERT_GT(listener, 0);
  testing::EndsWithTest ends(listener);
  EXPECT_THAT(testing::argumentsOf(listener),
              ::testing::ElementsAre((installed / "veskctl").string(), "listen"));
  EXPECT_THAT(testing::detachmentFaults(listener), ::testing::IsEmpty());
  EXPECT_THAT(*awaitScreen("s setup  , settings  ? keys"), Not(HasSubstr("l listen")));

  keys({"q"});
  ASSERT_TRUE(awaitScreen("menu ended 0"));
  EXPECT_THAT(testing::detachmentFaults(listener), ::testing::IsEmpty());
  EXPECT_EQ(testing::awaitListener(paths(), 0ms), listener);
}

// A launcher that ends at once leaves its reason on the screen: the line it wrote to its log.
TEST_F(MenuScreen, AFailedStartSaysWhyOnTheScreen) {
  std::filesystem::path installed = root_.path() / "installed";
  testing::installBeside(installed, {VESK_MENU, VESK_LISTEN});  // no veskctl beside it
  std::filesystem::create_directories(root_.path() / "home/Library/Logs");
  program_ = installed / "vesk-menu";
  start(200, 24);
  ASSERT_TRUE(awaitScreen("l listen"));
  keys({"l"});
  EXPECT_TRUE(awaitScreen("Couldn't start the listener: vesk-listen: couldn't start " +
                              (installed / "veskctl").string() + ": No such file or directory",
                          60s));
  EXPECT_THAT(screen(), HasSubstr("l listen"));
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// A progress line as a JavaScript writer leaves it after cutting "Ship the 🚀" inside the
// emoji's surrogate pair shows with U+FFFD in its place, between the lines around it.
TEST_F(MenuScreen, ShowsAProgressLineCutInsideASurrogatePair) {
  testing::replaceFile(
      paths().state(),
      testing::liveState({run("Fix the login redirect", "s1", testing::nowMilliseconds())})
          .encode());
  testing::replaceFile(paths().steps("github", "s1"),
                       Step{.at = 1, .line = "Reading the issue"}.encode() + "\n" +
                           R"({"at":2,"line":"Ship the \ud83d"})" + "\n" +
                           Step{.at = 3, .line = "Found the redirect"}.encode() + "\n");
  start(80, 24);
  ASSERT_TRUE(awaitScreen("Fix the login redirect"));
  keys({"Enter"});
  std::optional<std::string> shown = awaitScreen("Found the redirect");
  ASSERT_TRUE(shown);
  EXPECT_THAT(*shown, HasSubstr("Reading the issue"));
  EXPECT_THAT(*shown, HasSubstr("Ship the \uFFFD"));
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// Quitting while the setup screen waits on a veskctl that never answers ends that veskctl, by
// SIGTERM or, for one that ignores it, by SIGKILL after the grace: none outlives the menu.
class MenuQuitting : public MenuScreen {
 protected:
  // Opens the setup screen on a veskctl that runs `ready`, records its pid, then runs `hang`,
  // and quits while it hangs.
  void quitWhileVeskctlRuns(const std::string& ready, const std::string& hang) {
    std::filesystem::path bundle = root_.path() / "Vesk.app";
    std::filesystem::path pidFile = root_.path() / "veskctl.pid";
    testing::writeScript(root_, "Vesk.app/Contents/Helpers/veskctl",
                         "#!/bin/sh\n" + ready + "echo $$ > " +
                             shellQuoted(pidFile.string() + ".tmp") + "; mv " +
                             shellQuoted(pidFile.string() + ".tmp") + " " + shellQuoted(pidFile) +
                             "; " + hang + "\n");
    testing::replaceFile(paths().state(), testing::liveState().encode());
    start(80, 24, "--bundle " + shellQuoted(bundle));
    ASSERT_TRUE(awaitScreen("s setup"));
    keys({"s"});
    // The first command of a process waits for the login shell's search path.
    pid_t veskctl = testing::awaitPidIn(pidFile, 60s);
    ASSERT_GT(veskctl, 0);
    keys({"q"});
    EXPECT_TRUE(awaitScreen("menu ended 0"));
    EXPECT_TRUE(testing::awaitGone(veskctl, 0ms));
  }
};

TEST_F(MenuQuitting, EndsAVeskctlThatNeverAnswers) { quitWhileVeskctlRuns("", "exec sleep 60"); }

TEST_F(MenuQuitting, KillsAVeskctlThatIgnoresSigterm) {
  quitWhileVeskctlRuns("trap '' TERM; ", "while :; do sleep 0.05; done");
}

}  // namespace
}  // namespace vesk
