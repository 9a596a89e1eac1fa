// vesk-settings' windows driven as a person would, in this process on Qt's offscreen platform,
// against the stand-in control tool: what each page shows is what the stand-in records as
// applied. And the program itself, started twice on a session bus of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWizard>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/vesk-settings/CommandsBox.hpp"
#include "apps/vesk-settings/Options.hpp"
#include "apps/vesk-settings/OneWindow.hpp"
#include "apps/vesk-settings/SettingsWindow.hpp"
#include "apps/vesk-settings/StepPage.hpp"
#include "apps/vesk-settings/Windows.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/TempDir.hpp"

// GoogleTest prints Qt's texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vesk::settings {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vesk::testing::TempDir;

// Upper bound for each wait, in milliseconds. qWaitFor returns as soon as its condition holds, so
// the full time is spent only when a test fails.
constexpr int kWaitMs = 20'000;

// ---------------------------------------------------------------------------------------------

TEST(SettingsOptions, ReadsTheCommandLine) {
  using Kind = Options::Kind;
  struct Case {
    std::vector<std::string_view> arguments;
    Kind kind;
    int page;
  };
  // A bare --setup means step 1, also when another option follows it. Steps run from 1 to 7, so 0
  // and 8 are refused, and 3x shows that the whole argument must be a number. Refused lines leave
  // page at 0.
  for (const Case& c : {Case{{}, Kind::open, 0}, Case{{"--setup"}, Kind::open, 1},
                        Case{{"--setup", "7"}, Kind::open, 7},
                        Case{{"--setup", "--bundle", "/b"}, Kind::open, 1},
                        Case{{"--setup", "0"}, Kind::wrong, 0},
                        Case{{"--setup", "8"}, Kind::wrong, 0},
                        Case{{"--setup", "3x"}, Kind::wrong, 0},
                        Case{{"--help"}, Kind::help, 0}, Case{{"--version"}, Kind::version, 0},
                        Case{{"--frobnicate"}, Kind::wrong, 0}}) {
    // front() on an empty vector is undefined, so the row without arguments gets a name of its
    // own.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : std::string(c.arguments.front()));
    Options options = parseOptions(c.arguments);
    EXPECT_EQ(options.kind, c.kind);
    EXPECT_EQ(options.page, c.page);
    // A problem text is there exactly when the command line is wrong.
    EXPECT_EQ(options.problem.empty(), c.kind != Kind::wrong);
  }
}

// ---------------------------------------------------------------------------------------------

// A data directory of its own, the stand-in (or a script in front of it) as veskctl, and both
// windows over it.
class SettingsWindows : public ::testing::Test {
 protected:
  // Both variables are set before any window exists, so the windows and the tool they start, which
  // inherits the environment, work inside the temporary folder.
  void SetUp() override {
    ::setenv("VESK_HOME", (folder_.path() / "data").c_str(), 1);
    ::setenv("HOME", folder_.path().c_str(), 1);
  }

  // Opens the windows with `tool` as veskctl (the stand-in when empty).
  void open(fs::path tool = {}, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // VESKCTL is a string literal set by the build; toolThat also pastes it into its script.
    if (tool.empty()) tool = VESKCTL;
    windows_ = std::make_unique<Windows>(Windows::Setup{
        .tool = VeskCommand{.executable = tool},
        .missingTool = {},
        .home = folder_.path().string(),
        .login = {.autostart = folder_.path() / "autostart",
                  .launcher = "/usr/bin/vesk-listen",
                  .tray = "/usr/bin/vesk-tray"},
        .reportLimit = limit,
        .commandLimit = limit});
    // The windows ask for their reports asynchronously. Waiting for all three means a test starts
    // from settled pages and not from a half-filled one. A report that ran into its limit also
    // stops asking, which is how GivesUpAHungTool gets past this point.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const app::SetupModel& m = windows_->model();
          return !m.setup().asking && !m.status().asking && !m.doctor().asking;
        },
        kWaitMs));
  }

  // A veskctl that runs the stand-in but does `script` (sh) first for the sub-command `word`.
  fs::path toolThat(std::string_view word, std::string_view script) {
    return folder_.write("veskctl", "#!/bin/sh\nif [ \"$1\" = " + std::string(word) + " ]; then " +
                                        std::string(script) + "; fi\nexec " VESKCTL " \"$@\"\n");
  }

  // With perm_options::add the read and write bits stay; without it the file would be left with
  // the execute bit alone, and sh could not read the script.
  void makeExecutable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
  }

  // The argument lists the stand-in applied, one JSON array a line.
  std::vector<std::string> applied() {
    std::vector<std::string> lines;
    std::string text = vesk::testing::fileText(folder_.path() / "data" / "applied.ndjson");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      // A last line without a newline still counts: its end becomes the size of the text, and the
      // next start lies past it, which ends the loop. "a\nb" gives a and b, "a\n" gives just a.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  bool idle() { return !windows_->model().busy(); }

  // Declared before windows_, so it is destroyed after it: the windows are gone before their
  // folder is removed.
  TempDir folder_;
  std::unique_ptr<Windows> windows_;
};

