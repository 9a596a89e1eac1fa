// The parts of vesk-tray that need no bus: start at login in a temporary XDG_CONFIG_HOME, the
// terminal argument lists, and the menu built from a snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "VeskKit/LoginItem.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/vesk-tray/DbusMenu.hpp"
#include "apps/vesk-tray/Launch.hpp"
#include "apps/vesk-tray/MenuModel.hpp"
#include "apps/vesk-tray/NoticeChoice.hpp"
#include "apps/vesk-tray/Notices.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/TempDir.hpp"

namespace vesk {

// Checks login entries on disk, command lines, menu trees, escaped text and the choice of notices
// by calling the tray's functions directly and comparing what they return or write. Tests that
// touch the disk make their own TempDir and pass paths from it, so they share no state. The
// autostart tests write through carryOut and read back through state, and there the order of steps
// matters, as each starts from the files the last one left. PrintTo makes a failed comparison of
// login items readable; it stays outside the unnamed namespace so that GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(const LoginItem& item, std::ostream* out) {
  // An item that is neither the app's nor the control tool's prints as none. The two flags print
  // as numbers unless the stream has boolalpha set, so an enabled item with no approval pending
  // reads app(1, 0).
  if (const auto* app = std::get_if<LoginItem::App>(&item.kind)) {
    *out << "app(" << app->enabled << ", " << app->needsApproval << ")";
  } else {
    *out << (std::holds_alternative<LoginItem::Veskctl>(item.kind) ? "veskctl" : "none");
  }
}

