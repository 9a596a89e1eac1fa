// vesk-tray from the outside, as a tray host and a notification server see it: a private
// session bus per test, the test itself as the StatusNotifierWatcher, python3-dbusmock's
// notification daemon as the server, and a hand-written data directory.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VeskKit/Format.hpp"
#include "VeskKit/SetupStep.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/ListenerTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/ProcessTesting.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::BusClient;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::fileText;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;
using testing::occurrences;
using testing::PrivateBus;
using testing::Spawned;
using testing::TempDir;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";

// One menu item as GetLayout gave it.
struct Row {
  std::int32_t id = 0;
  std::string label{};
  int depth = 0;
  std::string toggleType{};
  int toggleState = -1;
};

class VeskTray : public ::testing::Test {
 protected:
  // A slot holds its bus: it goes first, so that the client's bus is freed.
  ~VeskTray() override { sd_bus_slot_unref(watcherObject_); }

  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    client_ = std::make_unique<BusClient>(bus_.address());
    ASSERT_NE(client_->raw(), nullptr);
    sd_bus_match_signal(client_->raw(), nullptr, nullptr, nullptr, kItem, nullptr, onSignal, this);
    sd_bus_match_signal(client_->raw(), nullptr, nullptr, nullptr, kMenu, "LayoutUpdated", onSignal,
                        this);
    sd_bus_match_signal(client_->raw(), nullptr, nullptr, nullptr, kMenu, "ItemsPropertiesUpdated",
                        onSignal, this);
  }

  VeskPaths paths() const { return {.home = root_.path() / "data"}; }
  std::filesystem::path config() const { return root_.path() / "config"; }
  std::filesystem::path argvFile() const { return root_.path() / "terminal-argv"; }

  std::vector<std::string> environment() const {
    return {"HOME=" + (root_.path() / "home").string(),
            "VESK_HOME=" + paths().home.string(),
            "XDG_CONFIG_HOME=" + config().string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
            "TERMINAL=" + (withTerminal_ ? terminal_.string() : ""),
            "PATH=" + (root_.path() / "bin").string() + (withTerminal_ ? ":/usr/bin:/bin" : ""),
            "TZ=UTC",
            "LC_ALL=en_US.UTF-8",
            "VESK_TRAY_HOST_WAIT_MS=" + std::to_string(hostWaitMs_),
            // For the settings window it opens: no screen, and Qt's own caches kept to the end
            // are no leak of ours under the sanitizers.
            "QT_QPA_PLATFORM=offscreen", "LSAN_OPTIONS=" VESK_QT_LEAKS};
  }

  // vesk-tray with vesk-listen and veskctl beside it, as installed.
  std::filesystem::path installed() const { return root_.path() / "installed"; }

  // The tray, once it is registered and has looked at the data directory.
  void startTray(const std::filesystem::path& program = VESK_TRAY) {
    tray_ = std::make_unique<Spawned>(std::vector<std::string>{program.string()}, environment());
    ASSERT_TRUE(tray_->started());
    ASSERT_TRUE(client_->until([&] { return !client_->names(std::string(kItem) + "-").empty(); }))
        << tray_->output();
    item_ = client_->names(std::string(kItem) + "-").front();
    // An answer from the menu means the loop runs, so the first look is behind it.
    layout();
    client_->drain();
    signals_.clear();
    layoutUpdates_ = 0;
    labelsSent_.clear();
  }

  // Ends the tray, once the bus knows it is gone.
  void stopTray() {
    tray_.reset();
    ASSERT_TRUE(client_->until([&] {
      return !client_->hasOwner("dev.vesk.Tray") &&
             client_->names(std::string(kItem) + "-").empty();
    }));
  }

  void becomeWatcher() {
    watcherObject_ = sd_bus_slot_unref(watcherObject_);
    sd_bus_add_object(client_->raw(), &watcherObject_, "/StatusNotifierWatcher", onWatcherCall,
                      this);
    ASSERT_GE(sd_bus_request_name(client_->raw(), kWatcher, 0), 0);
  }

  // The menu's rows under the root, depth first.
  std::vector<Row> layout(std::int32_t parent = 0, std::int32_t depth = -1) {
    std::vector<Row> rows;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* names[] = {"label", "toggle-type", "toggle-state", nullptr};
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(client_->raw(), &call, item_.c_str(), "/MenuBar", kMenu,
                                   "GetLayout");
    sd_bus_message_append(call, "ii", parent, depth);
    sd_bus_message_append_strv(call, const_cast<char**>(names));
    if (sd_bus_call(client_->raw(), call, 10'000'000, &error, &reply) >= 0) {
      std::uint32_t revision = 0;
      sd_bus_message_read(reply, "u", &revision);
      revision_ = revision;
      readRow(reply, 0, rows);
    }
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return rows;
  }

  static void readRow(sd_bus_message* m, int depth, std::vector<Row>& rows) {
    sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    Row row{.depth = depth};
    sd_bus_message_read(m, "i", &row.id);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::string_view(key) == "label") {
        const char* label = nullptr;
        sd_bus_message_read(m, "v", "s", &label);
        row.label = label;
      } else if (std::string_view(key) == "toggle-type") {
        const char* type = nullptr;
        sd_bus_message_read(m, "v", "s", &type);
        row.toggleType = type;
      } else if (std::string_view(key) == "toggle-state") {
        sd_bus_message_read(m, "v", "i", &row.toggleState);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    if (depth > 0) rows.push_back(row);
    sd_bus_message_enter_container(m, 'a', "v");
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
      readRow(m, depth + 1, rows);
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
  }

  // The labels of `rows`, indented two blanks per level below the first.
  static std::vector<std::string> labels(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& row : rows)
      out.push_back(std::string(static_cast<std::size_t>(row.depth - 1) * 2, ' ') + row.label);
    return out;
  }

  std::string property(const std::string& name) {
    return client_->textProperty(item_, "/StatusNotifierItem", kItem, name);
  }

  // The tooltip's title and text.
  std::pair<std::string, std::string> toolTip() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::pair<std::string, std::string> tip;
    if (sd_bus_get_property(client_->raw(), item_.c_str(), "/StatusNotifierItem", kItem, "ToolTip",
                            &error, &reply, "(sa(iiay)ss)") >= 0) {
      const char* icon = nullptr;
      const char* title = nullptr;
      const char* text = nullptr;
      sd_bus_message_enter_container(reply, 'v', "(sa(iiay)ss)");
      sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
      sd_bus_message_read(reply, "s", &icon);
      sd_bus_message_skip(reply, "a(iiay)");
      sd_bus_message_read(reply, "ss", &title, &text);
      tip = {title, text};
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return tip;
  }

  bool click(std::int32_t id) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(client_->raw(), item_.c_str(), "/MenuBar", kMenu, "Event", &error,
                               nullptr, "isvu", id, "clicked", "i", 0, 0U);
    sd_bus_error_free(&error);
    return r >= 0;
  }

  // Writes the records, then the state (a live listener with `runs`): a run's record is there
  // before the state no longer lists it.
  void writeData(std::vector<RunState> runs, const std::vector<RunRecord>& records = {}) {
    std::string list = "[";
    for (const RunRecord& record : records) list += (list.size() > 1 ? "," : "") + record.encode();
    testing::replaceFile(paths().runs(), list + "]");
    testing::replaceFile(paths().state(), testing::liveState(std::move(runs)).encode());
  }

  // The id of the item labelled `label`, 0 when there is none.
  std::int32_t itemId(std::string_view label) {
    std::vector<Row> rows = layout();
    auto row = std::ranges::find_if(rows, [&](const Row& r) { return r.label == label; });
    return row == rows.end() ? 0 : row->id;
  }

  // The process behind bus name `name`, 0 when it has none.
  pid_t ownerOf(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    if (sd_bus_call_method(client_->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", &error, &reply,
                           "s", name.c_str()) >= 0)
      sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return static_cast<pid_t>(pid);
  }

  bool menuHas(std::string_view label) {
    std::vector<std::string> all = labels(layout());
    return std::ranges::any_of(
        all, [&](const std::string& l) { return l.find(label) != std::string::npos; });
  }

  // Waits for the next change of the menu told to hosts (LayoutUpdated, or
  // ItemsPropertiesUpdated); what the item signalled before it came first.
  bool awaitMenuUpdate() {
    std::size_t before = layoutUpdates_ + labelsSent_.size();
    return client_->until([&] { return layoutUpdates_ + labelsSent_.size() > before; });
  }

  static RunState waitingRun(std::string name, std::string summons, double since) {
    RunState run = testing::runOf(std::move(name), "#12", std::move(summons), 500);
    run.waiting = Waiting{.since = since, .what = "Approve the plan"};
    return run;
  }

  static int onSignal(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* test = static_cast<VeskTray*>(self);
    std::string member = sd_bus_message_get_member(m);
    if (member == "LayoutUpdated") {
      ++test->layoutUpdates_;
      return 0;
    }
    if (member == "ItemsPropertiesUpdated") {
      // Each item's new label, "" for an item whose label did not change.
      sd_bus_message_enter_container(m, 'a', "(ia{sv})");
      while (sd_bus_message_enter_container(m, 'r', "ia{sv}") > 0) {
        std::int32_t id = 0;
        std::string label;
        sd_bus_message_read(m, "i", &id);
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
          const char* key = nullptr;
          const char* value = nullptr;
          sd_bus_message_read(m, "s", &key);
          if (std::string_view(key) == "label" && sd_bus_message_read(m, "v", "s", &value) >= 0) {
            label = value;
          } else {
            sd_bus_message_skip(m, "v");
          }
          sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        test->labelsSent_.emplace_back(id, label);
      }
      return 0;
    }
    const char* argument = nullptr;
    if (member == "NewStatus") sd_bus_message_read(m, "s", &argument);
    test->signals_.push_back(member + (argument != nullptr ? " " + std::string(argument) : ""));
    return 0;
  }

  static int onWatcherCall(sd_bus_message* m, void* self, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(m, kWatcher, "RegisterStatusNotifierItem")) return 0;
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    static_cast<VeskTray*>(self)->registered_.emplace_back(name);
    return sd_bus_reply_method_return(m, "");
  }

  TempDir root_;
  PrivateBus bus_{root_};
  // Long enough that a test which does not look for it never sees the tray tell there is no
  // tray host.
  int hostWaitMs_ = 10'000;
  // Whether the tray finds a terminal: $TERMINAL, and the system's programs on PATH.
  bool withTerminal_ = true;
  std::filesystem::path terminal_ =
      testing::writeScript(root_, "bin/fake-terminal",
                           "#!/bin/sh\n"
                           "# Records its arguments, one per NUL, and runs nothing.\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.out.tmp\"\n"
                           "mv \"$0.out.tmp\" \"" +
                               (root_.path() / "terminal-argv").string() + "\"\n");
  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Spawned> tray_;
  std::string item_{};
  std::uint32_t revision_ = 0;
  sd_bus_slot* watcherObject_ = nullptr;
  std::vector<std::string> registered_{};
  std::vector<std::string> signals_{};
  std::size_t layoutUpdates_ = 0;
  std::vector<std::pair<std::int32_t, std::string>> labelsSent_{};  // by ItemsPropertiesUpdated
};

