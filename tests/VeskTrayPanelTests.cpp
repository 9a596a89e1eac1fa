// vesk-tray in a real tray host: xfce4-panel 4.18 with only its systray plugin (which is the
// StatusNotifierWatcher and draws the items) on an Xvfb display and a session bus of the test's
// own. The item must be drawn, and a click on it must open the menu.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::BusClient;
using testing::Spawned;
using testing::TempDir;

constexpr const char* kPanelChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="int" value="24"/>
    </property>
  </property>
</channel>
)";

// Runs a program to its end; its exit status and output.
std::pair<std::optional<int>, std::string> runToEnd(const std::vector<std::string>& arguments,
                                                    const std::vector<std::string>& environment) {
  Spawned program(arguments, environment);
  std::optional<int> status = program.wait(30s);
  return {status, program.output()};
}

bool installed(const char* program) { return ::access(program, X_OK) == 0; }

class VeskTrayPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xfce4-panel", "/usr/bin/xdotool",
                                "/usr/bin/import", "/usr/bin/convert"}) {
      if (!installed(program)) GTEST_SKIP() << program << " is not installed";
    }
    root_.write("home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kPanelChannel);
    std::filesystem::create_directories(root_.path() / "run");
    ::chmod((root_.path() / "run").c_str(), 0700);
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + (root_.path() / "home").string(),
            "XDG_CONFIG_HOME=" + (root_.path() / "home/.config").string(),
            "XDG_RUNTIME_DIR=" + (root_.path() / "run").string(),
            "VESK_HOME=" + (root_.path() / "data").string(),
            "DISPLAY=" + display_,
            "DBUS_SESSION_BUS_ADDRESS=" + address_,
            "PATH=/usr/bin:/bin",
            "TZ=UTC",
            "LC_ALL=C.UTF-8"};
  }

  // The standard deviation of the grey levels in a region of a screenshot: 0 when the region
  // is one plain colour.
  double spread(const std::filesystem::path& shot, const std::string& region) {
    auto [status, out] =
        runToEnd({"/usr/bin/convert", shot.string(), "-crop", region, "-colorspace", "Gray",
                  "-format", "%[fx:standard_deviation]", "info:"},
                 environment());
    return status == 0 ? std::atof(out.c_str()) : -1;
  }

  std::filesystem::path screenshot(const std::string& name) {
    std::filesystem::path shot = root_.path() / name;
    runToEnd({"/usr/bin/import", "-window", "root", shot.string()}, environment());
    return shot;
  }

  TempDir root_;
  std::string display_{};
  std::string address_{};
};

TEST_F(VeskTrayPanel, TheHostDrawsTheItemAndOpensItsMenu) {
  Spawned xvfb(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x400x24", "-nolisten", "tcp"},
      {"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(xvfb.awaitOutput("\n", 20s)) << xvfb.output();
  display_ = ":" + xvfb.output().substr(0, xvfb.output().find('\n'));
  // The standard session configuration, on a bus of the test's own: the panel's settings
  // daemon (xfconfd) is started on demand, with this test's HOME.
  Spawned bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
              environment());
  ASSERT_TRUE(bus.awaitOutput("\n", 20s));
  address_ = bus.output().substr(0, bus.output().find('\n'));
  BusClient client(address_);

  RunState run = testing::runOf("Fix the login redirect", "#12", "s1", testing::nowMilliseconds());
  run.waiting = Waiting{.since = testing::nowMilliseconds(), .what = "Approve the plan"};
  testing::replaceFile(VeskPaths{.home = root_.path() / "data"}.state(),
                       testing::liveState({run}).encode());
  testing::replaceFile(VeskPaths{.home = root_.path() / "data"}.runs(), "[]");

  Spawned panel({"/usr/bin/xfce4-panel", "--disable-wm-check"}, environment());
  ASSERT_TRUE(client.until([&] { return client.hasOwner("org.kde.StatusNotifierWatcher"); }, 30s))
      << panel.output();
  std::filesystem::path before = screenshot("before.png");

  Spawned tray({VESK_TRAY}, environment());
  std::string item;
  ASSERT_TRUE(client.until(
      [&] {
        std::vector<std::string> names = client.names("org.kde.StatusNotifierItem-");
        return !names.empty() && (item = names.front(), true);
      },
      20s));
  // Drawn: the panel's left end, empty before, shows the icon.
  bool drawn = false;
  for (auto end = std::chrono::steady_clock::now() + 20s;
       !drawn && std::chrono::steady_clock::now() < end;) {
    drawn = spread(screenshot("item.png"), "24x24+2+4") > 0.05;
    if (!drawn) std::this_thread::sleep_for(100ms);  // the panel draws on its own time
  }
  EXPECT_EQ(spread(before, "24x24+2+4"), 0.0);
  ASSERT_TRUE(drawn) << panel.output() << tray.output();

  // A click opens the menu under the icon (the host asks the tray for its layout over dbusmenu).
  EXPECT_EQ(spread(before, "300x200+20+60"), 0.0);
  runToEnd({"/usr/bin/xdotool", "mousemove", "12", "16", "click", "1"}, environment());
  bool open = false;
  std::filesystem::path menu;
  for (auto end = std::chrono::steady_clock::now() + 20s;
       !open && std::chrono::steady_clock::now() < end;) {
    menu = screenshot("menu.png");
    open = spread(menu, "300x200+20+60") > 0.05;
    if (!open) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(open) << panel.output() << tray.output();
  if (const char* keep = std::getenv("VESK_PANEL_SCREENSHOT"); keep != nullptr && open) {
    std::filesystem::copy_file(menu, keep, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace vesk
