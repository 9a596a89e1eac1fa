// vesk-tray in a real tray host: xfce4-panel with only its notification-area plugin, on an X
// server (Xvfb) and a session bus of the test's own. The panel is the StatusNotifierWatcher,
// draws the item's icon and renders the dbusmenu menu with GTK when the icon is clicked. And
// vesk-tray's notices on a real notification server, xfce4-notifyd, on the same kind of X
// server. What was drawn is read back with tesseract.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/ProcessTesting.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BusClient;
using testing::Box;
using testing::boxOf;
using testing::Grey;
using testing::fileText;
using testing::PrivateBus;
using testing::Spawned;
using testing::TempDir;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kRunName = "Fix the login redirect";
const std::string kXfconfd = "/usr/lib/" VESK_LIBRARY_ARCH "/xfce4/xfconf/xfconfd";
// The SVG loader through which GTK draws our icons.
const std::string kSvgLoader =
    "/usr/lib/" VESK_LIBRARY_ARCH "/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-svg.so";

// The screen, and the panel along its top edge: one row of 32 pixels holding only the
// notification area, which puts the first item at its left end.
constexpr int kWidth = 1000;
constexpr int kHeight = 480;
constexpr int kPanelSize = 32;

// How long the panel may take to start or to draw: GTK programs start slowly on a busy machine.
constexpr std::chrono::seconds kPanelWait{40};

constexpr const char* kPanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

class TrayPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(requirePrograms(
        {"/usr/bin/xfce4-panel", "/usr/bin/xdotool", "/usr/bin/gdk-pixbuf-thumbnailer"}));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startX());
    std::vector<std::string> panelEnvironment = environment();
    panelEnvironment.emplace_back("NO_AT_BRIDGE=1");
    panel_ = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/xfce4-panel", "--disable-wm-check",
                                 "--sm-client-disable"},
        panelEnvironment);
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner(kWatcher); }, kPanelWait))
        << panel_->output();
  }

  // Skips the test when one of `programs`, or of what every test here needs, is missing: there
  // is nothing to test against then. Says which.
  void requirePrograms(std::vector<std::string> programs) {
    for (const std::string& program :
         {std::string("/usr/bin/Xvfb"), kXfconfd, std::string("/usr/bin/import"),
          std::string("/usr/bin/convert"), std::string("/usr/bin/dbus-daemon")})
      programs.push_back(program);
    for (const std::string& program : programs) {
      if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    }
    if (!fs::exists(kSvgLoader)) GTEST_SKIP() << kSvgLoader << " is not installed";
  }

  // The X server, and xfconfd on the test's bus, where Xfce's programs find their settings.
  void startX() {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    client_ = std::make_unique<BusClient>(bus_.address());
    ASSERT_NE(client_->raw(), nullptr);
    fs::create_directories(root_.path() / "runtime");
    fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
    root_.write("home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kPanelChannel);

    testing::VirtualScreen screen =
        testing::virtualScreen(root_.path() / "xvfb.log", kWidth, kHeight);
    x_ = std::move(screen.server);
    display_ = screen.display;
    ASSERT_FALSE(display_.empty()) << fileText(root_.path() / "xvfb.log");

    // The panel's settings come from xfconfd; started here, on the test's bus.
    xfconfd_ = std::make_unique<Spawned>(std::vector<std::string>{kXfconfd}, environment());
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner("org.xfce.Xfconf"); }, kPanelWait))
        << xfconfd_->output();
  }

  // Stops what the test started, the X clients before the X server and the bus last; whatever
  // does not end on SIGTERM is killed.
  void TearDown() override {
    for (std::unique_ptr<Spawned>* process : {&tray_, &panel_, &server_, &x_, &xfconfd_}) {
      if (*process == nullptr) continue;
      (*process)->signal(SIGTERM);
      (*process)->wait(5s);
      process->reset();
    }
    client_.reset();
  }

  std::vector<std::string> environment() const {
    fs::path home = root_.path() / "home";
    return {"HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_RUNTIME_DIR=" + (root_.path() / "runtime").string(),
            "DISPLAY=" + display_,
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
            "PATH=/usr/bin:/bin",
            "TZ=UTC",
            "LANG=C.UTF-8"};
  }

  // One run waiting on the person, one going on, and one that ended earlier today.
  void writeData(const std::string& waitingName = kRunName,
                 const std::string& question = "May I run the migration?",
                 const std::string& doneName = "Update the changelog") {
    double now = testing::nowMilliseconds();
    RunState waiting = testing::runOf(waitingName, "acme/webapp#1290", "s1", now - 15 * 60'000);
    waiting.waiting = Waiting{.since = now - 5 * 60'000, .what = question};
    waiting.url = "https://example.com/acme/webapp/issues/1290";
    RunState going = testing::runOf("Add retries to the payment webhook", "acme/api#88", "s2",
                                    now - 42 * 60'000);
    data_ = ListenerState{
        .pid = static_cast<std::int32_t>(::getpid()),
        .startedAt = now - 3'600'000,
        .updatedAt = now,
        .apps = {{"github.com/claude",
                  AppState{
                      .agent = "claude", .connected = true, .unpaired = false, .missing = {}}}},
        .runs = {waiting, going}};
    RunRecord done = testing::recordOf(doneName, "acme/webapp#1288", "s0", now - 50 * 60'000,
                                       now - 45 * 60'000, Outcome::done);
    testing::replaceFile(paths().runs(), "[" + done.encode() + "]");
    testing::replaceFile(paths().state(), data_.encode());
  }

  VeskPaths paths() const { return {.home = root_.path() / "data"}; }

  void startTray() {
    std::vector<std::string> trayEnvironment = environment();
    trayEnvironment.push_back("VESK_HOME=" + paths().home.string());
    trayEnvironment.push_back("TERMINAL=" + terminal_.string());
    tray_ = std::make_unique<Spawned>(std::vector<std::string>{VESK_TRAY}, trayEnvironment);
    ASSERT_TRUE(tray_->started());
  }

  // Runs a short-lived helper program to its end; whether it succeeded.
  bool run(const std::vector<std::string>& arguments) {
    return testing::runToEnd(arguments, environment());
  }

  // The whole screen now, saved as `png` and read back as grey levels.
  std::optional<Grey> screenshot(const fs::path& png) {
    return testing::screenshot(png, root_.path() / "screen.gray", {kWidth, kHeight}, environment());
  }

  // The text in `box` of the screenshot `png`, as tesseract reads it.
  std::string readText(const fs::path& png, const Box& box) {
    return testing::readText(png, box, root_.path() / "ocr", environment());
  }

  // Clicks the icon in `icon` and waits until the panel asked for the menu and drew it under
  // the panel: the menu's box, with `screen` the screenshot that shows it, saved as `png`.
  std::optional<Box> openMenu(const Box& icon, const fs::path& png, std::optional<Grey>& screen) {
    std::size_t before = hostCalls_.size();
    if (!run({"/usr/bin/xdotool", "mousemove", std::to_string(icon.x + icon.width / 2),
              std::to_string(icon.y + icon.height / 2), "click", "1"}))
      return std::nullopt;
    if (!client_->until([&] {
          return std::any_of(hostCalls_.begin() + static_cast<std::ptrdiff_t>(before),
                             hostCalls_.end(),
                             [](const std::string& m) { return m.starts_with("AboutToShow"); });
        })) {
      ADD_FAILURE() << "the panel never asked to show the menu\n" << panel_->output();
      return std::nullopt;
    }
    std::optional<Box> menu;
    if (!client_->until([&] {
          screen = screenshot(png);
          menu = screen ? boxOf(*screen, kBelowThePanel, light) : std::nullopt;
          return menu && menu->width > 200 && menu->height > 150;
        })) {
      ADD_FAILURE() << "the menu was not drawn\n" << panel_->output();
      return std::nullopt;
    }
    return menu;
  }

  static bool dark(unsigned char level) { return level < 128; }
  static bool light(unsigned char level) { return level > 200; }

  static constexpr Box kPanel{.x = 0, .y = 0, .width = kWidth, .height = kPanelSize};
  static constexpr Box kBelowThePanel{
      .x = 0, .y = kPanelSize + 1, .width = kWidth, .height = kHeight - kPanelSize - 1};

  // The shape of an icon of ours, drawn by the same SVG loader the panel uses and scaled to
  // `box`: which pixels it covers.
  std::optional<Grey> iconShape(const std::string& name, const Box& box) {
    fs::path svg = fs::path(VESK_TRAY_ICONS) / "hicolor/scalable/status" / (name + ".svg");
    fs::path png = root_.path() / (name + ".png");
    fs::path raw = root_.path() / (name + ".gray");
    std::string size = std::to_string(box.width) + "x" + std::to_string(box.height) + "!";
    if (!run({"/usr/bin/gdk-pixbuf-thumbnailer", "-s", "128", svg.string(), png.string()}) ||
        !run({"/usr/bin/convert", png.string(), "-trim", "+repage", "-resize", size, "-alpha",
              "extract", "-depth", "8", "gray:" + raw.string()}))
      return std::nullopt;
    Grey shape{.width = box.width, .height = box.height, .pixels = fileText(raw)};
    if (shape.pixels.size() != static_cast<std::size_t>(box.width * box.height))
      return std::nullopt;
    return shape;
  }

  // How much of `box` in the screenshot agrees with the icon's shape: dark where the icon
  // covers, light elsewhere (the panel is light, symbolic icons are drawn dark on it).
  static double agreement(const Grey& screen, const Box& box, const Grey& shape) {
    int same = 0;
    for (int y = 0; y < box.height; ++y)
      for (int x = 0; x < box.width; ++x)
        same += (shape.at(x, y) >= 128) == (screen.at(box.x + x, box.y + y) < 128) ? 1 : 0;
    return static_cast<double>(same) / (box.width * box.height);
  }

  // Calls to our menu from the panel, and the panel's GetLayout answers as text.
  static int onMenuTraffic(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* test = static_cast<TrayPanel*>(self);
    const char* sender = sd_bus_message_get_sender(m);
    const char* destination = sd_bus_message_get_destination(m);
    std::uint64_t cookie = 0;
    if (sd_bus_message_is_method_call(m, "com.canonical.dbusmenu", nullptr)) {
      if (sender != nullptr && test->host_ == sender) {
        std::string member = sd_bus_message_get_member(m);
        test->hostCalls_.push_back(member);
        if (member == "GetLayout" && sd_bus_message_get_cookie(m, &cookie) >= 0)
          test->layoutCalls_.push_back(cookie);
      }
      // Not ours to answer: keeps sd-bus from replying to a call it only overheard.
      return 1;
    }
    if (destination != nullptr && test->host_ == destination &&
        sd_bus_message_get_reply_cookie(m, &cookie) >= 0 &&
        std::ranges::find(test->layoutCalls_, cookie) != test->layoutCalls_.end()) {
      char* text = nullptr;
      std::size_t size = 0;
      if (FILE* out = ::open_memstream(&text, &size); out != nullptr) {
        sd_bus_message_dump(m, out, 0);
        std::fclose(out);
        test->layoutsSent_.emplace_back(text, size);
        std::free(text);
      }
    }
    return 0;
  }

  void overhearTheHost() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    if (sd_bus_call_method(client_->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                           kWatcher) >= 0 &&
        sd_bus_message_read(reply, "s", &owner) >= 0)
      host_ = owner;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    ASSERT_FALSE(host_.empty());
    // sd-bus's own matches know no eavesdropping: ask the bus for it and look at every message.
    for (const char* rule :
         {"eavesdrop='true',type='method_call',interface='com.canonical.dbusmenu'",
          "eavesdrop='true',type='method_return'"}) {
      ASSERT_GE(sd_bus_call_method(client_->raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "AddMatch", nullptr, nullptr, "s", rule),
                0);
    }
    ASSERT_GE(sd_bus_add_filter(client_->raw(), nullptr, onMenuTraffic, this), 0);
  }

  std::vector<std::string> registeredItems() {
    std::vector<std::string> items;
    char** names = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property_strv(client_->raw(), kWatcher, "/StatusNotifierWatcher", kWatcher,
                                 "RegisteredStatusNotifierItems", &error, &names) >= 0 &&
        names != nullptr) {
      for (char** n = names; *n != nullptr; ++n) {
        items.emplace_back(*n);
        std::free(*n);
      }
      std::free(names);
    }
    sd_bus_error_free(&error);
    return items;
  }

  TempDir root_;
  PrivateBus bus_{root_};
  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Spawned> x_;
  std::unique_ptr<Spawned> xfconfd_;
  std::unique_ptr<Spawned> panel_;
  std::unique_ptr<Spawned> server_;
  std::unique_ptr<Spawned> tray_;
  std::string display_{};
  std::string host_{};
  std::vector<std::string> hostCalls_{};
  std::vector<std::uint64_t> layoutCalls_{};
  std::vector<std::string> layoutsSent_{};
  ListenerState data_{};
  // A terminal that records its arguments, one per NUL, and runs nothing.
  fs::path terminal_ =
      testing::writeScript(root_, "bin/terminal",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
                           "mv \"$0.tmp\" \"" +
                               (root_.path() / "terminal-argv").string() + "\"\n");
};

TEST_F(TrayPanel, ShowsTheIconAndItsMenuAndCarriesOutAClickInIt) {
  ASSERT_NO_FATAL_FAILURE(overhearTheHost());
  writeData();
  ASSERT_NO_FATAL_FAILURE(startTray());
  ASSERT_TRUE(client_->until([&] { return !registeredItems().empty(); })) << tray_->output();

  // The icon: the needs-you triangle, drawn at the left end of the panel.
  fs::path shot = root_.path() / "panel.png";
  std::optional<Grey> screen;
  std::optional<Box> icon;
  double match = 0;
  bool drawn = client_->until(
      [&] {
        screen = screenshot(shot);
        icon = screen ? boxOf(*screen, kPanel, dark) : std::nullopt;
        if (!icon) return false;
        std::optional<Grey> shape = iconShape("vesk-needs-you-symbolic", *icon);
        match = shape ? agreement(*screen, *icon, *shape) : 0;
        return match >= 0.85;
      },
      kPanelWait);
  ASSERT_TRUE(drawn) << "the icon's pixels agree to " << match << "\n" << panel_->output();
  EXPECT_LT(icon->x, kPanelSize);
  EXPECT_GE(icon->width, 12);
  EXPECT_LE(icon->width, kPanelSize);
  // Another of our icons does not fit the same pixels: the check tells shapes apart.
  std::optional<Grey> other = iconShape("vesk-listening-symbolic", *icon);
  ASSERT_TRUE(other.has_value());
  EXPECT_LT(agreement(*screen, *icon, *other), 0.7);

  // A click on the icon: the panel asks for the menu and draws it under the panel.
  fs::path open = root_.path() / "menu.png";
  std::optional<Box> menu = openMenu(*icon, open, screen);
  ASSERT_TRUE(menu.has_value());
  EXPECT_LE(menu->x, icon->x + icon->width);
  ASSERT_FALSE(layoutsSent_.empty());
  EXPECT_NE(layoutsSent_.back().find(std::string("\"") + kRunName), std::string::npos)
      << layoutsSent_.back();

  // The keyboard, as GTK's menu takes it: the first row that acts is the run waiting on you,
  // → opens its submenu, ↵ picks "Resume in a terminal", which the panel sends back as a click.
  ASSERT_TRUE(run({"/usr/bin/xdotool", "key", "Down", "Right"}));
  std::optional<Box> both;
  ASSERT_TRUE(client_->until([&] {
    screen = screenshot(open);
    both = screen ? boxOf(*screen, kBelowThePanel, light) : std::nullopt;
    return both && both->x + both->width > menu->x + menu->width + 50;
  })) << "the run's submenu did not open\n"
      << panel_->output();
  ASSERT_TRUE(run({"/usr/bin/xdotool", "key", "Return"}));
  ASSERT_TRUE(client_->until([&] { return fs::exists(root_.path() / "terminal-argv"); }))
      << tray_->output();
  const RunState& waiting = data_.runs.front();
  EXPECT_EQ(fileText(root_.path() / "terminal-argv"),
            std::string("-e\0sh\0-c\0", 9) +
                Format::resumeCommand(AgentTool::claude, waiting.sessionId, waiting.cwd) +
                std::string(1, '\0'));

  // The tray ends cleanly while the panel still shows it.
  tray_->signal(SIGTERM);
  EXPECT_EQ(tray_->wait(20s), 0) << tray_->output();

  // Kept for a look: the panel's left end and the open menus, with a margin.
  int width = std::min(kWidth, std::max(both->x + both->width, icon->x + icon->width) + 12);
  int height = std::min(kHeight, both->y + both->height + 12);
  EXPECT_TRUE(run({"/usr/bin/convert", open.string(), "-crop",
                   std::to_string(width) + "x" + std::to_string(height) + "+0+0", "+repage",
                   VESK_PANEL_SCREENSHOT}));
}

// A label is drawn as written: GTK reads a lone "_" in a dbusmenu label as the mark of an access
// key and draws nothing for it.
TEST_F(TrayPanel, DrawsUnderscoresInLabelsAsWritten) {
  ASSERT_NO_FATAL_FAILURE(requirePrograms({"/usr/bin/tesseract"}));
  ASSERT_NO_FATAL_FAILURE(overhearTheHost());
  writeData("Rename user_id to account_id", "May I run make db_migrate?", "Fix __init__ import");
  ASSERT_NO_FATAL_FAILURE(startTray());
  fs::path shot = root_.path() / "panel.png";
  std::optional<Grey> screen;
  std::optional<Box> icon;
  ASSERT_TRUE(client_->until(
      [&] {
        screen = screenshot(shot);
        icon = screen ? boxOf(*screen, kPanel, dark) : std::nullopt;
        return icon && icon->width >= 12;
      },
      kPanelWait))
      << tray_->output();
  std::optional<Box> menu = openMenu(*icon, shot, screen);
  ASSERT_TRUE(menu.has_value());
  std::string text = readText(shot, *menu);
  for (const char* written : {"Rename user_id to account_id", "make db_migrate?"})
    EXPECT_NE(text.find(written), std::string::npos) << written << " in:\n" << text;
  EXPECT_NE(text.find("Fix __init__ import"), std::string::npos) << text;
}

// Notices on a real notification server that reads markup: xfce4-notifyd, on the same X server
// and bus, with no panel.
class TrayNoticeServer : public TrayPanel {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(requirePrograms({kNotifyd, "/usr/bin/tesseract"}));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startX());
    server_ = std::make_unique<Spawned>(std::vector<std::string>{kNotifyd}, environment());
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner("org.freedesktop.Notifications"); },
                               kPanelWait))
        << server_->output();
  }

  // The tray, once its loop answers: its first look at the data directory is behind it, so the
  // next change is one it tells.
  void startTrayAndAwaitIt() {
    ASSERT_NO_FATAL_FAILURE(startTray());
    std::string prefix = "org.kde.StatusNotifierItem-";
    ASSERT_TRUE(client_->until([&] { return !client_->names(prefix).empty(); })) << tray_->output();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(client_->raw(), client_->names(prefix).front().c_str(), "/",
                                 "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, ""),
              0);
    sd_bus_error_free(&error);
  }

  const std::string kNotifyd = "/usr/lib/" VESK_LIBRARY_ARCH "/xfce4/notifyd/xfce4-notifyd";
};