TEST_F(VeskTray, RegistersWithEachWatcherThatAppears) {
  startTray();
  EXPECT_TRUE(registered_.empty());
  becomeWatcher();
  // By the item's path: the watcher takes the item from the connection that calls.
  ASSERT_TRUE(client_->until([&] { return registered_.size() == 1; }));
  EXPECT_EQ(registered_.front(), "/StatusNotifierItem");
  // The host restarts: a new watcher gets the item again.
  sd_bus_release_name(client_->raw(), kWatcher);
  becomeWatcher();
  ASSERT_TRUE(client_->until([&] { return registered_.size() == 2; }));
  EXPECT_EQ(registered_.back(), "/StatusNotifierItem");
}

TEST_F(VeskTray, PropertiesAndSignalsFollowTheDataDirectory) {
  becomeWatcher();
  std::filesystem::create_directories(paths().home);
  startTray();
  EXPECT_EQ(property("Status"), "Active");
  EXPECT_EQ(property("IconName"), "vesk-cant-reach-symbolic");
  EXPECT_EQ(toolTip().second, "Can't reach the listener: no readable state.json");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(property("IconThemePath")) /
                                      "hicolor/scalable/status/vesk-needs-you-symbolic.svg"));

  writeData({waitingRun("Fix login", "s1", 1000), testing::runOf("Docs", "#3", "s2", 600)});
  ASSERT_TRUE(client_->until([&] { return signals_.size() >= 4; }));
  EXPECT_THAT(signals_,
              ElementsAre("NewStatus NeedsAttention", "NewIcon", "NewTitle", "NewToolTip"));
  EXPECT_EQ(property("Status"), "NeedsAttention");
  EXPECT_EQ(property("IconName"), "vesk-needs-you-symbolic");
  EXPECT_EQ(property("AttentionIconName"), "vesk-needs-you-symbolic");
  EXPECT_EQ(property("Title"), "Vesk · Needs you · 2");
  EXPECT_THAT(toolTip(), Pair("Vesk · Needs you · 2", StartsWith("Listening since ")));
  // What a screen reader says for the icon, which GNOME's extension asks for on every change.
  EXPECT_EQ(property("IconAccessibleDesc"), "Vesk · Needs you · 2");
  EXPECT_EQ(property("AttentionAccessibleDesc"), "Vesk · Needs you · 2");

  // A change the glyph does not show: the menu changes, the item says nothing.
  signals_.clear();
  writeData({waitingRun("Fix login", "s1", 1000), testing::runOf("Docs", "#3", "s2", 600)},
            {testing::recordOf("Old", "#1", "s0", 100, testing::nowMilliseconds(), Outcome::done)});
  ASSERT_TRUE(client_->until([&] { return menuHas("✓ Old · done"); }));
  client_->drain();
  EXPECT_THAT(signals_, ElementsAre());

  writeData({testing::runOf("Docs", "#3", "s2", 600)});
  ASSERT_TRUE(client_->until([&] { return signals_.size() >= 4; }));
  EXPECT_THAT(signals_, ElementsAre("NewStatus Active", "NewIcon", "NewTitle", "NewToolTip"));
  EXPECT_EQ(property("IconName"), "vesk-running-symbolic");
  EXPECT_EQ(property("Title"), "Vesk · Running · 1");

  signals_.clear();
  std::filesystem::remove(paths().state());
  ASSERT_TRUE(client_->until([&] { return signals_.size() >= 3; }));
  EXPECT_THAT(signals_, ElementsAre("NewIcon", "NewTitle", "NewToolTip"));
  EXPECT_EQ(toolTip().second, "Can't reach the listener: no readable state.json");
}