// What assistive technology names `widget`: its name, or for a combo box, whose name on Linux
// is its value, the label it is labelled by (none when nothing labels it).
QString accessibleName(QWidget* widget) {
  // Qt keeps ownership of the interface, so it is not deleted here. A widget without one counts as
  // unnamed.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
  if (a == nullptr) return {};
  if (qobject_cast<QComboBox*>(widget) == nullptr) return a->text(QAccessible::Name);
  for (const auto& [label, relation] : a->relations(QAccessible::Label))
    if (!label->text(QAccessible::Name).isEmpty()) return label->text(QAccessible::Name);
  return {};
}

// The widget of type T under `root` that assistive technology names `name`.
template <class T>
T* named(QWidget* root, const QString& name) {
  // The first match in the widget tree wins. Finding widgets by accessible name and not by object
  // name makes each test also check that the control can be found by assistive technology.
  for (T* widget : root->findChildren<T*>())
    if (accessibleName(widget) == name) return widget;
  // Reached when nothing matched: the names that do exist go into the message, which shows a
  // renamed label at once. ADD_FAILURE records the failure without ending the test, so the caller
  // still receives the nullptr.
  QStringList names;
  for (T* widget : root->findChildren<T*>()) names << accessibleName(widget);
  ADD_FAILURE() << "nothing is named " << name.toStdString() << ", only "
                << names.join(", ").toStdString();
  return nullptr;
}

