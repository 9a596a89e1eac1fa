// Setting Vesk up and changing it from vesk-menu, on a real terminal against the stand-in
// control tool: what each screen applies is read back from the stand-in's applied.ndjson, and
// a report shows the change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "VeskKit/VeskCommand.hpp"
#include "tests/ListenerTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/MenuTmux.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::contents;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::shellQuoted;

class MenuSetup : public testing::MenuScreen {
 protected:
  // vesk-menu on a terminal of 120 by 40, with `veskctl` (the stand-in unless given) where an
  // application bundle keeps it; waits for the menu.
  void startWith(const std::filesystem::path& veskctl = VESKCTL,
                 const std::string& environment = "", const std::string& arguments = "") {
    std::filesystem::path helpers = bundle() / "Contents/Helpers";
    std::filesystem::create_directories(helpers);
    std::filesystem::copy_file(veskctl, helpers / "veskctl",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(root_.path() / "home");
    start(120, 40, "--bundle " + shellQuoted(bundle()) + " " + arguments, environment);
    if (arguments.empty()) {
      ASSERT_TRUE(awaitScreen("s setup"));
    }
  }

  std::filesystem::path bundle() const { return root_.path() / "Vesk.app"; }
  std::string home() const { return (root_.path() / "home").string(); }
  std::string applied() const { return contents(paths().home / "applied.ndjson"); }

  // Types `text` as keys.
  void type(const std::string& text) const { tmux({"send-keys", "-t", "menu", "-l", text}); }
  // Pastes `text` as a terminal does for a program that asked for bracketed paste.
  void paste(const std::string& text) const {
    // From a file: a command line of tmux's own holds far less than a paste may.
    std::filesystem::path file = root_.write("pasted.txt", text);
    tmux({"load-buffer", "-b", "pasted", file.string()});
    tmux({"paste-buffer", "-p", "-r", "-b", "pasted", "-t", "menu"});
  }

  // Opens setup and waits for `text`; with `hangs`, first that keys are answered meanwhile.
  void openSetupAwaiting(const std::string& text, bool hangs) {
    keys({"s"});
    if (hangs) {
      ASSERT_TRUE(awaitScreen("Asking veskctl for its setup report…", 60s));
      keys({"?"});
      ASSERT_TRUE(awaitScreen("these keys, and back"));
      keys({"?"});
      ASSERT_TRUE(awaitScreen("Asking veskctl for its setup report…"));
    }
    ASSERT_TRUE(awaitScreen(text, 60s));
    keys({"q"});
    ASSERT_TRUE(awaitScreen("menu ended 0"));
  }

  // Opens setup and waits for the summaries; the first command of a process waits for the
  // login shell's search path.
  void openSetup() {
    keys({"s"});
    ASSERT_TRUE(awaitScreen("7 Start at login · ", 60s));
  }

  // From the setup steps: opens step `n`, moves `down` rows, presses Space (when `tick`),
  // lists the step's commands, checks they show `listed`, runs them and waits for `ran`.
  void applyStep(char n, int down, const std::string& listed) {
    keys({std::string(1, n)});
    for (int i = 0; i < down; ++i) keys({"Down"});
    keys({"Space", "Enter"});
    std::optional<std::string> shown = awaitScreen("↵ runs them");
    ASSERT_TRUE(shown);
    EXPECT_THAT(*shown, HasSubstr(listed));
    keys({"Enter"});
    ASSERT_TRUE(awaitScreen("✓ " + listed.substr(0, listed.find('\n'))));
    ASSERT_TRUE(awaitScreen("↵ or esc goes back"));
    keys({"Escape", "Escape"});
  }
};

TEST_F(MenuSetup, EveryWizardStepAppliesWhatItListedAndTheReportShowsIt) {
  startWith();
  openSetup();

  // 1: the doctor's checks, each with its level, detail and fix.
  keys({"1"});
  std::optional<std::string> machine = awaitScreen("Fix: Install codex");
  ASSERT_TRUE(machine);
  EXPECT_THAT(*machine, HasSubstr("✕ codex · not found on PATH"));
  EXPECT_THAT(*machine, HasSubstr("! Full Disk Access · not granted"));
  keys({"Escape"});

  // 2: a folder added from "~/", the first one unticked; nothing runs before the second Enter.
  keys({"2", "a"});
  type("~/clones dir");
  keys({"Enter", "Space", "Enter"});
  std::optional<std::string> listed = awaitScreen("↵ runs them");
  ASSERT_TRUE(listed);
  EXPECT_THAT(*listed, HasSubstr("veskctl roots add '" + home() + "/clones dir'"));
  EXPECT_THAT(*listed, HasSubstr("veskctl roots remove " + home() + "/code"));
  EXPECT_FALSE(std::filesystem::exists(paths().home / "applied.ndjson"));
  keys({"Escape", "Enter"});
  ASSERT_TRUE(awaitScreen("↵ runs them"));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("↵ or esc goes back"));
  keys({"Escape", "Escape"});
  EXPECT_TRUE(awaitScreen("2 Where your clones are · ~/clones dir"));