TEST_F(VeskTray, MenuShowsTheDirectoryAndEachChangeGetsARevision) {
  becomeWatcher();
  RunState running = testing::runOf("Docs", "#3", "s2", 600);
  running.url = "https://example.com/pr/3";
  writeData({waitingRun("Fix login", "s1", 1000), running});
  startTray();
  std::vector<Row> rows = layout();
  std::uint32_t first = revision_;
  std::vector<std::string> top;
  for (const std::string& label : labels(rows))
    if (!label.starts_with("  ")) top.push_back(label);
  EXPECT_THAT(top, ElementsAre("▲ Needs you · 2", StartsWith("Listening since "), "", "Apps",
                               "● github.com  connected", "○ linear.app", "Problems",
                               "! linear.app (codex): codex isn't installed", "Waiting on you",
                               HasSubstr("Fix login · Approve the plan · since "), "Running",
                               HasSubstr("Docs · for "), "", "History", "Setup", "Settings…",
                               "Start at login", "Desktop notices", "", "Quit"));
  std::vector<std::string> all = labels(rows);
  auto docs = std::ranges::find_if(all, [](const std::string& l) { return l.starts_with("Docs"); });
  ASSERT_NE(docs, all.end());
  EXPECT_THAT(std::vector<std::string>(docs + 1, docs + 3),
              ElementsAre("  Resume in a terminal", "  Open link"));

  // A subtree at any depth: the History submenu, its children only.
  auto history = std::ranges::find_if(rows, [](const Row& r) { return r.label == "History"; });
  std::vector<Row> days = layout(history->id, 1);
  EXPECT_THAT(labels(days), ElementsAre("Going now", "", "More in the terminal"));
  auto going = std::ranges::find_if(rows, [](const Row& r) { return r.label == "Going now"; });
  EXPECT_THAT(labels(layout(going->id, 1)),
              ElementsAre(HasSubstr("On it: #3 · Docs · On it for "),
                          HasSubstr("Waiting on you: #12 · Fix login · Waiting on you since ")));
  EXPECT_THAT(labels(layout(going->id, 1)).back(), ::testing::EndsWith(" · work (gone)"));

  writeData({running});
  ASSERT_TRUE(awaitMenuUpdate());
  layout();
  EXPECT_GT(revision_, first);
  EXPECT_FALSE(menuHas("Fix login"));
}

// A host may keep a row by its id and read only the structure again on LayoutUpdated, as GNOME's
// extension does: a row kept under its id is sent with its new properties, and a new layout is
// announced only when rows came, went or moved.
TEST_F(VeskTray, ARowKeptUnderItsIdIsSentWithItsNewLabel) {
  becomeWatcher();
  writeData({});
  startTray();
  std::int32_t header = layout().front().id;
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(client_->until([&] { return layoutUpdates_ == 1 && !labelsSent_.empty(); }));
  EXPECT_THAT(labelsSent_, Contains(Pair(header, "▲ Needs you · 1")));
  EXPECT_EQ(layout().front().label, "▲ Needs you · 1");

  // The run renamed: the same rows, some with new text.
  std::vector<Row> before = layout();
  auto row = std::ranges::find_if(before, [](const Row& r) { return r.label.starts_with("Fix"); });
  ASSERT_NE(row, before.end());
  labelsSent_.clear();
  writeData({waitingRun("Fix the login", "s1", 1000)});
  ASSERT_TRUE(client_->until([&] { return !labelsSent_.empty(); }));
  client_->drain();
  EXPECT_THAT(labelsSent_, Contains(Pair(row->id, StartsWith("Fix the login · "))));
  EXPECT_EQ(layoutUpdates_, 1U);
  std::vector<Row> after = layout();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].id, before[i].id);
}