// Returned as a QStringList so that callers can ask for value(0), which gives an empty text when
// the list has no rows.
QStringList rows(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

CommandsBox* commandsOf(QWidget* page) { return page->findChild<CommandsBox*>(); }

// What a person does on a page, and what the stand-in should then have applied.
struct Step {
  const char* what;
  int page;  // 0: Settings (the tab `tab`), 1-7: that setup step
  // Read only when page is 0.
  int tab;
  std::function<void(QWidget* page)> act;
  // Empty for the Settings tabs, where a change runs at once, with no list and no Apply.
  std::string typed;    // the command the page lists before it runs (wizard pages)
  std::string applied;  // the JSON line of applied.ndjson
};

// Each step runs against a new data directory and new windows, so the expected line is the whole
// of applied.ndjson and no step depends on the one before it. The setup pages collect a draft and
// run it on Apply; the Settings tabs run the change directly, so the two kinds are awaited
// differently.
TEST_F(SettingsWindows, EachPageAppliesWhatItShows) {
  std::string home = folder_.path().string();
  const std::vector<Step> steps = {
      {"folders: tick the second folder", 2, 0,
       [](QWidget* page) {
         auto* list = named<QListWidget>(page, "Folders searched for clones (ticked: searched)");
         // Space toggles the tick of the current row, so the second folder has to be made current
         // first.
         list->setCurrentRow(1);
         QTest::keyClick(list, Qt::Key_Space);
       },
       "veskctl roots add " + home + "/work", R"(["roots","add",")" + home + R"(/work"])"},
      {"repositories: approve acme/docs for github.com", 4, 0,
       [](QWidget* page) { named<QCheckBox>(page, "acme/docs")->click(); },
       "veskctl repos allow acme/docs --app github.com",
       R"(["repos","allow","acme/docs","--app","github.com"])"},
      {"runs: the plan permission mode", 5, 0,
       [](QWidget* page) { named<QRadioButton>(page, "plan")->click(); },
       "veskctl permissions plan", R"(["permissions","plan"])"},
      {"models: Opus for Claude Code", 6, 0,
       [](QWidget* page) {
         auto* combo = named<QComboBox>(page, "Claude Code model");
         combo->setFocus();
         // One Down moves on to the next entry, which the expected command shows to be opus. The
         // effort is not touched and is still sent, as default.
         QTest::keyClick(combo, Qt::Key_Down);
       },
       "veskctl model claude opus --effort default",
       R"(["model","claude","opus","--effort","default"])"},
      {"general: one run at once", 0, 0,
       [](QWidget* page) { QTest::keyClick(named<QSpinBox>(page, "Runs at once"), Qt::Key_Down); },
       "", R"(["limits","runs","1"])"},
      {"general: stop a run after 30 minutes", 0, 0,
       [](QWidget* page) {
         auto* box = named<QSpinBox>(page, "Stop a run after");
         box->setFocus();
         // Selecting the old value lets the typed 30 replace it instead of joining its digits;
         // Return then ends the edit.
         box->selectAll();
         QTest::keyClicks(box, "30");
         QTest::keyClick(box, Qt::Key_Return);
       },
       "", R"(["limits","stop-after","30"])"},
      {"apps: stop allowing acme/api for github.com", 0, 1,
       [](QWidget* page) { named<QCheckBox>(page, "acme/api")->click(); }, "",
       R"(["repos","remove","acme/api","--app","github.com"])"},
      {"tools: trust codex worktrees", 0, 2,
       [](QWidget* page) { named<QCheckBox>(page, "Trust codex worktrees")->click(); }, "",
       R"(["trust","codex","on"])"},
      {"tools: allow one more tool", 0, 2,
       [](QWidget* page) {
         // The expected line below uses the raw string delimiter x because its text contains a
         // closing parenthesis followed by a quote, which would end a plain raw literal too early.
         auto* line = named<QLineEdit>(page, "Allow one more tool");
         QTest::keyClicks(line, "Bash(make:*)");
         QTest::keyClick(line, Qt::Key_Return);
       },
       "", R"x(["allow","Bash(make:*)"])x"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Takes applied.ndjson with it, so lines of the previous step can't satisfy this one.
    fs::remove_all(folder_.path() / "data");
    open();
    windows_->open(step.page);
    // The page handed to act is the tab itself or the setup step itself, so a control of the same
    // name elsewhere in the window is not found by mistake.
    QWidget* page = step.page == 0 ? windows_->settings()->tabs()->widget(step.tab)
                                   : windows_->wizard()->stepPage(step.page);
    ASSERT_NE(page, nullptr);
    step.act(page);
    if (step.page != 0) {
      CommandsBox* box = commandsOf(page);
      // The whole list is compared, so a second command that the person did not ask for would fail
      // here too.
      ASSERT_EQ(rows(box->list()), QStringList{QString::fromStdString(step.typed)});
      EXPECT_TRUE(applied().empty()) << "nothing runs before Apply";
      QTest::mouseClick(box->applyButton(), Qt::LeftButton);
      // The row stays in the list and gains a tick once its command has succeeded.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return rows(box->list()).value(0) == "✓ " + QString::fromStdString(step.typed); },
          kWaitMs))
          << rows(box->list()).join('\n').toStdString();
    } else {
      // The labels are looked up afresh at each poll, so one that is created late is found as
      // well.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            for (QLabel* label : page->findChildren<QLabel*>())
              if (label->text() == "✓ Applied") return true;
            return false;
          },
          kWaitMs))
          << [&] {
               QStringList texts;
               for (QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
               return texts.join(" | ").toStdString();
             }();
    }
    // ElementsAre with one element also fails on a second line, so a change that is sent twice is
    // caught.
    EXPECT_THAT(applied(), ::testing::ElementsAre(step.applied));
    // The old windows go before the next round deletes the data directory and builds new ones.
    windows_.reset();
  }
}

