// vesk-menu run as a real process against data directories that the stand-in control tool
// keeps: --once, --history and --follow.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
#include "VeskKit/internal/RecordJson.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/Samples.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Spawned;
using testing::TempDir;

// Two runs of github, one waiting on you; a run of linear that is done; then a pause, which
// tells the test that all has been played.
constexpr std::string_view kNeedsYou = R"({"events": [
  {"at": 0, "do": "start", "run": "login", "app": "github", "ref": "acme/web#42",
   "name": "Fix the login redirect", "cwd": "~/code/web"},
  {"at": 0, "do": "wait", "run": "login", "what": "Approve the plan"},
  {"at": 0, "do": "start", "run": "limits", "app": "github", "ref": "acme/api#7",
   "name": "Add rate limits", "cwd": "~/code/api"},
  {"at": 0, "do": "start", "run": "lint", "app": "linear", "ref": "ACME-9",
   "name": "Bump the lint rules", "tool": "codex"},
  {"at": 0, "do": "finish", "run": "lint", "outcome": "done"},
  {"at": 0, "do": "pause"}
]})";

// A run that waits twice and is done, one that fails, and one that ended before anyone looked.
constexpr std::string_view kNotices = R"({"events": [
  {"at": 0, "do": "record", "app": "github", "ref": "acme/web#38", "name": "Tidy the footer",
   "outcome": "done", "startedAgo": 600, "finishedAgo": 300},
  {"at": 0, "do": "start", "run": "login", "app": "github", "ref": "acme/web#42",
   "name": "Fix the login redirect"},
  {"at": 0, "do": "start", "run": "limits", "app": "github", "ref": "acme/api#7",
   "name": "Add rate limits"},
  {"at": 1, "do": "wait", "run": "login", "what": "Approve the plan"},
  {"at": 2, "do": "goOn", "run": "login"},
  {"at": 3, "do": "wait", "run": "login", "what": "Approve the tests"},
  {"at": 4, "do": "goOn", "run": "login"},
  {"at": 5, "do": "finish", "run": "login", "outcome": "done"},
  {"at": 6, "do": "finish", "run": "limits", "outcome": "failed"}
]})";

using testing::linesOf;

// What the stand-in's settings pair: github connected, linear without its tool.
const std::vector<std::string> kApps = {"Apps", "  ● github.com  connected", "  ○ linear.app",
                                        "Problems",
                                        "  ! linear.app (codex): codex isn't installed"};