TEST_F(VeskTray, ResumeRunsTheCommandInTheTerminalAsOneArgument) {
  becomeWatcher();
  RunState run = waitingRun("Fix login", "s1", 1000);
  run.sessionId = "x'; touch pwned; $(touch pwned2) `touch pwned3`";
  run.cwd = (root_.path() / "it's here").string();
  writeData({run});
  startTray();
  std::vector<Row> rows = layout();
  auto resume =
      std::ranges::find_if(rows, [](const Row& r) { return r.label == "Resume in a terminal"; });
  ASSERT_NE(resume, rows.end());
  ASSERT_TRUE(click(resume->id));
  ASSERT_TRUE(client_->until([&] { return std::filesystem::exists(argvFile()); }));
  std::string expected = Format::resumeCommand(AgentTool::claude, run.sessionId, run.cwd);
  std::string recorded = fileText(argvFile());
  EXPECT_EQ(recorded, std::string("-e\0sh\0-c\0", 9) + expected + std::string(1, '\0'));
  for (const char* file : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(std::filesystem::exists(root_.path() / file));
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "home" / file));
  }
}

// "Start listening" runs the vesk-listen installed beside the tray, which becomes the listener:
// in a session of its own, holding nothing of the tray's, and still running once the tray quit.
TEST_F(VeskTray, StartListeningStartsAListenerThatOutlivesTheTray) {
  testing::installBeside(installed(), {VESK_TRAY, VESK_LISTEN, VESKCTL});
  // A descriptor the tray inherits and would hand on, were it not for close-on-exec.
  int inherited = ::open("/dev/zero", O_RDONLY);
  startTray(installed() / "vesk-tray");
  ::close(inherited);
  std::int32_t start = itemId("Start listening");
  ASSERT_NE(start, 0) << ::testing::PrintToString(labels(layout()));
  ASSERT_TRUE(click(start));
  // The launcher first asks the login shell for its search path.
  ASSERT_TRUE(client_->until([&] { return menuHas("Listening"); }, 60s))
      << ::testing::PrintToString(labels(layout()));
  EXPECT_FALSE(menuHas("Start listening"));
  pid_t listener = testing::awaitListener(paths(), 0ms);
  ASSERT_GT(listener, 0);
  testing::EndsWithTest ends(listener);
  EXPECT_THAT(testing::argumentsOf(listener),
              ElementsAre((installed() / "veskctl").string(), "listen"));
  EXPECT_THAT(testing::detachmentFaults(listener), ::testing::IsEmpty());

  tray_->signal(SIGTERM);
  ASSERT_EQ(tray_->wait(10s), 0);
  EXPECT_THAT(testing::detachmentFaults(listener), ::testing::IsEmpty());
  EXPECT_EQ(testing::awaitListener(paths(), 0ms), listener);
}

// "Set up…" and "Settings…" start the vesk-settings installed beside the tray; the second
// reaches the window the first opened, which is one a session.
TEST_F(VeskTray, SetUpAndSettingsOpenTheSettingsWindow) {
  testing::installBeside(installed(), {VESK_TRAY, VESK_SETTINGS, VESKCTL});
  startTray(installed() / "vesk-tray");
  ASSERT_TRUE(click(itemId("Set up…"))) << ::testing::PrintToString(labels(layout()));
  ASSERT_TRUE(client_->until([&] { return client_->hasOwner("dev.vesk.Settings"); }, 60s))
      << tray_->output();
  std::uint32_t pid = 0;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(client_->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixProcessID", &error,
                               &reply, "s", "dev.vesk.Settings"),
            0);
  sd_bus_message_read(reply, "u", &pid);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  testing::EndsWithTest ends(static_cast<pid_t>(pid));
  EXPECT_THAT(testing::argumentsOf(static_cast<pid_t>(pid)),
              ElementsAre((installed() / "vesk-settings").string(), "--bundle", ::testing::_,
                          "--setup"));
  // The second start hands over to the first and ends: the name keeps its owner.
  ASSERT_TRUE(click(itemId("Settings…")));
  EXPECT_FALSE(client_->until([&] { return !client_->hasOwner("dev.vesk.Settings"); }, 2s));
}

// "Start at login" leaves entries that a real autostart runner, run over the test's folders
// alone as at the next login, starts both from: the listener and the tray.
TEST_F(VeskTray, StartAtLoginBringsBackTheListenerAndTheTray) {
  if (!std::filesystem::exists("/usr/bin/dex")) GTEST_SKIP() << "dex is not installed";
  testing::installBeside(installed(), {VESK_TRAY, VESK_LISTEN, VESKCTL});
  startTray(installed() / "vesk-tray");
  ASSERT_TRUE(click(itemId("Start at login")));
  std::filesystem::path autostart = config() / "autostart";
  ASSERT_TRUE(client_->until([&] {
    return std::filesystem::exists(autostart / "vesk-listen.desktop") &&
           std::filesystem::exists(autostart / "vesk-tray.desktop");
  }));
  ASSERT_TRUE(click(itemId("Quit")));
  ASSERT_EQ(tray_->wait(10s), 0);
  ASSERT_TRUE(client_->names(std::string(kItem) + "-").empty());

  std::vector<std::string> login = environment();
  login.push_back("XDG_CONFIG_DIRS=" + (root_.path() / "no-system-entries").string());
  std::filesystem::path said = root_.path() / "dex.log";
  Spawned runner(
      {"/bin/sh", "-c", "exec /usr/bin/dex --autostart --verbose > \"$0\" 2>&1", said.string()},
      login);
  ASSERT_EQ(runner.wait(20s), 0) << fileText(said);

  ASSERT_TRUE(client_->until([&] { return !client_->names(std::string(kItem) + "-").empty(); }))
      << fileText(said);
  item_ = client_->names(std::string(kItem) + "-").front();
  pid_t tray = ownerOf(item_);
  ASSERT_GT(tray, 0);
  testing::EndsWithTest endsTray(tray);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(tray) + "/exe"),
            installed() / "vesk-tray");
  pid_t listener = testing::awaitListener(paths(), 60s);
  ASSERT_GT(listener, 0) << fileText(said);
  testing::EndsWithTest endsListener(listener);
  EXPECT_THAT(testing::argumentsOf(listener),
              ElementsAre((installed() / "veskctl").string(), "listen"));
  // The tray that came back shows the listener that did, and the box still ticked.
  EXPECT_TRUE(client_->until([&] { return menuHas("Listening"); }));
  EXPECT_NE(itemId("Start at login"), 0);
}

