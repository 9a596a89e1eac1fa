// The setup and settings model of the application layer, against the stand-in control tool
// and small scripts that stand for a control tool gone wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "apps/VeskApp/CommandLinks.hpp"
#include "apps/VeskApp/FolderPath.hpp"
#include "apps/VeskApp/PairVerdict.hpp"
#include "apps/VeskApp/SettingsEdit.hpp"
#include "apps/VeskApp/SetupModel.hpp"
#include "apps/VeskApp/ToolCommand.hpp"
#include "apps/VeskApp/Visible.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"

namespace vesk::app {

// Googletest finds this by the argument's namespace, so it has to stay in vesk::app and outside
// the unnamed namespace below. Failed comparisons then show a command as it would be typed.
void PrintTo(const ToolCommand& command, std::ostream* out) { *out << command.typed(); }

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using State = CommandRun::State;

// A fresh HOME keeps the user's start-up files out of the login-shell query and gives the
// stand-in's default folders a known place.
class FreshHome : public ::testing::Environment {
 public:
  // Set in the test process itself, so that tools started by the tests inherit it. Googletest
  // calls this before the first test runs.
  void SetUp() override { ::setenv("HOME", home_.path().c_str(), 1); }

 private:
  // Lives as long as the environment object, which googletest owns, so HOME names this folder
  // throughout the run.
  vesk::testing::TempDir home_;
};
// The initializer does the work: it registers the environment before main starts the tests.
// Googletest deletes the object, so nothing here may.
const auto* const freshHome = ::testing::AddGlobalTestEnvironment(new FreshHome);

// The owner's thread of a front end, played by the test: posted tasks wait until the test
// runs them.
class Owner {
 public:
  // The returned function may be called from another thread. It keeps a pointer to this Owner, so
  // the Owner has to outlive whatever might still post.
  Post post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_one();
    };
  }

  // Runs posted tasks until `done` holds, calling `each` after each task; false when it does
  // not hold within 30 s.
  bool runUntil(const std::function<bool()>& done, const std::function<void()>& each = {}) {
    // One deadline covers the whole call; it doesn't start anew with each task.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // `done` is asked before waiting, so a condition that already holds runs no task, and tasks
    // left in the queue stay for the next call.
    while (!done()) {
      std::function<void()> task;
      {
        // The lock ends with this block, before the task runs. A task that posts another one would
        // otherwise wait forever for a mutex its own thread holds.
        std::unique_lock lock(mutex_);
        // The predicate also covers a task posted before the wait began, whose notification nobody
        // was waiting for.
        if (!ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs on the test's own thread, so the model's state changes only inside this call and the
      // test can read it between calls without a lock.
      task();
      if (each) each();
    }
    return true;
  }

 private:
  // Guards `tasks_`, which the posting threads and the test share.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// A file that can't be opened reads as an empty text, so a log that was never written compares
// equal to one without lines.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A control tool that is a shell script with `body`.
std::filesystem::path script(const vesk::testing::TempDir& folder, std::string_view body) {
  // The file has to be named and marked executable like a real tool, because the model starts it
  // directly and the first line picks the shell.
  std::filesystem::path file = folder.write("veskctl", "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(file.c_str(), 0755);
  return file;
}

// The pictures for ASCII controls lie at U+2400 plus the code, so escape, 0x1B, becomes U+241B;
// delete has its own at U+2421. Controls above ASCII have no picture: U+009B, the bytes C2 9B,
// turns into the replacement character, as does a byte that isn't UTF-8. Ordinary accented text
// passes unchanged.
TEST(Visible, ShowsControlCharactersAsPictures) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  for (const Case& c :
       {Case{"plain /path", "plain /path"}, Case{"a\tb\n", "a␉b␊"}, Case{"\x1b[31mred", "␛[31mred"},
        Case{"del\x7f", "del␡"}, Case{"c1\xc2\x9b", "c1\xef\xbf\xbd"},
        Case{"bad\xff", "bad\xef\xbf\xbd"}, Case{"é ✓", "é ✓"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(visible(c.text), c.shown);
  }
}

TEST(Visible, LinesAreCutAndCounted) {
  // A carriage return with its line feed is one break, a lone carriage return is one too, and
  // empty lines at the end are dropped.
  EXPECT_THAT(visibleLines("one\r\ntwo\rthree\n\n"), ElementsAre("one", "two", "three"));
  // The limit counts the notice as a line: with 3 allowed, two lines show and the other 5 - 2 = 3
  // are counted.
  EXPECT_THAT(visibleLines("1\n2\n3\n4\n5", 3), ElementsAre("1", "2", "… 3 more lines"));
  // The width is in bytes. Each é takes two, so a second one would end at byte 4, past the limit
  // of 3; the cut falls between characters and never inside one.
  EXPECT_THAT(visibleLines("ééé", 20, 3), ElementsAre("é…"));
  EXPECT_THAT(visibleLines(""), ElementsAre());
}

// An empty argument needs quotes or it would vanish from the line. Inside single quotes a shell
// expands nothing, and a quote in the text is written by closing, adding an escaped quote and
// opening again. A line break appears as its picture, so the typed form is always one line but
// doesn't then spell the argument itself.
TEST(ToolCommandTyped, QuotesWhatAShellWouldRead) {
  struct Case {
    std::vector<std::string> arguments;
    std::string_view typed;
  };
  for (const Case& c : {
           Case{{"roots", "add", "/home/me/clones dir"}, "veskctl roots add '/home/me/clones dir'"},
           Case{{"repos", "allow", "me/app", "--app", "github.com"},
                "veskctl repos allow me/app --app github.com"},
           Case{{"allow", ""}, "veskctl allow ''"},
           Case{{"roots", "add", "/it's"}, "veskctl roots add '/it'\\''s'"},
           Case{{"roots", "add", "/a\nb"}, "veskctl roots add '/a␊b'"},
           Case{{"roots", "add", "/$(rm -rf ~)"}, "veskctl roots add '/$(rm -rf ~)'"},
       }) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ToolCommand{.arguments = c.arguments}.typed(), c.typed);
  }
}

// A verdict has a line and a command exactly when the text reads; the sentence is there in both
// cases.
TEST(PairVerdictOf, SaysWhatIsMissingOrWrong) {
  struct Case {
    std::string text;
    bool reads;
    std::string_view says;
  };
  // The leading "veskctl pair" may be left out, and tabs or a final line break count as space,
  // though other control characters refuse the text. A word beginning with "-" where the domain
  // belongs is an error, not an option. The last text is judged by its length, and the answer
  // gives the byte count instead of repeating it.
  const Case cases[] = {
      {"veskctl pair github.com ABCD-1234", true, "Pairs github.com with code ABCD-1234"},
      {"github.com ab12cd34 --tool codex\n", true,
       "Pairs github.com with code ab12cd34, for codex"},
      {"\tveskctl\tpair github.com ABCD1234\r\n", true, "Pairs github.com with code ABCD1234"},
      {"", false, "Paste the line the app shows: veskctl pair <domain> <code>"},
      {"veskctl pair", false, "The domain is missing"},
      {"veskctl pair github.com", false, "The code is missing"},
      {"veskctl pair -x ABCD-1234", false, "A domain can't begin with \"-\": -x"},
      {"veskctl pair --tool=x ABCD-1234", false, "A domain can't begin with \"-\": --tool=x"},
      {"veskctl pair github.com ABC", false,
       "The code is 8 letters or digits, maybe with a hyphen after the fourth: ABC"},
      {"veskctl pair github.com ABCD-1234 --tool", false, "--tool needs the tool's name"},
      {"veskctl pair github.com ABCD-1234 --tool a-b", false,
       "A tool's name is letters, digits and _: a-b"},
      {"veskctl pair github.com ABCD-1234 extra", false, "Unexpected after the code: extra"},
      {"veskctl unpair github.com ABCD-1234", false, "After veskctl comes pair"},
      {"\x1b[201~veskctl pair github.com ABCD-1234", false,
       "The text holds control characters: ␛[201~veskctl pair github.com ABCD-1234"},
      {"veskctl pair github.com\x07 ABCD-1234", false,
       "The text holds control characters: veskctl pair github.com␇ ABCD-1234"},
      {"veskctl pair github.com \xff", false,
       "The text isn't valid UTF-8: veskctl pair github.com \xef\xbf\xbd"},
      {std::string(100'000, 'a'), false,
       "That's 100000 bytes, far too long for a pairing line: paste just the line the app shows"},
  };
  for (const Case& c : cases) {
    // The cut keeps the trace of the 100,000-byte case short, and `visible` keeps control
    // characters out of the test's output.
    SCOPED_TRACE(visible(c.text.substr(0, 80)));
    PairVerdict verdict = PairVerdict::of(c.text);
    EXPECT_EQ(verdict.line.has_value(), c.reads);
    EXPECT_EQ(verdict.command().has_value(), c.reads);
    EXPECT_EQ(verdict.says, c.says);
  }
  // The form with an equals sign becomes two words, so both ways of writing the option give the
  // same command. The program's own name is not among the arguments.
  EXPECT_EQ(PairVerdict::of("github.com ABCD-1234 --tool=codex").command(),
            (ToolCommand{{"pair", "github.com", "ABCD-1234", "--tool", "codex"}}));
}

// One line break at the end is dropped, since a pasted path often carries it, but one inside is
// refused.
TEST(FolderPathTyped, ExpandsHomeAndRefusesWhatNoFolderHas) {
  struct Case {
    std::string_view typed;
    std::string_view home;
    std::expected<std::string, std::string> path;
  };
  // Joining must not double or lose a slash: home "/home/me/" gives "/home/me" for "~", and home
  // "/" gives "/src" for "~/src". The form ~me, another user's home in a shell, is refused and not
  // expanded.
  const Case cases[] = {
      {"~/clones dir", "/home/me", "/home/me/clones dir"},
      {"~", "/home/me/", "/home/me"},
      {"~/src", "/", "/src"},
      {"/opt/code\n", "/home/me", "/opt/code"},
      {"/opt/code\r\n", "/home/me", "/opt/code"},
      {"~me/src", "/home/me", std::unexpected("Give the whole path, from / or ~/: ~me/src")},
      {"src", "/home/me", std::unexpected("Give the whole path, from / or ~/: src")},
      {"", "/home/me", std::unexpected("Type the folder's path")},
      {"\n", "/home/me", std::unexpected("Type the folder's path")},
      {"/a\nb", "/home/me", std::unexpected("A folder's path can't hold a line break: /a␊b")},
      {"/a\tb", "/home/me", std::unexpected("A folder's path can't hold control characters: /a␉b")},
      {"/a\x1b[2Jb", "/home/me",
       std::unexpected("A folder's path can't hold control characters: /a␛[2Jb")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.typed));
    EXPECT_EQ(folderPath(c.typed, c.home), c.path);
  }
}

// A change without argument words becomes a sentence that names the allowed values. The tool name
// with a line break at its end is refused here as well, since line breaks aren't trimmed. The
// domain "-x" goes through unchanged: this function doesn't judge domains.
TEST(SettingsCommand, RefusesOutOfRangeWithTheRange) {
  struct Case {
    SettingsChange change;
    std::expected<ToolCommand, std::string> command;
  };
  const Case cases[] = {
      {SettingsChange::runsAtOnce(2), ToolCommand{{"limits", "runs", "2"}}},
      {SettingsChange::runsAtOnce(3), std::unexpected("Runs at once is 1 or 2")},
      {SettingsChange::stopAfter(1440), ToolCommand{{"limits", "stop-after", "1440"}}},
      {SettingsChange::stopAfter(0), std::unexpected("Stop a run after 1 to 1440 minutes")},
      {SettingsChange::prune(-1), std::unexpected("Prune history older than 0 days or more")},
      {SettingsChange::allow(" \t", true),
       std::unexpected("A tool's name can't be empty or hold a line break")},
      {SettingsChange::allow("Bash(git:*)\n", true),
       std::unexpected("A tool's name can't be empty or hold a line break")},
      {SettingsChange::forget("-x"), ToolCommand{{"forget", "-x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.change));
    EXPECT_EQ(settingsCommand(c.change), c.command);
  }
}

// The test never creates the target, so the links here are judged by the path they hold, not by
// opening what they lead to.
TEST(CommandLinksRead, JudgesWhatIsInTheFolder) {
  vesk::testing::TempDir folder;
  const std::filesystem::path target = "/opt/vesk/veskctl";
  CommandLinks none = CommandLinks::read(target, folder.path());
  EXPECT_EQ(none.says, "Not installed");
  EXPECT_EQ(none.command, CommandLink::installCommand(target.string()));
  // The steps are lists of words for running without a shell, and "--" ends the options so that a
  // path can't be taken for one. The folder is made before the links, and both names link to the
  // same target.
  EXPECT_THAT(none.steps,
              ElementsAre(ElementsAre("sudo", "--", "mkdir", "-p", "--", folder.path().string()),
                          ElementsAre("sudo", "--", "ln", "-sf", "--", target.string(),
                                      (folder.path() / "veskctl").string()),
                          ElementsAre("sudo", "--", "ln", "-sf", "--", target.string(),
                                      (folder.path() / "vesk").string())));

  // The states are built up in turn in one folder: one link, a link elsewhere, both right, and a
  // plain file. A link that points elsewhere is reported with its destination, where the escape
  // character shows as a picture.
  std::filesystem::create_symlink(target, folder.path() / "veskctl");
  EXPECT_EQ(CommandLinks::read(target, folder.path()).says, "Only one of the two is installed");
  std::filesystem::create_symlink("/old/vesk\x1b", folder.path() / "vesk");
  EXPECT_EQ(CommandLinks::read(target, folder.path()).says,
            (folder.path() / "vesk").string() + " points at /old/vesk␛");
  // The old link has to go first, because create_symlink fails on a name that exists.
  std::filesystem::remove(folder.path() / "vesk");
  std::filesystem::create_symlink(target, folder.path() / "vesk");
  EXPECT_EQ(CommandLinks::read(target, folder.path()).state, CommandLink::State::installed());
  std::filesystem::remove(folder.path() / "veskctl");
  // A plain file is told apart from a wrong link and is reported as being in the way.
  folder.write("veskctl", "a program, not a link");
  EXPECT_EQ(CommandLinks::read(target, folder.path()).says,
            (folder.path() / "veskctl").string() + " is in the way");
}

// The model on the stand-in, in a data directory of its own.
class SetupModelTest : public ::testing::Test {
 protected:
  // The tools are child processes and inherit this, so what one test applies is not there for the
  // next.
  void SetUp() override { ::setenv("VESK_HOME", data_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("VESK_HOME"); }

  std::unique_ptr<SetupModel> model(std::filesystem::path tool = VESKCTL,
                                    std::chrono::milliseconds limit = 20s) {
    // The limit serves for reports and commands alike. The callbacks point into the fixture, so a
    // model has to go before the fixture does; as a local of the test body, it does.
    return std::make_unique<SetupModel>(
        SetupModel::Options{.tool = VeskCommand{.executable = std::move(tool)},
                            .missingTool = {},
                            .home = "/home/me",
                            .post = owner_.post(),
                            .changed = [this] { ++changes_; },
                            .reportLimit = limit,
                            .commandLimit = limit});
  }

  // Asks for the three reports and waits for them.
  void askAll(SetupModel& m) {
    // The three asks only start the reports; the answers are handled as tasks inside
    // `waitForReports`.
    m.askSetup();
    m.askStatus();
    m.askDoctor();
    waitForReports(m);
  }

  void waitForReports(SetupModel& m) {
    // Not being busy isn't enough: after an apply the model asks for the reports again, and the
    // checks that follow read those new answers.
    ASSERT_TRUE(owner_.runUntil([&] {
      return !m.busy() && !m.setup().asking && !m.status().asking && !m.doctor().asking;
    }));
  }

  std::string applied() const { return readFile(data_.path() / "applied.ndjson"); }

  vesk::testing::TempDir data_;
  Owner owner_;
  // Counts the model's change notifications. It is touched only by the test's thread, as are the
  // tasks.
  int changes_ = 0;
};

TEST_F(SetupModelTest, AReportFromABrokenToolSaysWhatWentWrong) {
  struct Case {
    std::string_view body;
    std::string_view problem;
  };
  // The cases are output that isn't a report, no output but a line break, a failing exit and no
  // answer at all. What the tool printed is quoted with its control characters shown as pictures.
  // In the last script, `exec` puts sleep in the shell's place, so the process that hangs is the
  // one the model started.
  const Case cases[] = {
      {"echo '<html>oops</html>'", "`veskctl setup` printed something that isn't its report: "},
      {"printf '\\n'", "`veskctl setup` printed nothing"},
      {"printf 'no such thing \\033[2J\\n'; exit 3",
       "`veskctl setup` exited with status 3: no such thing ␛[2J"},
      {"exec sleep 1000", "`veskctl setup` didn't answer in 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    vesk::testing::TempDir folder;
    // The limit is short for the sake of the hanging script; the other three end by themselves.
    auto m = model(script(folder, c.body), 1s);
    auto began = std::chrono::steady_clock::now();
    m->askSetup();
    EXPECT_TRUE(m->setup().asking);
    ASSERT_TRUE(owner_.runUntil([&] { return !m->setup().asking; }));
    // The margin over the 1 s limit allows for a slow machine, yet is far below the 1000 s the
    // script would sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    // Only the beginning is compared, because the first problem goes on after its colon.
    EXPECT_THAT(m->setup().problem, StartsWith(std::string(c.problem)));
    EXPECT_EQ(m->setup().info, std::nullopt);
    // Without a report there is nothing to compare choices with, so there is no draft and no step
    // has commands.
    EXPECT_EQ(m->draft(), std::nullopt);
    EXPECT_EQ(m->commands(SetupStep::folders), std::vector<ToolCommand>{});
  }
}

// No task is run in this test: with no tool to start, the answers have to be there as soon as the
// calls return. An empty `changed` callback must be accepted.
TEST_F(SetupModelTest, WithoutAToolEveryReportAndCommandSaysWhereItWasLookedFor) {
  SetupModel m({.tool = std::nullopt,
                .missingTool = "veskctl isn't in ~/.bun/bin or /usr/local/bin",
                .home = "/home/me",
                .post = owner_.post(),
                .changed = {}});
  m.askSetup();
  EXPECT_FALSE(m.setup().asking);
  EXPECT_EQ(m.setup().problem, "veskctl isn't in ~/.bun/bin or /usr/local/bin");
  m.apply({ToolCommand{{"mode", "herdr"}}, ToolCommand{{"mode", "headless"}}});
  EXPECT_FALSE(m.busy());
  // The first command takes the failure and the rest are skipped, as with a tool that fails, so a
  // list of commands reads the same in both cases.
  EXPECT_EQ(m.applied()[0].state, State::failed);
  EXPECT_EQ(m.applied()[1].state, State::skipped);
}

// A veskctl installed, or linked anew, while the front end runs is found at the next ask or
// apply, without starting the front end again.
TEST_F(SetupModelTest, LooksTheToolUpAgainAtEachAskAndApply) {
  // `bin` is declared before the model because the `locate` callback looks into it.
  vesk::testing::TempDir bin;
  const std::filesystem::path place = bin.path() / "veskctl";
  SetupModel m({.tool = std::nullopt,
                .missingTool = "veskctl isn't in " + bin.path().string(),
                .locate = [&]() -> std::optional<VeskCommand> {
                  // Answers from the disk at the moment of the call, so creating or removing the
                  // link is all the test needs to do to change the outcome.
                  if (!std::filesystem::exists(place)) return std::nullopt;
                  return VeskCommand{.executable = place};
                },
                .home = "/home/me",
                .post = owner_.post(),
                .changed = {}});
  m.askSetup();
  EXPECT_EQ(m.setup().problem, "veskctl isn't in " + bin.path().string());
  EXPECT_EQ(m.tool(), std::nullopt);

  std::filesystem::create_symlink(VESKCTL, place);
  m.askSetup();
  ASSERT_TRUE(owner_.runUntil([&] { return !m.setup().asking; }));
  EXPECT_TRUE(m.setup().info) << m.setup().problem;
  // The tool is known by the link's own path, not by the file behind it. That is why the link can
  // be pointed elsewhere below and still be followed.
  EXPECT_EQ(m.tool(), VeskCommand{.executable = place});

  // The link now leads to a veskctl that fails: the apply runs that one.
  std::filesystem::remove(place);
  vesk::testing::TempDir other;
  // Status 4 and the word "gone" can come only from this script, so the check below shows which
  // tool the apply ran.
  std::filesystem::create_symlink(script(other, "echo gone; exit 4"), place);
  m.apply({ToolCommand{{"mode", "herdr"}}});
  waitForReports(m);
  // The way the command ended comes first, then the lines it printed.
  EXPECT_THAT(m.applied()[0].said, ElementsAre("exited with status 4", "gone"));
}

TEST_F(SetupModelTest, AppliesAStepReadsBackAndTheDraftFollows) {
  auto m = model();
  askAll(*m);
  ASSERT_TRUE(m->setup().info) << m->setup().problem;
  ASSERT_TRUE(m->draft());
  // A new draft agrees with the report, so the commands checked below come from this test's edits
  // alone.
  EXPECT_EQ(m->commands(SetupStep::folders), std::vector<ToolCommand>{});

  // The folder is returned as it was added, with "~" replaced by the model's `home` option and not
  // by the HOME variable. A refused path adds nothing, as the single add command below shows.
  EXPECT_EQ(m->addFolder("~/clones dir"), "/home/me/clones dir");
  EXPECT_EQ(m->addFolder("/a\nb"),
            std::unexpected("A folder's path can't hold a line break: /a␊b"));
  // A copy, because reading the report back replaces the one this text comes from.
  const std::string chosen = m->setup().info->folders.front().path;
  ASSERT_TRUE(m->setup().info->folders.front().chosen);
  // The folder is chosen in the report, so this tick takes it out and yields a remove.
  m->tickFolder(chosen);
  EXPECT_EQ(m->commands(SetupStep::folders),
            (std::vector<ToolCommand>{{{"roots", "add", "/home/me/clones dir"}},
                                      {{"roots", "remove", chosen}}}));
  // An edit in another step, made before the apply to show that it outlives it.
  m->editDraft([](SetupDraft& d) { d.run = "herdr"; });

  // Naming the step tells the model which part of the draft the commands belong to.
  m->apply(m->commands(SetupStep::folders), SetupStep::folders);
  // The first command counts as running as soon as `apply` returns, before any posted task has
  // been handled.
  EXPECT_TRUE(m->busy());
  EXPECT_EQ(m->applied()[0].state, State::running);
  waitForReports(*m);
  EXPECT_THAT(m->applied(), ::testing::Each(::testing::Field(&CommandRun::state, State::done)));
  EXPECT_EQ(applied(), "[\"roots\",\"add\",\"/home/me/clones dir\"]\n[\"roots\",\"remove\",\"" +
                           chosen + "\"]\n");
  // The report shows the change, the folders step has nothing left to do, and the draft's
  // other steps keep what the person chose.
  EXPECT_THAT(m->status().info->settings.roots, ::testing::Contains("/home/me/clones dir"));
  EXPECT_THAT(m->status().info->settings.roots, ::testing::Not(::testing::Contains(chosen)));
  EXPECT_EQ(m->commands(SetupStep::folders), std::vector<ToolCommand>{});
  EXPECT_EQ(m->commands(SetupStep::runs), (std::vector<ToolCommand>{{{"mode", "herdr"}}}));
  EXPECT_GT(changes_, 0);
}

TEST_F(SetupModelTest, StopsAtTheFirstFailureAndKeepsTheDraft) {
  auto m = model();
  askAll(*m);
  ASSERT_TRUE(m->draft());
  // The draft takes any mode and leaves it to the tool to refuse this one. Mode is sent before
  // permissions, so the failure falls on the second command.
  m->editDraft([](SetupDraft& d) {
    d.run = "herdr";
    d.permissionMode = "noSuchMode";
  });
  std::vector<ToolCommand> listed = m->commands(SetupStep::runs);
  ASSERT_EQ(listed.size(), 2u);
  // Added so that a command stands behind the failing one, which is the only way to see it
  // skipped.
  listed.push_back(ToolCommand{{"trust", "codex", "on"}});
  m->apply(listed, SetupStep::runs);
  waitForReports(*m);
  ASSERT_EQ(m->applied().size(), 3u);
  EXPECT_EQ(m->applied()[0].state, State::done);
  EXPECT_EQ(m->applied()[1].state, State::failed);
  EXPECT_THAT(m->applied()[1].said,
              ElementsAre("exited with status 2", HasSubstr("usage: veskctl permissions")));
  EXPECT_EQ(m->applied()[2].state, State::skipped);
  EXPECT_EQ(applied(), "[\"mode\",\"herdr\"]\n");
  // The reports are read back even after a failure, and so the mode that did go through shows up.
  EXPECT_EQ(m->setup().info->run, "herdr");
  EXPECT_EQ(m->draft()->permissionMode, "noSuchMode");
  // The mode now agrees with the report and drops out; only the refused command is left to try
  // again.
  EXPECT_EQ(m->commands(SetupStep::runs), std::vector<ToolCommand>{listed[1]});
}

TEST_F(SetupModelTest, PairsAPastedLineAndASettingsEditOutOfRangeRunsNothing) {
  auto m = model();
  askAll(*m);
  // A line that doesn't read gives no command, so there is nothing to apply for it.
  m->editDraft([](SetupDraft& d) { d.pairLine = "veskctl pair -x ABCD-1234\n"; });
  EXPECT_EQ(m->commands(SetupStep::pair), std::vector<ToolCommand>{});
  m->editDraft([](SetupDraft& d) { d.pairLine = "veskctl pair example.org ABCD-1234\n"; });
  EXPECT_EQ(m->pairVerdict().says, "Pairs example.org with code ABCD-1234");
  m->apply(m->commands(SetupStep::pair), SetupStep::pair);
  waitForReports(*m);
  EXPECT_EQ(applied(), "[\"pair\",\"example.org\",\"ABCD-1234\"]\n");
  // Cleared once the pairing went through; left in place, it would go on yielding the same
  // command.
  EXPECT_EQ(m->draft()->pairLine, "");
  auto paired = std::ranges::find(m->status().info->apps, "example.org", &StatusInfo::App::domain);
  ASSERT_NE(paired, m->status().info->apps.end());
  EXPECT_EQ(paired->summary(), "connecting");

  // The refusal comes back from `apply` itself, with nothing started, so the model isn't busy. The
  // 90 further down is in range, and the report read back shows it.
  EXPECT_EQ(m->apply(SettingsChange::stopAfter(1441)),
            std::unexpected("Stop a run after 1 to 1440 minutes"));
  EXPECT_FALSE(m->busy());
  EXPECT_EQ(m->apply(SettingsChange::stopAfter(90)), (std::expected<void, std::string>{}));
  waitForReports(*m);
  EXPECT_EQ(m->status().info->settings.runTimeoutMinutes, 90);
}

TEST_F(SetupModelTest, DraftEditsFollowTheReportsChoices) {
  auto m = model();
  askAll(*m);
  ASSERT_TRUE(m->draft());
  // The clones found and what the report approves, sorted; a tick adds and removes.
  EXPECT_THAT(m->repositoryChoices("github.com"), ElementsAre("acme/api", "acme/docs", "acme/web"));
  // acme/api is approved, so its tick removes it, while me/new isn't known yet and is added. Both
  // stay among the choices, so a tick can be undone.
  m->tickRepository("github.com", "acme/api");
  m->tickRepository("github.com", "me/new");
  EXPECT_THAT(m->repositoryChoices("github.com"),
              ElementsAre("acme/api", "acme/docs", "acme/web", "me/new"));
  EXPECT_EQ(m->commands(SetupStep::repositories),
            (std::vector<ToolCommand>{{{"repos", "allow", "me/new", "--app", "github.com"}},
                                      {{"repos", "remove", "acme/api", "--app", "github.com"}}}));
  // An effort the new model does not offer is dropped; one it offers stays.
  m->pickEffort(AgentTool::codex, "minimal");
  // The new model doesn't offer "minimal". If it were kept, the tool would be sent an effort that
  // doesn't go with the model.
  m->pickModel(AgentTool::codex, "gpt-5-codex");
  EXPECT_EQ(m->draft()->models.at(AgentTool::codex).effort, std::nullopt);
  m->pickModel(AgentTool::claude, "opus");
  m->pickEffort(AgentTool::claude, "high");
  m->pickModel(AgentTool::claude, "sonnet");
  EXPECT_EQ(m->draft()->models.at(AgentTool::claude),
            (SetupInfo::ToolModel{.model = "sonnet", .effort = "high"}));
  m->pickModel(AgentTool::claude, "haiku");  // offers no effort
  EXPECT_EQ(m->draft()->models.at(AgentTool::claude).effort, std::nullopt);
  // Putting a step back leaves the others as edited.
  m->resetDraft(SetupStep::models);
  EXPECT_EQ(m->commands(SetupStep::models), std::vector<ToolCommand>{});
  // Still the allow and the remove from the two ticks above; the later reset without a step clears
  // these too.
  EXPECT_EQ(m->commands(SetupStep::repositories).size(), 2u);
  m->resetDraft();
  EXPECT_EQ(m->commands(SetupStep::repositories), std::vector<ToolCommand>{});
}

// The hanging tool keeps a report and a command open at once, so the model goes while both answers
// are outstanding. The tasks they post later run on an Owner that is still there and must not
// touch the model.
TEST_F(SetupModelTest, GoingAwayWhileAToolHangsDropsItsAnswer) {
  vesk::testing::TempDir folder;
  auto m = model(script(folder, "exec sleep 1000"), 1s);
  m->askSetup();
  m->apply({ToolCommand{{"mode", "herdr"}}});
  m.reset();
  // Both answers come, at the time limit, and find nothing to change.
  int run = 0;
  // `run` counts the tasks handled, one for the report and one for the command. The wait therefore
  // ends only after both late answers have run, and a use of the dead model would happen inside
  // it.
  EXPECT_TRUE(owner_.runUntil([&] { return run == 2; }, [&] { ++run; }));
}

}  // namespace
}  // namespace vesk::app