TEST_F(SettingsWindows, PairsTheLineTypedAndTheAppFollows) {
  open();
  windows_->open(3);
  QWidget* page = windows_->wizard()->stepPage(3);
  auto* line = named<QLineEdit>(page, "Pairing line");
  ASSERT_NE(line, nullptr);
  QTest::keyClicks(line, "veskctl pair example.org ABCD-1234");
  // The button becomes usable once the typed line reads as a pairing line.
  ASSERT_TRUE(named<QPushButton>(page, "Pair")->isEnabled());
  // Enter in the field pairs, and stays on the page.
  QTest::keyClick(line, Qt::Key_Return);
  // Steps count from 1 and the wizard's page ids from 0, so step 3 has id 2. Return in a wizard
  // would normally press its default button and could leave the page.
  EXPECT_EQ(windows_->wizard()->currentId(), 2);
  // Both conditions are needed: the line proves that the command ran, idle() that the window has
  // taken in its end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return applied().size() == 1 && idle(); }, kWaitMs));
  // The line is split into arguments and its leading veskctl dropped, so the host and the code
  // reach the tool as separate words.
  EXPECT_EQ(applied().front(), R"(["pair","example.org","ABCD-1234"])");
  // The paired apps follow from the status report read after it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (QLabel* label : page->findChildren<QLabel*>())
          if (label->text().contains("example.org: ")) return true;
        return false;
      },
      kWaitMs));
}

TEST_F(SettingsWindows, AHostilePairingLineRunsNothing) {
  open();
  windows_->open(3);
  QWidget* page = windows_->wizard()->stepPage(3);
  auto* line = named<QLineEdit>(page, "Pairing line");
  auto* pair = named<QPushButton>(page, "Pair");
  // In order: a terminal colour code after an otherwise good line, a host that would read as an
  // option, a line break inside the host, a title-setting escape sequence in place of the host,
  // and a text of 100,000 letters. They are pasted, since control characters arrive that way and
  // not by typing.
  for (const std::string& text :
       {std::string("veskctl pair github.com ABCD-1234\x1b[31m"),
        std::string("veskctl pair -x ABCD-1234"), std::string("veskctl pair a.\norg ABCD-1234"),
        std::string("veskctl pair \x1b]0;owned\x07 ABCD-1234"), std::string(100'000, 'a')}) {
    // Cut to 40 characters so that the longest text doesn't flood a failure message.
    SCOPED_TRACE(text.substr(0, 40));
    line->clear();
    QApplication::clipboard()->setText(QString::fromStdString(text));
    line->setFocus();
    QTest::keySequence(line, QKeySequence::Paste);
    EXPECT_FALSE(pair->isEnabled());
    // Clicked although disabled: the check after the loop then covers the click as well as the
    // state of the button.
    QTest::mouseClick(pair, Qt::LeftButton);
    auto* verdict = page->findChild<QLabel*>("verdict");
    ASSERT_NE(verdict, nullptr);
    EXPECT_FALSE(verdict->text().isEmpty()) << "no verdict shown";
    // Characters below 0x20 are control characters. The verdict may speak about the line but must
    // not carry its escapes or line breaks along.
    for (QChar c : verdict->text()) EXPECT_GE(c.unicode(), 0x20) << verdict->text().toStdString();
  }
  // A command would start in the background, so the event loop gets 100 ms in which a wrongly
  // started one could leave its line.
  QTest::qWait(100);
  EXPECT_TRUE(applied().empty());
}

TEST_F(SettingsWindows, AFailureShowsWhatTheToolSaid) {
  fs::path tool = toolThat("permissions", "echo 'veskctl: permissions are locked by policy' >&2; exit 3");
  makeExecutable(tool);
  open(tool);
  windows_->open(5);
  QWidget* page = windows_->wizard()->stepPage(5);
  named<QRadioButton>(page, "plan")->click();
  CommandsBox* box = commandsOf(page);
  QTest::mouseClick(box->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(box->list()).value(0).startsWith("✕"); }, kWaitMs));
  // The rows are joined because the message need not stand in the same row as the command.
  QString shown = rows(box->list()).join('\n');
  EXPECT_THAT(shown.toStdString(), HasSubstr("✕ veskctl permissions plan"));
  EXPECT_THAT(shown.toStdString(), HasSubstr("permissions are locked by policy"));
  // The draft stays, so Apply can try again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->applyButton()->isEnabled(); }, kWaitMs));
}