namespace {

using ::testing::ElementsAre;
using testing::fileText;
using ::testing::HasSubstr;
using testing::TempDir;
namespace Autostart = app::Autostart;

// The folder and its parent don't exist at first: reading the state must then give none rather
// than fail, and turning on must create both levels.
TEST(TrayAutostart, EachActionAndTheStateReadBack) {
  TempDir root;
  std::filesystem::path folder = root.path() / "config" / "autostart";
  std::filesystem::path launcher = "/opt/vesk/bin/vesk-listen";
  std::filesystem::path tray = "/opt/vesk/bin/vesk-tray";
  EXPECT_EQ(Autostart::state(folder), LoginItem::none());

  ASSERT_TRUE(Autostart::carryOut(LoginAction::turnOn, folder, launcher, tray));
  EXPECT_EQ(Autostart::state(folder), LoginItem::app(true, false));
  // Kept because the hidden entry written further down is this same text with one more line.
  std::string entry = fileText(folder / "vesk-listen.desktop");
  // The newline on each side pins the whole line, so an extra argument or a missing quote would
  // fail the match.
  EXPECT_THAT(entry, HasSubstr("\nExec=\"/opt/vesk/bin/vesk-listen\"\n"));
  EXPECT_THAT(fileText(folder / "vesk-tray.desktop"),
              HasSubstr("\nExec=\"/opt/vesk/bin/vesk-tray\"\n"));
  // Written whole by a rename: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);

  // The person hid it (as a session settings tool does): off, and still the app's own item.
  root.write("config/autostart/vesk-listen.desktop", entry + "Hidden=true\n");
  // A hidden entry is told apart from a missing one: the file still exists, so the state is the
  // app's item switched off and not none.
  EXPECT_EQ(Autostart::state(folder), LoginItem::app(false, false));

  // Turning off starts here from an entry that is already hidden, and must still delete it. The
  // tray's entry goes too, because nobody had turned that one off by hand.
  ASSERT_TRUE(Autostart::carryOut(LoginAction::turnOff, folder, launcher, tray));
  EXPECT_EQ(Autostart::state(folder), LoginItem::none());
  EXPECT_FALSE(std::filesystem::exists(folder / "vesk-listen.desktop"));
  EXPECT_FALSE(std::filesystem::exists(folder / "vesk-tray.desktop"));
}

// A tray entry the person turned off stays as they left it, whatever the checkbox does; the
// listener's entry follows the checkbox all the same.
TEST(TrayAutostart, ATrayEntryTurnedOffByHandStaysOff) {
  // Two keys count as turned off by hand: the standard Hidden, and the one GNOME's session tools
  // write.
  for (std::string_view off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(off);
    TempDir root;
    std::filesystem::path folder = root.path() / "autostart";
    std::string hidden =
        "[Desktop Entry]\nType=Application\nExec=/usr/bin/vesk-tray\n" + std::string(off) + "\n";
    root.write("autostart/vesk-tray.desktop", hidden);
    root.write("autostart/veskctl.desktop", "[Desktop Entry]\nExec=veskctl listen\n");
    // The actions run in this order on one folder, so the listener's entry is created, removed and
    // created again, while the tray's entry has to survive all three.
    for (LoginAction action : {LoginAction::moveOver, LoginAction::turnOff, LoginAction::turnOn}) {
      ASSERT_TRUE(
          Autostart::carryOut(action, folder, "/usr/bin/vesk-listen", "/usr/bin/vesk-tray"));
      EXPECT_EQ(std::filesystem::exists(folder / "vesk-listen.desktop"),
                action != LoginAction::turnOff);
      // Compares the full text, so rewriting the entry fails just as deleting it would.
      EXPECT_EQ(fileText(folder / "vesk-tray.desktop"), hidden);
    }
  }
}

// Recognition goes by the command and its argument, not by finding both words on the line: the
// first entry runs a program called listen with veskctl as its argument, and must not count.
TEST(TrayAutostart, ControlToolItemIsRecognisedAndMovedOver) {
  TempDir root;
  std::filesystem::path folder = root.path() / "autostart";
  root.write("autostart/other.desktop", "[Desktop Entry]\nExec=/usr/bin/listen veskctl\n");
  EXPECT_EQ(Autostart::state(folder), LoginItem::none());
  // The program is quoted and has a full path, and a second group has an Exec of its own. The item
  // must be judged by the Exec under [Desktop Entry], not by the later one.
  root.write("autostart/veskctl.desktop",
             "[Desktop Entry]\nType=Application\nExec=\"/home/me/.bun/bin/veskctl\" listen\n"
             "[Desktop Action x]\nExec=other\n");
  EXPECT_EQ(Autostart::state(folder), LoginItem::veskctl());
  ASSERT_TRUE(Autostart::carryOut(LoginAction::moveOver, folder, "/usr/bin/vesk-listen",
                                  "/usr/bin/vesk-tray"));
  EXPECT_EQ(Autostart::state(folder), LoginItem::app(true, false));
  // Hidden=true has to go at the end of the [Desktop Entry] group. Appended to the end of the file
  // it would belong to [Desktop Action x], and the entry would still start at login.
  EXPECT_EQ(fileText(folder / "veskctl.desktop"),
            "[Desktop Entry]\nType=Application\nExec=\"/home/me/.bun/bin/veskctl\" listen\n"
            "Hidden=true\n[Desktop Action x]\nExec=other\n");
  EXPECT_THAT(fileText(folder / "vesk-tray.desktop"), HasSubstr("\nExec=\"/usr/bin/vesk-tray\"\n"));
  // With the app's own item off, the control tool's item would count again if shown.
  ASSERT_TRUE(Autostart::carryOut(LoginAction::turnOff, folder, "/usr/bin/vesk-listen",
                                  "/usr/bin/vesk-tray"));
  EXPECT_EQ(Autostart::state(folder), LoginItem::none());
}

// The start-at-login switch of the setup step, whatever started the listener before: off leaves
// nothing that starts it (a control tool's entry is hidden, not removed), on brings the app's
// own entries.
TEST(TrayAutostart, TheSwitchTurnsOffEverythingThatStartsTheListener) {
  const std::string byTool = "[Desktop Entry]\nExec=veskctl listen\n";
  const std::string own = "[Desktop Entry]\nExec=/usr/bin/vesk-listen\n";
  struct Case {
    const char* what;
    std::string ownEntry;  // "" for none
    LoginItem before;
  };
  // The cases also fix which entry wins. An enabled entry of the app hides the tool's from the
  // state, but a hidden one does not: with the tool's entry still shown, the state is veskctl,
  // where the hidden entry alone would give app(false, false).
  for (const Case& c : {Case{"the control tool's alone", "", LoginItem::veskctl()},
                        Case{"both on", own, LoginItem::app(true, false)},
                        Case{"the app's hidden", own + "Hidden=true\n", LoginItem::veskctl()}}) {
    SCOPED_TRACE(c.what);
    TempDir root;
    std::filesystem::path folder = root.path() / "autostart";
    root.write("autostart/veskctl.desktop", byTool);
    if (!c.ownEntry.empty()) root.write("autostart/vesk-listen.desktop", c.ownEntry);
    // The state found here is what switchTo is given next, so a wrong one ends the test before it
    // can mislead the later checks.
    ASSERT_EQ(Autostart::state(folder), c.before);
    // switchTo only picks the action for a state and a wanted position; carryOut is what changes
    // the files.
    ASSERT_TRUE(Autostart::carryOut(Autostart::switchTo(c.before, false), folder,
                                    "/usr/bin/vesk-listen", "/usr/bin/vesk-tray"));
    EXPECT_EQ(Autostart::state(folder), LoginItem::none());
    EXPECT_EQ(fileText(folder / "veskctl.desktop"), byTool + "Hidden=true\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "vesk-listen.desktop"));
    // Starts from the folder just switched off, where the tool's entry is still present but
    // hidden. It must stay out of the way while the app's entry comes back.
    ASSERT_TRUE(Autostart::carryOut(Autostart::switchTo(LoginItem::none(), true), folder,
                                    "/usr/bin/vesk-listen", "/usr/bin/vesk-tray"));
    EXPECT_EQ(Autostart::state(folder), LoginItem::app(true, false));
  }
  // Switching on while the tool's item is active moves it over instead of plainly turning on,
  // since moving over also hides the tool's entry.
  EXPECT_EQ(Autostart::switchTo(LoginItem::veskctl(), true), LoginAction::moveOver);
}

// Two layers of escaping apply in turn. Exec quoting puts a backslash before a double quote,
// dollar, backtick or backslash, then the desktop file's string rules double each backslash. So a
// quote ends up after two backslashes, and one backslash becomes four. A percent sign is doubled
// because a single one starts a field code.
TEST(TrayAutostart, LauncherPathsAreQuotedForTheExecLine) {
  struct Case {
    std::string path;
    std::string exec;
  };
  for (const Case& c :
       {Case{"/a b/vesk-listen", R"("/a b/vesk-listen")"}, Case{"/a\"$`/x", R"("/a\\"\\$\\`/x")"},
        Case{"/a\\b/x", R"("/a\\\\b/x")"}, Case{"/100%/x", R"("/100%%/x")"}}) {
    SCOPED_TRACE(c.path);
    std::optional<std::string> entry = Autostart::entry(c.path);
    ASSERT_TRUE(entry);
    EXPECT_THAT(*entry, HasSubstr("\nExec=" + c.exec + "\n"));
  }
  // A newline would end the Exec line early and let the rest of the path be read as another line,
  // so no entry is made at all.
  EXPECT_EQ(Autostart::entry("/a\nb"), std::nullopt);
}

// The command stays one string after sh -c, so that sh reads the && and the quoted semicolon. The
// chosen terminal comes first, then the two generic launchers; xdg-terminal-exec takes the program
// directly, the others after -e.
TEST(TrayLaunch, TerminalsInOrderWithTheCommandAsOneArgument) {
  std::vector<std::string> program = tray::Launch::shell("cd '/x' && claude --resume 'a;b'");
  EXPECT_THAT(
      tray::Launch::terminalCommands(program, "/usr/bin/kitty"),
      ElementsAre(
          ElementsAre("/usr/bin/kitty", "-e", "sh", "-c", "cd '/x' && claude --resume 'a;b'"),
          ElementsAre("xdg-terminal-exec", "sh", "-c", "cd '/x' && claude --resume 'a;b'"),
          ElementsAre("x-terminal-emulator", "-e", "sh", "-c",
                      "cd '/x' && claude --resume 'a;b'")));
  // With no terminal chosen its list is left out, not built around an empty program name, so just
  // the two generic launchers remain.
  EXPECT_EQ(tray::Launch::terminalCommands(program, "").size(), 2U);
}

// The box is ticked for the control tool's item as well, since that also starts the listener at
// login. A hidden item of the app's own is unticked and offers turning on, just like no item.
TEST(TrayMenu, StartAtLoginOffersTheActionOfItsState) {
  struct Case {
    LoginItem item;
    bool checked;
    LoginAction action;
  };
  for (const Case& c : {Case{LoginItem::none(), false, LoginAction::turnOn},
                        Case{LoginItem::app(false, false), false, LoginAction::turnOn},
                        Case{LoginItem::app(true, false), true, LoginAction::turnOff},
                        Case{LoginItem::veskctl(), true, LoginAction::turnOff}}) {
    tray::MenuItem root = tray::buildMenu({.login = c.item});
    // Found by key, so rewording the label doesn't break this test.
    auto box = std::ranges::find_if(root.children,
                                    [](const tray::MenuItem& i) { return i.key == "login"; });
    ASSERT_NE(box, root.children.end());
    EXPECT_EQ(box->checked, c.checked);
    EXPECT_EQ(box->action.login, c.action);
  }
}

// While no listener runs the menu offers to start it, under the header; while it starts, it
// says so and offers nothing.
TEST(TrayMenu, StartListeningWhileNoListenerRuns) {
  struct Case {
    tray::ListenerOffer offer;
    std::vector<std::string> labels;
    bool enabled;
  };
  app::Line header = app::line("Can't reach the listener: no readable state.json");
  for (const Case& c : {Case{tray::ListenerOffer::none, {}, false},
                        Case{tray::ListenerOffer::start, {"Start listening"}, true},
                        Case{tray::ListenerOffer::starting, {"Starting the listener…"}, false}}) {
    SCOPED_TRACE(c.labels.empty() ? "none" : c.labels.front());
    tray::MenuItem root = tray::buildMenu({.header = {header}, .listener = c.offer});
    // Guards the index 1 used below, and the walk that starts there.
    ASSERT_GE(root.children.size(), 2U);
    std::vector<std::string> under;
    // Collects what stands between the header at index 0 and the first separator. With no offer
    // the separator follows the header directly, and the list stays empty.
    for (auto at = root.children.begin() + 1; at != root.children.end() && !at->separator; ++at)
      under.push_back(at->label);
    EXPECT_EQ(under, c.labels);
    if (c.labels.empty()) continue;
    EXPECT_EQ(root.children[1].enabled, c.enabled);
    // The item shown while the listener starts is disabled and also carries no action, so it can't
    // ask for a second start.
    EXPECT_EQ(root.children[1].action.kind,
              c.enabled ? tray::MenuAction::Kind::listen : tray::MenuAction::Kind::none);
  }
}

// The menu's labels for lines as the application layer writes them: a row's lines make one
// item with what can be done about its run; in the history, each day title opens a submenu.
TEST(TrayMenu, RowsBecomeRunItemsAndDaysBecomeSubmenus) {
  using app::Line;
  using app::Tone;
  // This run has a session, a folder and a link, so it gets both actions. The next one has none of
  // these, and its item gets no submenu.
  RunEntry withLink{
      .id = "a", .name = "Fix", .sessionId = "s1", .cwd = "/w", .url = "https://example.com/1"};
  RunEntry bare{.id = "b", .name = "Docs"};
  // A line's row is an index into rows. The two neighbouring lines with row 0 become one item: the
  // indent of the second is dropped and it is joined to the first with a middle dot, giving "Done:
  // #1 · Done at 3:05 PM · web on main".
  std::vector<Line> history{
      app::line("Today", Tone::strong), Line{.spans = {{.text = "Done: #1"}}, .row = 0},
      Line{.spans = {{.text = "  Done at 3:05 PM"}, {.text = " · web on main"}}, .row = 0},
      app::line("Yesterday", Tone::strong), Line{.spans = {{.text = "Unfinished: #2"}}, .row = 1}};
  tray::MenuItem root =
      tray::buildMenu({.header = {app::line("○ Listening"), app::line("Listening", Tone::dim)},
                       .history = {.lines = history, .rows = {withLink, bare}}});
  auto menu = std::ranges::find_if(root.children,
                                   [](const tray::MenuItem& i) { return i.label == "History"; });
  ASSERT_NE(menu, root.children.end());
  std::vector<std::string> labels;
  // A std::function, because the lambda calls itself. It lists each item before its children and
  // indents by two spaces a level, so the expected list shows the nesting.
  std::function<void(const tray::MenuItem&, std::string)> walk = [&](const tray::MenuItem& item,
                                                                     std::string indent) {
    for (const tray::MenuItem& child : item.children) {
      labels.push_back(indent + child.label);
      walk(child, indent + "  ");
    }
  };
  walk(*menu, "");
  EXPECT_THAT(labels, ElementsAre("Today", "  Done: #1 · Done at 3:05 PM · web on main",
                                  "    Resume in a terminal", "    Open link", "Yesterday",
                                  "  Unfinished: #2", "", "More in the terminal"));
  EXPECT_EQ(root.children[0].label, "○ Listening");
  // Follows Today, its run, then the run's first action. The folder is quoted for the shell, while
  // a plain session id such as s1 is left bare.
  EXPECT_EQ(menu->children[0].children[0].children[0].action,
            (tray::MenuAction{.kind = tray::MenuAction::Kind::resume,
                              .text = "cd '/w' && claude --resume s1"}));
}

// In a dbusmenu label a single underscore marks the next character as the access key, and a
// doubled one shows as an underscore. Runs double as well, so two become four, and other UTF-8
// text passes through unchanged.
TEST(TrayMenuLabel, EachUnderscoreIsDoubled) {
  struct Case {
    std::string_view text;
    std::string_view label;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"Fix the login", "Fix the login"}, Case{"_", "__"},
        Case{"Rename user_id to account_id", "Rename user__id to account__id"},
        Case{"Fix __init__ import", "Fix ____init____ import"},
        Case{"make db_migrate?_", "make db__migrate?__"}, Case{"näive_ü · ✓", "näive__ü · ✓"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tray::menuLabel(c.text), c.label);
  }
}

// Notification servers may read the body as markup. An ampersand is escaped even where it already
// begins an entity, so "&amp;" becomes "&amp;amp;" and shows as typed; those that the escaping
// itself adds must not be escaped again. Newlines stay.
TEST(TrayNoticeBody, MarkupIsEscapedToShowAsWritten) {
  struct Case {
    std::string_view body;
    std::string_view escaped;
  };
  for (const Case& c :
       {Case{"Approve the plan\n#12, in GitHub", "Approve the plan\n#12, in GitHub"},
        Case{R"(Open <a href="https://x.example">the review page</a> to approve)",
             "Open &lt;a href=&quot;https://x.example&quot;&gt;the review page&lt;/a&gt; to "
             "approve"},
        Case{"Tom & Jerry's <b>", "Tom &amp; Jerry&apos;s &lt;b&gt;"},
        Case{"&amp; stays as written", "&amp;amp; stays as written"},
        Case{"<img src=x>", "&lt;img src=x&gt;"}}) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(tray::markupEscaped(c.body), c.escaped);
  }
}