// The Setup submenu asks veskctl for its report each time it opens, looking veskctl up again
// then: one installed while the tray runs gives the seven summaries, and one that fails says
// how above the summaries it gave before.
TEST_F(VeskTray, SetupShowsTheSummariesOfTheVeskctlFoundWhenItOpens) {
  becomeWatcher();
  writeData({});
  startTray();
  auto setupRows = [&] {
    std::vector<std::string> rows;
    for (const std::string& label : labels(layout(itemId("Setup"))))
      if (label.find_first_not_of(' ') != std::string::npos) rows.push_back(label);
    return rows;
  };
  auto open = [&] {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(client_->raw(), item_.c_str(), "/MenuBar", kMenu, "AboutToShow",
                               &error, nullptr, "i", itemId("Setup"));
    sd_bus_error_free(&error);
    return r >= 0;
  };
  ASSERT_THAT(setupRows(), Contains(HasSubstr("veskctl isn't in "))) << tray_->output();

  std::filesystem::path bin = root_.path() / "home/.bun/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(VESKCTL, bin / "veskctl");
  ASSERT_TRUE(open());
  // The seven summaries, then "Set up…" and "Open setup in a terminal".
  ASSERT_TRUE(client_->until([&] { return setupRows().size() == 9; }, 30s))
      << ::testing::PrintToString(setupRows());
  const std::vector<std::string> summaries = setupRows();
  for (SetupStep step : allCases<SetupStep>()) {
    auto n = static_cast<std::size_t>(number(step));
    EXPECT_THAT(summaries[n - 1],
                StartsWith(std::to_string(n) + ". " + std::string(title(step)) + ": "));
  }

  std::filesystem::remove(bin / "veskctl");
  testing::writeScript(root_, "home/.bun/bin/veskctl",
                       "#!/bin/sh\nprintf 'no such thing \\033[2J\\n'; exit 3\n");
  ASSERT_TRUE(open());
  ASSERT_TRUE(client_->until([&] { return setupRows().size() == 10; }, 30s))
      << ::testing::PrintToString(setupRows());
  std::vector<std::string> rows = setupRows();
  EXPECT_EQ(rows.front(), "`veskctl setup` exited with status 3: no such thing ␛[2J");
  EXPECT_EQ(std::vector(rows.begin() + 1, rows.end()), summaries);
}

TEST_F(VeskTray, VersionPrintsTheProgramAndItsVersion) {
  Spawned version({VESK_TRAY, "--version"}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(version.wait(10s), 0);
  EXPECT_EQ(version.output(), std::string("vesk-tray ") + VESK_VERSION + "\n");
}

// ---------------------------------------------------------------------------------------------
// Notices against a real notification server.

class VeskTrayNotices : public VeskTray {
 protected:
  void startServer(const std::string& capabilities) {
    server_ = testing::notificationServer(bus_, log(), capabilities);
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner(kServer); })) << server_->output();
  }

  std::filesystem::path log() const { return root_.path() / "notices.log"; }

  // Waits until the server's log holds `part` after its first `from` bytes.
  bool logged(const std::string& part, std::size_t from = 0) {
    return client_->until([&] { return fileText(log()).find(part, from) != std::string::npos; });
  }

  // The server emits `member` with `id` and, for ActionInvoked, the action `key`, as its own
  // signal (dbusmock's EmitSignal).
  bool serverSignals(const char* member, std::uint32_t id, const char* key = nullptr) {
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(client_->raw(), &call, kServer, "/org/freedesktop/Notifications",
                                   "org.freedesktop.DBus.Mock", "EmitSignal");
    sd_bus_message_append(call, "sss", kServer, member, key != nullptr ? "us" : "uu");
    sd_bus_message_open_container(call, 'a', "v");
    sd_bus_message_append(call, "v", "u", id);
    if (key != nullptr) {
      sd_bus_message_append(call, "v", "s", key);
    } else {
      sd_bus_message_append(call, "v", "u", 2U);
    }
    sd_bus_message_close_container(call);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call(client_->raw(), call, 10'000'000, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    return r >= 0;
  }

  // The summaries of the Notify calls on the bus from now on, as they are sent: the test
  // overhears them, whether the server answers or not.
  void overhearNotify() {
    ASSERT_GE(sd_bus_call_method(client_->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "AddMatch", nullptr, nullptr, "s",
                                 "eavesdrop='true',type='method_call',member='Notify'"),
              0);
    ASSERT_GE(sd_bus_add_filter(
                  client_->raw(), nullptr,
                  [](sd_bus_message* m, void* self, sd_bus_error*) {
                    const char* app = nullptr;
                    std::uint32_t replaces = 0;
                    const char* icon = nullptr;
                    const char* title = nullptr;
                    const char* body = nullptr;
                    if (sd_bus_message_is_method_call(m, kServer, "Notify") > 0 &&
                        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &title, &body) >=
                            0) {
                      static_cast<VeskTrayNotices*>(self)->sent_.emplace_back(title, body);
                      return 1;
                    }
                    return 0;
                  },
                  this),
              0);
  }

  // Waits for a Notify with `title`; its body, or nothing when none came.
  std::optional<std::string> sent(const std::string& title) {
    auto at = sent_.end();
    client_->until([&] {
      at = std::ranges::find(sent_, title, &std::pair<std::string, std::string>::first);
      return at != sent_.end();
    });
    return at == sent_.end() ? std::nullopt : std::optional(at->second);
  }

  // The menu item labelled `label`, at any depth.
  std::optional<Row> item(std::string_view label) {
    for (const Row& row : layout())
      if (row.label == label) return row;
    return std::nullopt;
  }

  static constexpr const char* kServer = "org.freedesktop.Notifications";
  std::unique_ptr<Spawned> server_;
  std::vector<std::pair<std::string, std::string>> sent_{};  // title, body
};