TEST_F(SettingsWindows, GivesUpAHungTool) {
  // With exec the sleep takes the place of the shell, so the process the window started is the one
  // that hangs, with no child below it that could outlive it.
  fs::path tool = toolThat("doctor", "exec sleep 600");
  makeExecutable(tool);
  auto started = std::chrono::steady_clock::now();
  // 700 ms is the limit for reports and commands alike.
  open(tool, std::chrono::milliseconds(700));
  // Ten seconds lies far above the 700 ms limit, to allow for a slow machine, yet below the 20
  // seconds of kWaitMs and the 600 of the sleep. Staying under it shows that the limit ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  windows_->open(0);
  QTabWidget* tabs = windows_->settings()->tabs();
  tabs->setCurrentIndex(3);
  QWidget* health = tabs->widget(3);
  // One label on the tab that says so is enough; the rest of its text is left open.
  bool said = false;
  for (QLabel* label : health->findChildren<QLabel*>())
    said = said || label->text().contains("didn't answer");
  EXPECT_TRUE(said);
  // The rest of the window went on: the setup report came.
  EXPECT_TRUE(windows_->model().setup().info.has_value());
}

// Start at login is one switch for all that starts the listener: unticked while veskctl's own
// entry started it, nothing does (its entry hidden, kept), also once the reports are read
// again; no command of veskctl runs for it.
TEST_F(SettingsWindows, UntickingStartAtLoginLeavesNothingThatStartsTheListener) {
  // Written before open(), so the first setup report already finds the tool's own entry.
  fs::path byTool =
      folder_.write("autostart/veskctl.desktop", "[Desktop Entry]\nExec=veskctl listen\n");
  open();
  windows_->open(7);
  QWidget* page = windows_->wizard()->stepPage(7);
  auto* login = named<QCheckBox>(page, "Start Vesk at login");
  ASSERT_NE(login, nullptr);
  // isVisibleTo(page) tells whether the label would show if the page did, so the answer doesn't
  // depend on the window being on screen. With no such label the answer is false.
  auto saysByTool = [&] {
    for (QLabel* label : page->findChildren<QLabel*>())
      if (label->text().startsWith("veskctl's own login entry")) return label->isVisibleTo(page);
    return false;
  };
  EXPECT_TRUE(login->isChecked());
  EXPECT_TRUE(saysByTool());
  login->click();
  // The file keeps its lines and gains Hidden=true, the desktop entry key that makes a session
  // treat the entry as absent.
  EXPECT_EQ(vesk::testing::fileText(byTool), "[Desktop Entry]\nExec=veskctl listen\nHidden=true\n");
  // Asked again because a tick box that merely remembered the click would pass without it; now its
  // state has to come from what is on disk.
  windows_->model().askSetup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !windows_->model().setup().asking; }, kWaitMs));
  EXPECT_FALSE(login->isChecked());
  EXPECT_FALSE(saysByTool());
  login->click();
  EXPECT_TRUE(login->isChecked());
  // Ticking again writes the window's own entry with the launcher given in open(), and doesn't
  // revive the tool's entry.
  EXPECT_THAT(vesk::testing::fileText(folder_.path() / "autostart/vesk-listen.desktop"),
              HasSubstr("Exec=\"/usr/bin/vesk-listen\""));
  EXPECT_TRUE(applied().empty());
}