  // 4, 5, 6: a repository approved, how runs open with the permission mode, a model.
  applyStep('4', 1, "veskctl repos allow acme/docs --app github.com");
  keys({"5", "Down", "Space", "Down", "Down", "Down"});
  applyStep('5', 0, "veskctl mode herdr\n");
  applyStep('6', 2, "veskctl model claude opus --effort default");
  std::optional<std::string> summaries = awaitScreen("6 Models · opus");
  ASSERT_TRUE(summaries);
  EXPECT_THAT(*summaries, HasSubstr("4 Approve repositories · 4 approved"));
  EXPECT_THAT(*summaries, HasSubstr("5 How runs open · herdr · plan"));

  // 7: what keeps the listener running.
  keys({"7"});
  EXPECT_TRUE(awaitScreen("veskctl keeps the listener running"));

  EXPECT_EQ(applied(), "[\"roots\",\"add\",\"" + home() +
                           "/clones dir\"]\n"
                           "[\"roots\",\"remove\",\"" +
                           home() +
                           "/code\"]\n"
                           "[\"repos\",\"allow\",\"acme/docs\",\"--app\",\"github.com\"]\n"
                           "[\"mode\",\"herdr\"]\n"
                           "[\"permissions\",\"plan\"]\n"
                           "[\"model\",\"claude\",\"opus\",\"--effort\",\"default\"]\n");
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

TEST_F(MenuSetup, PairsAPastedLineThatThenConnectsAndRefusesWhatIsNoPairingLine) {
  startWith();
  // A listener of the stand-in, to connect what is paired; started once the bundle's veskctl
  // is written, so that no child takes that file's descriptor with it.
  ::setenv("VESK_HOME", paths().home.c_str(), 1);
  std::future<VeskCommand::Result> listener =
      VeskCommand{.executable = VESKCTL}.run({"listen"}, 120s);
  ::unsetenv("VESK_HOME");
  ASSERT_GT(testing::awaitListener(paths(), 60s), 0);
  openSetup();
  keys({"3"});
  ASSERT_TRUE(awaitScreen("Paste the line the app shows"));

  struct Case {
    std::string pasted;
    std::string says;
  };
  const Case refused[] = {
      {"veskctl pair example.org \x1b[31mABCD-1234\n",
       "The text holds control characters: veskctl pair example.org ␛[31mABCD-1234"},
      {"veskctl pair -rf ABCD-1234", "A domain can't begin with \"-\": -rf"},
      {std::string(100'000, 'x'), "That's 100000 bytes, far too long for a pairing line"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.says);
    keys({"C-u"});
    paste(c.pasted);
    ASSERT_TRUE(awaitScreen(c.says));
    keys({"Enter"});
    EXPECT_THAT(screen(), Not(HasSubstr("↵ runs them")));
  }
  EXPECT_FALSE(std::filesystem::exists(paths().home / "applied.ndjson"));

  keys({"C-u"});
  paste("veskctl pair example.org ABCD-1234\t--tool codex\n");
  ASSERT_TRUE(awaitScreen("Pairs example.org with code ABCD-1234, for codex"));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("veskctl pair example.org ABCD-1234 --tool codex"));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("✓ veskctl pair example.org ABCD-1234 --tool codex"));
  keys({"Enter"});
  EXPECT_TRUE(awaitScreen("example.org · codex · connecting"));
  EXPECT_TRUE(awaitScreen("example.org · codex · listening"));
  EXPECT_EQ(applied(), "[\"pair\",\"example.org\",\"ABCD-1234\",\"--tool\",\"codex\"]\n");
  keys({"Escape", "q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
  VeskCommand::endAll();
}

// Opened as vesk-tray opens it, on the settings.
TEST_F(MenuSetup, SettingsRunWhatTheyListAndAnEditOutOfRangeRunsNothing) {
  startWith(VESKCTL, "", "--settings");
  ASSERT_TRUE(awaitScreen("Runs at once: 2", 60s));

  keys({"Enter"});
  type("3");
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("Runs at once is 1 or 2"));
  keys({"BSpace"});
  type("1");
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("veskctl limits runs 1"));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("✓ veskctl limits runs 1"));
  ASSERT_TRUE(awaitScreen("↵ or esc goes back"));
  keys({"Escape"});
  ASSERT_TRUE(awaitScreen("Runs at once: 1"));