TEST_F(VeskTrayNotices, WaitingNoticesCloseWhenTheRunGoesOnAndDoneReplacesWaiting) {
  startServer("body actions");
  becomeWatcher();
  writeData({});
  startTray();
  std::string icon =
      "\"" + property("IconThemePath") + "/hicolor/scalable/status/vesk-listening-symbolic.svg\"";

  // A wait: one notice, critical, with the buttons the run has.
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(logged("Notify \"Vesk\" 0 " + icon +
                     " \"Fix login is waiting on you\" "
                     "\"Approve the plan\n#12, in GitHub\" "
                     "[\"default\", \"Resume\", \"resume\", \"Resume\"] "
                     "{\"urgency\": 2"));
  // The run goes on: its waiting notice is withdrawn.
  writeData({testing::runOf("Fix login", "#12", "s1", 500)});
  ASSERT_TRUE(logged("CloseNotification 1\n"));

  // A second run waits and then ends done: the done notice takes the waiting one's place.
  writeData({waitingRun("Tests", "s3", 2000)});
  ASSERT_TRUE(logged("\"Tests is waiting on you\""));
  RunRecord done =
      testing::recordOf("Tests", "#12", "s3", 500, testing::nowMilliseconds(), Outcome::done);
  writeData({}, {done});
  ASSERT_TRUE(logged("Notify \"Vesk\" 2 " + icon + " \"Tests is done\""));
  std::string text = fileText(log());
  EXPECT_EQ(occurrences(text, "Notify "), 3U);
  EXPECT_EQ(occurrences(text, "CloseNotification"), 1U);
  // Files rewritten with one more record that announces nothing: still one notice per id.
  RunRecord unfinished =
      testing::recordOf("Gone", "#9", "s9", 100, testing::nowMilliseconds(), Outcome::done);
  unfinished.outcome = std::nullopt;
  writeData({}, {done, unfinished});
  ASSERT_TRUE(awaitMenuUpdate());
  EXPECT_EQ(occurrences(fileText(log()), "Notify "), 3U);
}