// Every page of both windows as a person reaches it: each control that takes the focus has a
// name, and no two mnemonics of one page are the same letter.
TEST_F(SettingsWindows, EveryControlIsNamedAndMnemonicsNeverClash) {
  open();
  // Checks one window as it stands now. The caller must bring up the page first, since whatever
  // isn't visible is skipped.
  auto check = [](QWidget* window, const QString& where) {
    SCOPED_TRACE(where.toStdString());
    // Mnemonic letter to the text that claimed it. It starts empty at each call, so two pages may
    // share a letter.
    std::map<QChar, QString> taken;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      // Leaves out the pages behind the current one, whose mnemonics can't be pressed now and may
      // repeat a letter.
      if (!widget->isVisibleTo(window)) continue;
      QString text;
      // These three kinds of text can carry a mnemonic. A label counts when it has a buddy to pass
      // the focus to; in any other label an ampersand is plain text.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
      else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) text = label->text();
      else if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
      qsizetype at = text.indexOf(QRegularExpression("&[^&]"));
      if (at >= 0) {
        // Lower case, because &Pair and &pair answer to the same key.
        QChar key = text[at + 1].toLower();
        EXPECT_FALSE(taken.contains(key)) << "&" << QString(key).toStdString() << " in \""
                                          << text.toStdString() << "\" and \""
                                          << taken[key].toStdString() << "\"";
        taken[key] = text;
      }
      // A spin box's inner editor is the spin box for assistive technology.
      bool inner = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
      // Disabled widgets can't take the focus, and a tab bar is exempt because its tabs carry the
      // names.
      if (widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() && !inner &&
          !qobject_cast<QTabBar*>(widget)) {
        EXPECT_FALSE(accessibleName(widget).isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString()
            << " has no accessible name";
      }
    }
  };
  windows_->open(1);
  for (int step = 1; step <= 7; ++step) {
    windows_->open(step);
    check(windows_->wizard(), "setup step " + QString::number(step));
    // The wizard can be left at any page.
    EXPECT_TRUE(windows_->wizard()->button(QWizard::FinishButton)->isEnabled()) << step;
  }
  windows_->open(0);
  for (int tab = 0; tab < windows_->settings()->tabs()->count(); ++tab) {
    // Makes the tab visible, which check needs to see its controls.
    windows_->settings()->tabs()->setCurrentIndex(tab);
    check(windows_->settings(), windows_->settings()->tabs()->tabText(tab));
  }
}

// ---------------------------------------------------------------------------------------------

TEST(SettingsProgram, ASecondStartRaisesTheFirst) {
  TempDir folder;
  // A bus of its own keeps a copy already running in the developer's session from answering, and
  // this test from disturbing it.
  vesk::testing::PrivateBus bus(folder);
  ASSERT_FALSE(bus.address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ::setenv("VESK_HOME", (folder.path() / "data").c_str(), 1);
  Windows windows(Windows::Setup{.tool = VeskCommand{.executable = VESKCTL},
                                 .missingTool = {},
                                 .home = folder.path().string(),
                                 .login = {.autostart = folder.path() / "autostart"}});
  // Called with the page that a later start asks for; it opens that page in the windows of this
  // process.
  OneWindow one([&](int page) { windows.open(page); });
  // Claimed before the second program starts; otherwise that one could become the first and stay
  // open.
  ASSERT_EQ(one.claim(0), OneWindow::Claim::first);
  windows.open(0);
  // Needs the same bus address as this process, since that is where the two starts find each
  // other.
  vesk::testing::Spawned second(
      {VESK_SETTINGS, "--setup", "3"},
      {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "QT_QPA_PLATFORM=offscreen",
       "HOME=" + folder.path().string(), "PATH=/usr/bin:/bin", "LSAN_OPTIONS=" VESK_QT_LEAKS});
  std::optional<int> status;
  // wait(0) asks without blocking. Blocking here would stop this process's event loop, which has
  // to answer the second program before that can exit.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (status = second.wait(std::chrono::milliseconds(0))).has_value(); }, kWaitMs))
      << second.output();
  EXPECT_EQ(status, 0) << second.output();
  EXPECT_TRUE(windows.wizard()->isVisible());
  // Step 3 of the second command line arrived here as page id 2; the first claim had asked for
  // page 0.
  EXPECT_EQ(windows.wizard()->currentId(), 2);
  EXPECT_TRUE(QTest::qWaitForWindowActive(windows.wizard(), kWaitMs));
}

}  // namespace
}  // namespace vesk::settings

int main(int argc, char** argv) {
  // The windows are drawn for no screen: the tests drive them as they are.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Reads QT_QPA_PLATFORM while it is constructed, so the variable has to be set before this line.
  // It must also exist before any widget and outlive them all, hence its place around the whole
  // run. It takes Qt's own options out of argv, and GoogleMock then reads the rest.
  QApplication application(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