TEST(TrayNoticeClick, WaitingAndFailedResumeDoneOpensItsLink) {
  using Kind = RunNotice::Kind;
  using Offer = tray::DesktopNotices::Offer;
  const tray::MenuAction resume{.kind = tray::MenuAction::Kind::resume, .text = "claude -r s"};
  const tray::MenuAction open{.kind = tray::MenuAction::Kind::openLink, .text = "https://x/1"};
  const Offer both{.resume = "claude -r s", .link = "https://x/1"};
  struct Case {
    Kind kind;
    Offer offer;
    std::optional<tray::MenuAction> click;
  };
  // The kind sets the preference and the offer sets what is possible. A finished run without a
  // link falls back to resuming, a waiting run without a session falls back to its link, and with
  // neither a click does nothing.
  for (const Case& c :
       {Case{Kind::waiting, both, resume}, Case{Kind::failed, both, resume},
        Case{Kind::done, both, open}, Case{Kind::done, {.resume = "claude -r s"}, resume},
        Case{Kind::waiting, {.link = "https://x/1"}, open}, Case{Kind::done, {}, std::nullopt},
        Case{Kind::waiting, {}, std::nullopt}}) {
    SCOPED_TRACE(std::string(rawValue(c.kind)) + " " + c.offer.resume.value_or("-") + " " +
                 c.offer.link.value_or("-"));
    EXPECT_EQ(tray::DesktopNotices::clickAction(c.kind, c.offer), c.click);
  }
}