// `head`, then kApps, then `tail`.
std::vector<std::string> withApps(std::vector<std::string> head,
                                  const std::vector<std::string>& tail) {
  // The parameter is the function's own copy, so appending to it leaves the caller's list alone.
  // The order matters because the tests compare whole outputs line by line: headline and listener
  // status, then apps and problems, then runs.
  head.insert(head.end(), kApps.begin(), kApps.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class VeskMenu : public ::testing::Test {
 protected:
  VeskPaths paths() const { return {.home = root_.path() / "data"}; }
  std::filesystem::path home() const { return root_.path() / "home"; }

  // The menu and the listener are both started with these variables, so VESK_HOME leads them to
  // the same data. The time zone and language are fixed because the expected lines hold times and
  // day names; clock() formats with the same two, and changing one place without the other breaks
  // the comparisons.
  std::vector<std::string> environment() const {
    return {"HOME=" + home().string(), "VESK_HOME=" + paths().home.string(), "PATH=/usr/bin:/bin",
            "TZ=UTC", "LC_ALL=en_US.UTF-8"};
  }

  // vesk-menu with `arguments`, to its end; its exit status and output.
  process::Exit menu(std::vector<std::string> arguments) const {
    // Input is null, so a menu that would open its screen finds no terminal there. Errors are
    // merged into the output, which lets the tests read refusals and usage from the one string. A
    // menu that doesn't end by itself is told to terminate after 60 s and killed 2 s later, so
    // that it can't hang the suite.
    return process::run({.executable = VESK_MENU,
                         .arguments = std::move(arguments),
                         .environment = environment(),
                         .input = process::Input::null,
                         .errors = process::Errors::merged,
                         .ownSession = false,
                         .deadline = process::Deadline{.terminateAfter = 60s, .killAfter = 2s}});
  }

  // The stand-in's listener, in the background.
  std::unique_ptr<Spawned> listen(std::vector<std::string> arguments) const {
    // Callers pass only what follows `veskctl listen`; the program and its subcommand are put in
    // front here. The caller owns the process and has to end it, by a signal or by options that
    // let the listener finish, before it relies on the data staying as it is.
    arguments.insert(arguments.begin(), {VESKCTL, "listen"});
    return std::make_unique<Spawned>(arguments, environment());
  }

  // Each call writes the same scenario.json, so a second scenario in one test would replace the
  // first. The file lies beside the data directory, not in it, and so outlives the removal of that
  // directory between cases.
  std::string scenario(std::string_view events) const {
    return root_.write("scenario.json", events).string();
  }

  // Waits, boundedly, for the listener to have written what `ready` looks for.
  bool await(const std::function<bool()>& ready) const {
    // Looks every 20 ms for up to 30 s, on the steady clock so that a change of the system's time
    // can't stretch or cut the wait.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
      if (ready()) return true;
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return ready();
  }

  // Takes milliseconds as the records hold them and gives the time as the menu should print it, in
  // the locale and zone that environment() sets.
  static std::string clock(double milliseconds) {
    return Format::clock(Format::date(milliseconds), Locale::named("en_US"),
                         *Calendar::named("UTC"));
  }

  TempDir root_;
};

// The expected lines are functions of the listener's state, because the time at which a run began
// to wait is known only once the listener has written it.
TEST_F(VeskMenu, OncePrintsTheMenuOfARunningListener) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::function<std::vector<std::string>(const ListenerState&)> expected;
  };
  const Case cases[] = {
      {"needs you",
       {"--scenario", scenario(kNeedsYou)},
       [](const ListenerState& state) -> std::vector<std::string> {
         // The login run is the first the scenario starts, so it is runs.at(0), and its wait gives
         // the time shown. The lint run is finished within the scenario and therefore stands under
         // "Earlier today" instead of "Running".
         return withApps(
             {"▲ Needs you · 2", "Listening, paused"},
             {"Waiting on you",
              "  Fix the login redirect · Approve the plan · since " +
                  clock(state.runs.at(0).waiting->since),
              "Running", "  Add rate limits · for under a minute · acme/api#7, in GitHub",
              "Earlier today", "  ✓ Bump the lint rules · done just now"});
       }},
      {"paused after the quick scenario",
       {"--scenario", "quick", "--speed", "1000"},
       [](const ListenerState&) -> std::vector<std::string> {
         return withApps(
             {"‖ Paused", "Listening, paused"},
             {"Nothing running", "Earlier today", "  ✗ Add rate limits · failed just now",
              "  ✓ Fix the login redirect · done just now"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases wait for a pause. Data left by the case before could satisfy that wait at once,
    // and the menu would be compared with the wrong runs.
    std::filesystem::remove_all(paths().home);
    std::unique_ptr<Spawned> listener = listen(c.arguments);
    // The pause is the last event of kNeedsYou, so once it is seen the runs before it have been
    // played. Reading the state earlier could miss the wait that the expected lines dereference.
    ASSERT_TRUE(await([&] { return VeskFiles::isPaused(paths()); }));
    std::optional<ListenerState> state = VeskFiles::state(paths());
    ASSERT_TRUE(state);
    process::Exit shown = menu({"--once"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(linesOf(shown.output), ElementsAreArray(c.expected(*state)));
    // The listener is stopped only after the menu has been read, since a menu without a live
    // listener prints "Can't reach" instead. Waiting for its end also keeps it from writing into
    // the directory that the next case removes.
    listener->signal(SIGTERM);
    EXPECT_EQ(listener->wait(30s), 0);
  }
}

// Goes through three reasons in turn: no data directory, a state file that can't be parsed, and a
// readable state whose process is gone. The order matters, as the first needs a directory that
// nothing has created yet.
TEST_F(VeskMenu, OnceSaysWhyTheListenerCannotBeReached) {
  std::string data = paths().home.string();
  EXPECT_THAT(
      linesOf(menu({"--once"}).output),
      ElementsAre("✕ Can't reach", "Can't reach the listener: there is no " + data + " yet"));

  // The JSON breaks off inside a key, as a half-written file would. Writing it also creates the
  // data directory, so the reason changes from a missing directory to an unreadable state.
  root_.write("data/state.json", R"({"pid": 12, "startedAt": 1, "apps": {"github.com/cl)");
  EXPECT_THAT(linesOf(menu({"--once"}).output),
              ElementsAre("✕ Can't reach", "Can't reach the listener: no readable state.json"));

  // A listener that has ended leaves its state behind: the apps show, the runs do not.
  std::filesystem::remove_all(paths().home);
  // `--until 4` lets the listener end by itself, and waiting for status 0 makes sure its process
  // is gone before the menu looks for it.
  ASSERT_EQ(listen({"--scenario", "quick", "--speed", "1000", "--until", "4"})->wait(30s), 0);
  std::optional<ListenerState> state = VeskFiles::state(paths());
  ASSERT_TRUE(state);
  // Without a run in the state, the missing runs in the output below would prove nothing.
  ASSERT_FALSE(state->runs.empty());
  // Github.com has the hollow mark here, though kApps shows it connected under a live listener: an
  // app's last known connection doesn't count once the process has ended.
  EXPECT_THAT(linesOf(menu({"--once"}).output),
              ElementsAre("✕ Can't reach",
                          "Can't reach the listener: process " + std::to_string(state->pid) +
                              " isn't running",
                          "Apps", "  ○ github.com", "  ○ linear.app", "Problems",
                          "  ! linear.app (codex): codex isn't installed"));
}

TEST_F(VeskMenu, HistoryListsTheRunsByDayWithTheirRepositoryAndBranch) {
  // ~/code/web is a worktree of ~/src/acme-web on the branch fix-login; ~/code/api is gone.
  root_.write("home/code/web/.git",
              "gitdir: " + (home() / "src/acme-web/.git/worktrees/web").string() + "\n");
  // The .git file leads to this worktree directory, whose path names the repository, acme-web, and
  // whose HEAD names the branch. That is why the history says "acme-web on fix-login" although the
  // run's own folder is called web.
  root_.write("home/src/acme-web/.git/worktrees/web/HEAD", "ref: refs/heads/fix-login\n");
  // The listener ends when its scenario does, so the records read next are final and are the same
  // ones the menu reads.
  ASSERT_EQ(listen({"--scenario", "quick", "--speed", "1000", "--exit-when-done"})->wait(30s), 0);
  std::vector<RunRecord> records = VeskFiles::runs(paths());
  // Stops the test before the indexing below could go past the end. Records are stored oldest
  // first, while the history prints the newest first, so the expected lines run from records[2]
  // back to records[0].
  ASSERT_EQ(records.size(), 3u);  // bumped lint rules (before), login redirect, rate limits
  const RunRecord& lint = records[0];
  const RunRecord& login = records[1];
  const RunRecord& limits = records[2];

  process::Exit shown = menu({"--history"});
  EXPECT_EQ(shown.status, 0);
  // The heading for the older run depends on the day the test runs, so it is worked out from the
  // record's end and the current time instead of being written down.
  std::string lintDay = Format::dayTitle(Format::date(*lint.finishedAt), currentInstant(),
                                         *Calendar::named("UTC"), Locale::named("en_US"));
  EXPECT_THAT(linesOf(shown.output),
              ElementsAre("Today", "  Couldn't finish acme/api#7 · Add rate limits",
                          "    Couldn't finish, at " + clock(*limits.finishedAt) +
                              ", after under a minute · code (gone)",
                          "  Done: acme/web#42 · Fix the login redirect",
                          "    Done at " + clock(*login.finishedAt) +
                              ", after under a minute · acme-web on fix-login",
                          lintDay, "  Done: acme/web#38 · Bump the lint rules",
                          "    Done at " + clock(*lint.finishedAt) +
                              ", after 10 min · acme-web on fix-login"));
}

// A name as a JavaScript writer leaves it after cutting "Ship the 🚀" inside the emoji's
// surrogate pair, and how it shows.
constexpr std::string_view kCutName = R"(Ship the \ud83d)";
// In kCutName the raw string keeps the escape as six characters for the JSON reader to decode.
// Here the compiler turns the escape into U+FFFD, the replacement character, because half a
// surrogate pair has no valid UTF-8 form.
constexpr std::string_view kCutNameShown = "Ship the \uFFFD";

TEST_F(VeskMenu, OnceShowsAWaitingRunWhoseNameWasCutInsideASurrogatePair) {
  double now = testing::nowMilliseconds();
  RunState ship = testing::runOf("Ship the rocket", "acme/web#42", "s1", now);
  ship.waiting = Waiting{.since = now, .what = "Approve the plan"};
  RunState limits = testing::runOf("Add rate limits", "acme/api#7", "s2", now);
  // The name is swapped in the encoded text. Set on the run before encoding, its backslash would
  // itself be escaped, and the file would hold a harmless literal instead of a lone surrogate.
  testing::replaceFile(paths().state(),
                       testing::replacedOnce(testing::liveState({ship, limits}).encode(),
                                             "Ship the rocket", kCutName));
  process::Exit shown = menu({"--once"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_THAT(linesOf(shown.output),
              ElementsAreArray(withApps(
                  {"▲ Needs you · 2", "Listening since Thursday, January 1"},
                  {"Waiting on you",
                   "  " + std::string(kCutNameShown) + " · Approve the plan · since " + clock(now),
                   "Running", "  Add rate limits · for under a minute · acme/api#7, in GitHub"})));
}

TEST_F(VeskMenu, HistoryShowsARecordWhoseNameWasCutInsideASurrogatePairAndAllTheOthers) {
  double now = testing::nowMilliseconds();
  constexpr double kMinute = 60'000;
  // Start and end are set back from one `now`, so the durations are exact: 9 to 8 minutes ago
  // prints "after 1 min", 7 to 5 prints "after 2 min". The damaged record is in the middle, so a
  // reader that stopped at it, or dropped the whole list, would lose a neighbour and fail.
  std::vector<RunRecord> records = {
      testing::recordOf("Tidy the footer", "acme/web#38", "s1", now - 9 * kMinute,
                        now - 8 * kMinute, Outcome::done),
      testing::recordOf("Ship the rocket", "acme/web#42", "s2", now - 7 * kMinute,
                        now - 5 * kMinute, Outcome::done),
      testing::recordOf("Add rate limits", "acme/api#7", "s3", now - 4 * kMinute, now - 3 * kMinute,
                        Outcome::failed),
  };
  // This folder is never created in the test, so each run's place is shown as the name of the
  // folder above it, "code", with "(gone)".
  for (RunRecord& record : records) record.cwd = (home() / "code/web").string();
  testing::replaceFile(paths().runs(),
                       testing::replacedOnce(json::encode(records), "Ship the rocket", kCutName));
  process::Exit shown = menu({"--history"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_THAT(
      linesOf(shown.output),
      ElementsAre(
          "Today", "  Couldn't finish acme/api#7 · Add rate limits",
          "    Couldn't finish, at " + clock(now - 3 * kMinute) + ", after 1 min · code (gone)",
          "  Done: acme/web#42 · " + std::string(kCutNameShown),
          "    Done at " + clock(now - 5 * kMinute) + ", after 2 min · code (gone)",
          "  Done: acme/web#38 · Tidy the footer",
          "    Done at " + clock(now - 8 * kMinute) + ", after 1 min · code (gone)"));
}

TEST_F(VeskMenu, FollowPrintsEachNoticeOnceAsItHappens) {
  // Started before the data directory exists: it watches the folder above until it appears.
  Spawned follow({VESK_MENU, "--follow"}, environment());
  // The listener may start only once the menu says that it is following; otherwise early events
  // could pass before anyone watches.
  ASSERT_TRUE(follow.awaitOutput("Ctrl-C ends\n", 30s)) << follow.output();
  std::unique_ptr<Spawned> listener = listen({"--scenario", scenario(kNotices)});
  // The failure is the scenario's last event, so by then the notices before it have been printed
  // too.
  ASSERT_TRUE(follow.awaitOutput("FAILED", 60s)) << follow.output();
  // The menu is ended before the listener, so that the listener's own end can't add to the output
  // compared below.
  follow.signal(SIGINT);
  EXPECT_EQ(follow.wait(30s), 128 + SIGINT);
  listener->signal(SIGTERM);
  EXPECT_EQ(listener->wait(30s), 0);
  // The exact list also shows what stays silent: runs starting or going on, and "Tidy the footer",
  // which had already ended when it was recorded. The two waits of one run are separate notices,
  // and a repeated line would fail the match.
  EXPECT_THAT(linesOf(follow.output()),
              ElementsAre(::testing::StartsWith("vesk-menu: following the notices of "),
                          "WAITING: Fix the login redirect is waiting on you · Approve the plan · "
                          "acme/web#42, in GitHub",
                          "WAITING: Fix the login redirect is waiting on you · Approve the tests · "
                          "acme/web#42, in GitHub",
                          "DONE: Fix the login redirect is done · Done: acme/web#42, in GitHub",
                          "FAILED: Add rate limits couldn't finish · acme/api#7, in GitHub"));
}

TEST_F(VeskMenu, FollowEndsAsTheSignalThatEndsIt) {
  // The expected status is 128 plus the signal's number, as shells report it: 130 for SIGINT, 143
  // for SIGTERM and 129 for SIGHUP. No listener runs here, so the menu is interrupted while it
  // still waits for the data directory to appear.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Spawned follow({VESK_MENU, "--follow"}, environment());
    ASSERT_TRUE(follow.awaitOutput("Ctrl-C ends\n", 30s)) << follow.output();
    follow.signal(signal);
    EXPECT_EQ(follow.wait(30s), 128 + signal);
  }
}

TEST_F(VeskMenu, PrintsItsUsageAndVersionOnStandardOutput) {
  process::Exit help = menu({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.output, ::testing::StartsWith("usage: vesk-menu"));
  process::Exit version = menu({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output is compared, errors included, so any extra line printed with the version
  // fails the test.
  EXPECT_EQ(version.output, "vesk-menu " VESK_VERSION "\n");
}

TEST_F(VeskMenu, RefusesUnknownArgumentsAndAScreenWithoutATerminal) {
  process::Exit unknown = menu({"--bogus"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.output, ::testing::HasSubstr("usage: vesk-menu"));
  // Each option is known by itself; the pair is refused because --setup needs the full screen and
  // --once only prints.
  process::Exit printed = menu({"--setup", "--once"});
  EXPECT_EQ(printed.status, 2);
  EXPECT_THAT(printed.output, ::testing::HasSubstr("--setup and --settings open the full screen"));
  // Without arguments the menu would open its screen, but menu() gives it no terminal as input. It
  // has to refuse with status 2, the same as for wrong arguments, and not wait for keys that can't
  // come.
  process::Exit screen = menu({});
  EXPECT_EQ(screen.status, 2);
  EXPECT_THAT(screen.output, ::testing::HasSubstr("wants a terminal"));
}

}  // namespace
}  // namespace vesk