// A start that fails says why in a notice, and "Start listening" is there to try again: the
// launcher's own line from its log, its exit status where it had no log, and a launcher that
// could not be started at all. Nothing it started is left unreaped.
TEST_F(VeskTrayNotices, AFailedStartSaysWhyInANotice) {
  startServer("body");
  testing::installBeside(installed(), {VESK_TRAY, VESK_LISTEN});  // no veskctl beside it
  startTray(installed() / "vesk-tray");
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string why;
  };
  const Case cases[] = {
      {"from the log", [] {},
       "vesk-listen: couldn't start " + (installed() / "veskctl").string() +
           ": No such file or directory"},
      // A file where the log's folders (~/.local/state/vesk) would be.
      {"without a log",
       [&] {
         std::filesystem::remove_all(root_.path() / "home/.local");
         std::ofstream(root_.path() / "home/.local") << "";
       },
       "vesk-listen exited with status 1"},
      {"not executable",
       [&] {
         std::filesystem::permissions(
             installed() / "vesk-listen",
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       },
       "couldn't start " + (installed() / "vesk-listen").string() + ": permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    std::int32_t start = 0;
    ASSERT_TRUE(client_->until([&] { return (start = itemId("Start listening")) != 0; }));
    ASSERT_TRUE(click(start));
    EXPECT_TRUE(logged("\"Couldn't start the listener\" \"" + c.why + "\"")) << fileText(log());
  }
  EXPECT_EQ(occurrences(fileText(log()), "Couldn't start the listener"), 3U);
  EXPECT_TRUE(client_->until([&] { return itemId("Start listening") != 0; }));
  std::string tray = std::to_string(tray_->pid());
  EXPECT_EQ(fileText("/proc/" + tray + "/task/" + tray + "/children"), "");
}

TEST_F(VeskTrayNotices, ButtonsOnlyWhenTheServerShowsActions) {
  startServer("body");
  becomeWatcher();
  writeData({});
  startTray();
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(logged("\"Fix login is waiting on you\""));
  EXPECT_THAT(fileText(log()), HasSubstr("#12, in GitHub\" [] {"));
}

TEST_F(VeskTrayNotices, WithoutAServerTheTrayGoesOnAndSaysSoOnce) {
  becomeWatcher();
  writeData({});
  startTray();
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(awaitMenuUpdate());
  writeData({waitingRun("Fix login", "s1", 1000), waitingRun("Tests", "s3", 2000)});
  ASSERT_TRUE(awaitMenuUpdate());
  ASSERT_TRUE(tray_->awaitOutput("no notification server", 10s));
  EXPECT_THAT(layout(), Not(::testing::IsEmpty()));
  EXPECT_EQ(occurrences(tray_->output(), "no notification server"), 1U);

  // A server that comes later gets the next notice; when it goes, the tray says so once more.
  startServer("body actions");
  writeData({waitingRun("Fix login", "s1", 1000), waitingRun("Tests", "s3", 2000),
             waitingRun("Docs", "s4", 3000)});
  ASSERT_TRUE(logged("\"Docs is waiting on you\""));
  server_.reset();
  ASSERT_TRUE(tray_->awaitOutput("notification server went away", 10s));
  writeData({waitingRun("Fix login", "s1", 1000), waitingRun("Tests", "s3", 2000),
             waitingRun("Docs", "s4", 3000), waitingRun("Lint", "s5", 4000)});
  ASSERT_TRUE(awaitMenuUpdate());
  EXPECT_THAT(layout(), Not(::testing::IsEmpty()));
  EXPECT_EQ(occurrences(tray_->output(), "went away"), 1U);
}

TEST_F(VeskTrayNotices, BodiesEscapeMarkupOnlyWhereTheServerReadsIt) {
  const std::string hostile = R"(Open <a href="https://x.example">the review page</a> & "approve")";
  struct Case {
    std::string capabilities;
    std::string body;
  };
  for (const Case& c :
       {Case{"body body-markup body-hyperlinks",
             "Open &lt;a href=&quot;https://x.example&quot;&gt;the review page&lt;/a&gt; &amp; "
             "&quot;approve&quot;\n#12, in GitHub"},
        Case{"body", hostile + "\n#12, in GitHub"}}) {
    SCOPED_TRACE(c.capabilities);
    std::filesystem::remove(log());
    ASSERT_NO_FATAL_FAILURE(startServer(c.capabilities));
    writeData({});
    ASSERT_NO_FATAL_FAILURE(startTray());
    RunState run = waitingRun("Fix <b>login</b> & more", "s1", 1000);
    run.waiting->what = hostile;
    writeData({run});
    // The summary is plain text either way: as it is.
    ASSERT_TRUE(logged("\"Fix <b>login</b> & more is waiting on you\" \"" + c.body + "\" ["));
    ASSERT_NO_FATAL_FAILURE(stopTray());
    server_.reset();
    ASSERT_TRUE(client_->until([&] { return !client_->hasOwner(kServer); }));
  }
}

TEST_F(VeskTrayNotices, AClickOnTheNoticeDoesWhatItOffersFirstAndOnlyFromTheServer) {
  std::filesystem::path opened = root_.path() / "opened";
  testing::writeScript(root_, "bin/xdg-open",
                       "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened.string() + "\"\n");
  startServer("body actions");
  writeData({});
  startTray();
  RunState run = waitingRun("Fix login", "s1", 1000);
  run.url = "https://example.com/pr/12";
  writeData({run});
  ASSERT_TRUE(logged("[\"default\", \"Resume\", \"resume\", \"Resume\", \"open\", \"Open\"]"));

  // A waiting run: a click on the notice resumes it in a terminal.
  ASSERT_TRUE(serverSignals("ActionInvoked", 1, "default"));
  ASSERT_TRUE(client_->until([&] { return std::filesystem::exists(argvFile()); }));
  std::string resume = Format::resumeCommand(AgentTool::claude, "abc", "/work/web");
  EXPECT_EQ(fileText(argvFile()), std::string("-e\0sh\0-c\0", 9) + resume + std::string(1, '\0'));
  // Anyone on the bus can send the signal; only the server's counts.
  sd_bus_emit_signal(client_->raw(), "/org/freedesktop/Notifications", kServer, "ActionInvoked",
                     "us", 1U, "open");
  sd_bus_flush(client_->raw());

  // Done with a link: the click opens it, and the buttons are still there.
  RunRecord done =
      testing::recordOf("Fix login", "#12", "s1", 500, testing::nowMilliseconds(), Outcome::done);
  done.url = run.url;
  writeData({}, {done});
  ASSERT_TRUE(logged("\"Fix login is done\""));
  EXPECT_THAT(fileText(log()), HasSubstr("[\"default\", \"Open\", \"resume\", \"Resume\", "
                                         "\"open\", \"Open\"]"));
  ASSERT_TRUE(serverSignals("ActionInvoked", 1, "default"));
  ASSERT_TRUE(client_->until([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(fileText(opened), *run.url + "\n");
}

// Once the tray is gone, its notices' buttons would do nothing: quitting withdraws them, from
// the menu and on SIGTERM alike.
TEST_F(VeskTrayNotices, QuittingWithdrawsTheRunNotices) {
  startServer("body actions");
  becomeWatcher();
  std::uint32_t notice = 0;  // the server's id of the last notice
  for (bool fromTheMenu : {true, false}) {
    SCOPED_TRACE(fromTheMenu ? "Quit" : "SIGTERM");
    writeData({});
    startTray();
    std::size_t from = fileText(log()).size();
    writeData({waitingRun("Fix login", "s1", 1000)});
    ASSERT_TRUE(logged("\"Fix login is waiting on you\"", from));
    ++notice;
    if (fromTheMenu) {
      ASSERT_TRUE(click(itemId("Quit")));
    } else {
      tray_->signal(SIGTERM);
    }
    EXPECT_EQ(tray_->wait(20s), 0) << tray_->output();
    EXPECT_TRUE(logged("CloseNotification " + std::to_string(notice) + "\n", from));
    ASSERT_NO_FATAL_FAILURE(stopTray());
  }
}

// The icon's primary click opens vesk-menu in a terminal; with none to be found, a notice says
// how to get one rather than nothing happening.
TEST_F(VeskTrayNotices, AClickWithoutATerminalSaysHowToGetOne) {
  startServer("body");
  withTerminal_ = false;
  writeData({});
  startTray();
  sd_bus_error error = SD_BUS_ERROR_NULL;
  EXPECT_GE(sd_bus_call_method(client_->raw(), item_.c_str(), "/StatusNotifierItem", kItem,
                               "Activate", &error, nullptr, "ii", 0, 0),
            0);
  sd_bus_error_free(&error);
  ASSERT_TRUE(logged("\"Vesk found no terminal\""));
  EXPECT_THAT(fileText(log()), HasSubstr("Set $TERMINAL to your terminal program, or install"));
}

TEST_F(VeskTrayNotices, ASecondTrayInTheSessionLeavesItToTheFirst) {
  startServer("body actions");
  becomeWatcher();
  writeData({});
  startTray();
  ASSERT_TRUE(client_->until([&] { return registered_.size() == 1; }));
  Spawned second({VESK_TRAY}, environment());
  EXPECT_EQ(second.wait(20s), 0);
  EXPECT_EQ(second.output(), "vesk-tray: vesk-tray already runs in this session\n");
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(logged("\"Fix login is waiting on you\""));
  client_->drain();
  EXPECT_EQ(registered_.size(), 1U);
  EXPECT_EQ(client_->names(std::string(kItem) + "-").size(), 1U);
  EXPECT_EQ(occurrences(fileText(log()), "Notify "), 1U);

  // Once the first has quit, a new one starts as the first did.
  tray_->signal(SIGTERM);
  ASSERT_EQ(tray_->wait(20s), 0) << tray_->output();
  ASSERT_NO_FATAL_FAILURE(stopTray());
  startTray();
  ASSERT_TRUE(client_->until([&] { return registered_.size() == 2; }));
  EXPECT_TRUE(client_->hasOwner("dev.vesk.Tray"));
}

TEST_F(VeskTrayNotices, WithoutATrayHostTheSessionIsToldOnceAndNoticesGoOn) {
  constexpr std::string_view kLine =
      "No icon can be shown: no tray host (StatusNotifierWatcher) runs in this session. On GNOME, "
      "an AppIndicator extension gives one; with other trays, a StatusNotifierItem host such as "
      "snixembed. Notices still come.";
  hostWaitMs_ = 300;
  startServer("body actions");
  writeData({});
  startTray();
  ASSERT_TRUE(logged("\"Vesk can't show its icon\" \"" + std::string(kLine) + "\" [] {"));
  ASSERT_TRUE(tray_->awaitOutput(kLine, 10s));
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(logged("\"Fix login is waiting on you\""));

  // A host that comes shows the icon; when it goes, the person has heard it already.
  becomeWatcher();
  ASSERT_TRUE(client_->until([&] { return registered_.size() == 1; }));
  sd_bus_release_name(client_->raw(), kWatcher);
  writeData({waitingRun("Fix login", "s1", 1000), waitingRun("Tests", "s3", 2000)});
  ASSERT_TRUE(logged("\"Tests is waiting on you\""));
  EXPECT_FALSE(client_->until([&] { return occurrences(fileText(log()), "can't show") > 1; },
                              std::chrono::milliseconds(hostWaitMs_ * 4)));
  EXPECT_EQ(occurrences(tray_->output(), kLine), 1U);

  // A session whose host goes away and stays away is told too.
  ASSERT_NO_FATAL_FAILURE(stopTray());
  std::size_t before = fileText(log()).size();
  becomeWatcher();
  startTray();
  ASSERT_TRUE(client_->until([&] { return registered_.size() == 2; }));
  sd_bus_release_name(client_->raw(), kWatcher);
  ASSERT_TRUE(logged("\"Vesk can't show its icon\"", before));
  EXPECT_EQ(occurrences(fileText(log()).substr(before), "Notify "), 1U);
}

TEST_F(VeskTrayNotices, TheChoiceOfNoticesHoldsFromTheNextNoticeAndIsKept) {
  startServer("body actions");
  writeData({});
  startTray();
  auto choose = [&](std::string_view label) {
    std::optional<Row> row = item(label);
    ASSERT_TRUE(row.has_value()) << label;
    EXPECT_EQ(row->toggleType, "radio");
    ASSERT_TRUE(click(row->id));
    ASSERT_TRUE(client_->until([&] { return item(label)->toggleState == 1; }));
  };
  EXPECT_EQ(item("All")->toggleState, 1);
  EXPECT_EQ(item("None")->toggleState, 0);

  // Shown while all show; withdrawn when its run goes on, though none show by then.
  writeData({waitingRun("Fix login", "s1", 1000)});
  ASSERT_TRUE(logged("\"Fix login is waiting on you\""));
  ASSERT_NO_FATAL_FAILURE(choose("None"));
  EXPECT_EQ(item("All")->toggleState, 0);
  writeData({testing::runOf("Fix login", "#12", "s1", 500), waitingRun("Docs", "s2", 2000)});
  ASSERT_TRUE(logged("CloseNotification 1\n"));

  // Only waits: a done notice does not show, and the waiting one it would replace goes.
  ASSERT_NO_FATAL_FAILURE(choose("Only when a run waits on me"));
  writeData({testing::runOf("Fix login", "#12", "s1", 500), waitingRun("Docs", "s2", 2000),
             waitingRun("Tests", "s3", 3000)});
  ASSERT_TRUE(logged("\"Tests is waiting on you\""));
  RunRecord done =
      testing::recordOf("Tests", "#12", "s3", 500, testing::nowMilliseconds(), Outcome::done);
  writeData({testing::runOf("Fix login", "#12", "s1", 500), waitingRun("Docs", "s2", 2000)},
            {done});
  ASSERT_TRUE(logged("CloseNotification 2\n"));
  std::string text = fileText(log());
  EXPECT_EQ(occurrences(text, "Notify "), 2U);
  EXPECT_THAT(text, Not(HasSubstr("Docs is waiting")));
  EXPECT_THAT(text, Not(HasSubstr("Tests is done")));
  EXPECT_EQ(fileText(config() / "vesk/tray.conf"), "# vesk-tray's settings\nnotices=waiting\n");

  // Read again at the next start.
  ASSERT_NO_FATAL_FAILURE(stopTray());
  startTray();
  EXPECT_EQ(item("Only when a run waits on me")->toggleState, 1);
  EXPECT_EQ(item("All")->toggleState, 0);
}

TEST_F(VeskTrayNotices, AServerThatStopsAnsweringHoldsNothingBack) {
  // A server that would say it reads no markup, but stops before it says anything.
  startServer("body actions");
  ASSERT_NO_FATAL_FAILURE(overhearNotify());
  server_->signal(SIGSTOP);
  writeData({});
  startTray();
  RunState hostile = waitingRun("Fix login", "s1", 1000);
  hostile.waiting->what = R"(<a href="https://x.example">approve</a>)";
  writeData({hostile});
  // Sent once asking what the server shows was given up, with the body escaped: the server
  // never said it reads no markup.
  EXPECT_EQ(sent("Fix login is waiting on you"),
            "&lt;a href=&quot;https://x.example&quot;&gt;approve&lt;/a&gt;\n#12, in GitHub");
  // The next is sent at once, not after the call before it was given up.
  auto begin = std::chrono::steady_clock::now();
  writeData({hostile, waitingRun("Tests", "s3", 2000)});
  ASSERT_TRUE(sent("Tests is waiting on you"));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s);
  ASSERT_TRUE(tray_->awaitOutput("the notification server didn't answer within 5 s", 20s));

  // It answers again: the next notice shows, and the log said it once.
  server_->signal(SIGCONT);
  writeData({hostile, waitingRun("Tests", "s3", 2000), waitingRun("Docs", "s4", 3000)});
  ASSERT_TRUE(logged("\"Docs is waiting on you\""));
  EXPECT_EQ(occurrences(tray_->output(), "didn't answer"), 1U);
}

TEST_F(VeskTrayNotices, AServerThatComesBackShowsTheRunsStillWaitingOnce) {
  startServer("body actions");
  writeData({});
  startTray();
  writeData({waitingRun("Fix login", "s1", 1000), waitingRun("Tests", "s3", 2000)});
  ASSERT_TRUE(logged("\"Tests is waiting on you\""));
  server_.reset();
  ASSERT_TRUE(tray_->awaitOutput("notification server went away", 10s));
  // Tests goes on while no server runs.
  writeData({waitingRun("Fix login", "s1", 1000), testing::runOf("Tests", "#12", "s3", 500)});
  ASSERT_TRUE(awaitMenuUpdate());

  std::filesystem::remove(log());
  startServer("body actions");
  ASSERT_TRUE(logged("\"Fix login is waiting on you\""));
  writeData({waitingRun("Fix login", "s1", 1000), testing::runOf("Tests", "#12", "s3", 500),
             waitingRun("Docs", "s4", 3000)});
  ASSERT_TRUE(logged("\"Docs is waiting on you\""));
  std::string text = fileText(log());
  EXPECT_EQ(occurrences(text, "Fix login is waiting"), 1U);
  EXPECT_EQ(occurrences(text, "Tests is waiting"), 0U);
}

}  // namespace
}  // namespace vesk