TEST_F(TrayNoticeServer, ShowsAHostileNoticeAsWritten) {
  testing::replaceFile(paths().state(), testing::liveState().encode());
  ASSERT_NO_FATAL_FAILURE(startTrayAndAwaitIt());
  RunState link = testing::runOf("Review", "acme/webapp#7", "s1", testing::nowMilliseconds());
  link.waiting =
      Waiting{.since = testing::nowMilliseconds(),
              .what = R"(Open <a href="https://x.example">the review page</a> to approve)"};
  RunState ampersand = testing::runOf("Deploy", "acme/webapp#8", "s2", testing::nowMilliseconds());
  ampersand.waiting =
      Waiting{.since = testing::nowMilliseconds(), .what = "Tom & Jerry <b>ship</b> it"};
  testing::replaceFile(paths().state(), testing::liveState({link, ampersand}).encode());

  fs::path shot = root_.path() / "notices.png";
  const Box right{.x = kWidth / 2, .y = 0, .width = kWidth / 2, .height = kHeight};
  std::string text;
  bool shown = client_->until(
      [&] {
        if (!screenshot(shot)) return false;
        text = readText(shot, right);
        return text.find("Deploy is waiting") != std::string::npos &&
               text.find("Review is waiting") != std::string::npos;
      },
      kPanelWait);
  ASSERT_TRUE(shown) << text << "\n" << server_->output() << tray_->output();
  for (const char* written : {"<a href=", "x.example", "</a>", "Tom & Jerry <b>ship</b> it"})
    EXPECT_NE(text.find(written), std::string::npos) << written << " in:\n" << text;
}

}  // namespace
}  // namespace vesk