TEST(TraySettings, TheChoiceOfNoticesReadsBackAndAnythingElseMeansAll) {
  TempDir root;
  std::filesystem::path file = root.path() / "config" / "vesk" / "tray.conf";
  // Neither the file nor its folders exist yet. Reading must give the default, and the first
  // keepNotices must create the folders.
  EXPECT_EQ(tray::TraySettings::notices(file), tray::NoticeChoice::all);
  for (tray::NoticeChoice choice : allCases<tray::NoticeChoice>()) {
    SCOPED_TRACE(rawValue(choice));
    ASSERT_TRUE(tray::TraySettings::keepNotices(file, choice));
    EXPECT_EQ(tray::TraySettings::notices(file), choice);
    // Written whole by a rename: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
  }
  struct Case {
    std::string_view text;
    tray::NoticeChoice choice;
  };
  // Spaces around the equals sign, trailing space and a carriage return are ignored, so the first
  // case reads as waiting. Comments, unknown values, different case and bytes that aren't text
  // fall back to all.
  for (const Case& c :
       {Case{"notices = waiting \r\n", tray::NoticeChoice::waitingOnly},
        Case{"# notices=none\nother=1\n", tray::NoticeChoice::all},
        Case{"notices=some\n", tray::NoticeChoice::all},
        Case{"notices=None\n", tray::NoticeChoice::all},
        Case{"\xff\xfe=\x01", tray::NoticeChoice::all}, Case{"", tray::NoticeChoice::all}}) {
    SCOPED_TRACE(c.text);
    root.write("config/vesk/tray.conf", std::string(c.text));
    EXPECT_EQ(tray::TraySettings::notices(file), c.choice);
  }
  // Unreadable: a folder where the file should be.
  std::filesystem::remove(file);
  // Reading still gives the default here, but saving has to report failure, as a file can't be
  // renamed over a folder.
  std::filesystem::create_directories(file);
  EXPECT_EQ(tray::TraySettings::notices(file), tray::NoticeChoice::all);
  EXPECT_FALSE(tray::TraySettings::keepNotices(file, tray::NoticeChoice::none));
}

TEST(TrayMenu, DesktopNoticesAreThreeRadioItemsWithTheChoiceTicked) {
  for (tray::NoticeChoice chosen : allCases<tray::NoticeChoice>()) {
    SCOPED_TRACE(rawValue(chosen));
    tray::MenuItem root = tray::buildMenu({.notices = chosen});
    auto menu = std::ranges::find_if(
        root.children, [](const tray::MenuItem& i) { return i.label == "Desktop notices"; });
    ASSERT_NE(menu, root.children.end());
    std::vector<std::string> labels;
    for (const tray::MenuItem& item : menu->children) {
      labels.push_back(item.label);
      EXPECT_TRUE(item.radio);
      // Each item carries its own choice in its action, so the tick is compared with what a click
      // would set, not with the item's position.
      EXPECT_EQ(item.checked, item.action.notices == chosen);
      EXPECT_EQ(item.action.kind, tray::MenuAction::Kind::notices);
    }
    EXPECT_THAT(labels, ElementsAre("All", "Only when a run waits on me", "None"));
  }
}

}  // namespace
}  // namespace vesk