  auto edit = [&](int down, const std::string& typed, const std::string& listed) {
    keys({"Home"});
    for (int i = 0; i < down; ++i) keys({"Down"});
    keys({"Enter"});
    if (!typed.empty()) {
      type(typed);
      keys({"Enter"});
    }
    ASSERT_TRUE(awaitScreen(listed));
    keys({"Enter"});
    ASSERT_TRUE(awaitScreen("✓ " + listed));
    // Once the reports are read again, the rows are as veskctl now has them.
    ASSERT_TRUE(awaitScreen("↵ or esc goes back"));
    keys({"Escape"});
  };
  edit(1, "90", "veskctl limits stop-after 90");
  keys({"Home", "Down", "Down", "Enter"});
  type("30");
  keys({"Enter"});
  // Pruning asks before it runs.
  ASSERT_TRUE(awaitScreen("This removes from the history every run that ended before then."));
  keys({"Escape"});
  edit(2, "30", "veskctl prune --days 30");
  edit(3, "", "veskctl trust codex on");
  edit(4, "", "veskctl allow 'Bash(npm test:*)' --remove");
  // Rows now: the four above, "Allow a tool…", then one per paired app.
  keys({"Home", "Down", "Down", "Down", "Down", "Enter", "Enter"});
  ASSERT_TRUE(awaitScreen("A tool's name can't be empty or hold a line break"));
  type("Bash(git log:*)");
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("veskctl allow 'Bash(git log:*)'"));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("✓ veskctl allow 'Bash(git log:*)'"));
  ASSERT_TRUE(awaitScreen("↵ or esc goes back"));
  keys({"Escape"});
  // Forgetting asks first.
  keys({"Home", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(awaitScreen("Forget linear.app? It has to be paired again to summon runs."));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("✓ veskctl forget linear.app"));
  ASSERT_TRUE(awaitScreen("↵ or esc goes back"));
  keys({"Escape"});

  std::optional<std::string> settings = awaitScreen("Stop a run after: 90 minutes");
  ASSERT_TRUE(settings);
  EXPECT_THAT(*settings, HasSubstr("[x] Trust codex worktrees"));
  EXPECT_THAT(*settings, HasSubstr("Bash(git log:*)"));
  EXPECT_THAT(*settings, Not(HasSubstr("Bash(npm test:*)")));
  EXPECT_THAT(*settings, Not(HasSubstr("linear.app")));
  EXPECT_THAT(*settings, HasSubstr("Repositories: acme/api, acme/web"));
  EXPECT_EQ(applied(),
            "[\"limits\",\"runs\",\"1\"]\n[\"limits\",\"stop-after\",\"90\"]\n"
            "[\"prune\",\"--days\",\"30\"]\n[\"trust\",\"codex\",\"on\"]\n"
            "[\"allow\",\"Bash(npm test:*)\",\"--remove\"]\n"
            "[\"allow\",\"Bash(git log:*)\"]\n[\"forget\",\"linear.app\"]\n");
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// Step 7 writes the desktop's autostart entries as vesk-tray does. Unticking leaves nothing of
// Vesk starting at login, a control tool's own entry included (hidden, kept), and runs no
// command; ticking writes the app's entries and leaves a tray entry hidden by hand as it is.
TEST_F(MenuSetup, StartAtLoginIsASwitchForEverythingThatStartsTheListener) {
  std::filesystem::path autostart = root_.path() / "config/autostart";
  std::filesystem::path launcher =
      testing::writeScript(root_, "Vesk.app/Contents/Helpers/vesk-listen", "#!/bin/sh\n");
  std::filesystem::path byTool =
      root_.write("config/autostart/veskctl.desktop",
                  "[Desktop Entry]\nType=Application\nExec=veskctl listen\n");
  startWith(VESKCTL, "XDG_CONFIG_HOME=" + shellQuoted(root_.path() / "config"));
  openSetup();
  keys({"7"});
  ASSERT_TRUE(awaitScreen("[x] Start Vesk at login (veskctl's own entry; space turns it off)"));

  keys({"Space"});
  std::optional<std::string> off = awaitScreen("✓ Doesn't start at login");
  ASSERT_TRUE(off);
  EXPECT_THAT(*off, HasSubstr("[ ] Start Vesk at login"));
  EXPECT_EQ(contents(byTool),
            "[Desktop Entry]\nType=Application\nExec=veskctl listen\nHidden=true\n");
  EXPECT_FALSE(std::filesystem::exists(autostart / "vesk-listen.desktop"));

  std::string hiddenTray = "[Desktop Entry]\nExec=vesk-tray\nHidden=true\n";
  root_.write("config/autostart/vesk-tray.desktop", hiddenTray);
  keys({"Space"});
  std::optional<std::string> on = awaitScreen("✓ Starts at login");
  ASSERT_TRUE(on);
  EXPECT_THAT(*on, HasSubstr("[x] Start Vesk at login"));
  EXPECT_THAT(contents(autostart / "vesk-listen.desktop"),
              HasSubstr("\nExec=\"" + launcher.string() + "\"\n"));
  EXPECT_EQ(contents(autostart / "vesk-tray.desktop"), hiddenTray);
  EXPECT_THAT(contents(byTool), HasSubstr("Hidden=true\n"));
  EXPECT_FALSE(std::filesystem::exists(paths().home / "applied.ndjson"));
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// The links are shown with the command to copy; installing runs sudo in the menu's own terminal
// (here a stand-in for sudo that records what it was asked), never with rights of its own.
TEST_F(MenuSetup, TheCommandLinksAreInstalledThroughSudoInTheTerminal) {
  std::filesystem::path record = root_.path() / "sudo.txt";
  testing::writeScript(root_, "bin/sudo",
                       "#!/bin/sh\necho \"$*\" >> " + shellQuoted(record) + "\n");
  startWith(VESKCTL, "PATH=" + shellQuoted((root_.path() / "bin").string() + ":/usr/bin:/bin"));
  keys({","});
  std::optional<std::string> links = awaitScreen("Install them in this terminal", 60s);
  ASSERT_TRUE(links);
  std::string target = (bundle() / "Contents/Helpers/veskctl").string();
  EXPECT_THAT(*links, HasSubstr("To install them, paste this into a terminal:"));
  EXPECT_THAT(*links, HasSubstr("mkdir -p '/usr/local/bin' && ln -sf '" + target));
  keys({"End", "Enter"});
  ASSERT_TRUE(awaitScreen("sudo asks for your password in this terminal."));
  EXPECT_FALSE(std::filesystem::exists(record));
  keys({"Enter"});
  ASSERT_TRUE(awaitScreen("✓ sudo -- ln -sf -- " + target + " /usr/local/bin/vesk"));
  EXPECT_EQ(contents(record), "-- mkdir -p -- /usr/local/bin\n-- ln -sf -- " + target +
                                  " /usr/local/bin/veskctl\n-- ln -sf -- " + target +
                                  " /usr/local/bin/vesk\n");
  keys({"q"});
  EXPECT_TRUE(awaitScreen("menu ended 0"));
}

// A control tool that fails, prints what isn't its report, or never answers gets a clear line;
// while it hangs, the screen answers keys and q quits.
TEST_F(MenuSetup, AFailingGarbledOrHungToolGetsAClearLineAndTheScreenStaysLive) {
  struct Case {
    std::string script;
    std::string line;
  };
  const Case cases[] = {
      {"printf 'veskctl: broken \\033[2J\\n'; exit 4",
       "`veskctl setup` exited with status 4: veskctl: broken ␛[2J"},
      {"echo '{\"machine\": 3}'", "`veskctl setup` printed something that isn't its report: "},
      {"exec sleep 60", "`veskctl setup` didn't answer in 20 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::writeScript(root_, "tool/veskctl", "#!/bin/sh\n" + c.script + "\n");
    startWith(root_.path() / "tool/veskctl");
    openSetupAwaiting(c.line, c.script.starts_with("exec sleep"));
    stop();
  }
}

// veskctl installed while the menu runs is found the next time setup opens, without starting
// the menu again.
TEST_F(MenuSetup, AVeskctlInstalledWhileTheMenuRunsIsFound) {
  std::filesystem::create_directories(root_.path() / "home");
  start(120, 40, "--bundle " + shellQuoted(bundle()));
  ASSERT_TRUE(awaitScreen("s setup"));
  keys({"s"});
  ASSERT_TRUE(awaitScreen("veskctl isn't in " + (bundle() / "Contents/Helpers").string()));
  std::filesystem::create_directories(bundle() / "Contents/Helpers");
  std::filesystem::create_symlink(VESKCTL, bundle() / "Contents/Helpers/veskctl");
  keys({"Escape"});
  ASSERT_TRUE(awaitScreen("s setup"));
  openSetup();
}

}  // namespace
}  // namespace vesk
