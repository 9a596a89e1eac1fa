// `make demo` on a desktop: scripts/demo on an X server (Xvfb) and a session bus of the
// test's own, the test itself as the tray host's StatusNotifierWatcher and python3-dbusmock's
// notification daemon as the server. The demo runs on a build folder of links to the programs
// built here, so that its demo home is the test's.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/DesktopTesting.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BusClient;
using testing::fileText;
using testing::PrivateBus;
using testing::Spawned;
using testing::StandInWatcher;
using testing::TempDir;

constexpr std::string_view kItemPrefix = "org.kde.StatusNotifierItem-";

class DemoOnADesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/dbus-send"}) {
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    }
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    client_ = std::make_unique<BusClient>(bus_.address());
    ASSERT_NE(client_->raw(), nullptr);
    // Every item that comes on the bus while the demo runs, however briefly.
    sd_bus_match_signal(client_->raw(), nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", onNameOwnerChanged, this);
    screen_ = testing::virtualScreen(root_.path() / "xvfb.log", 640, 480);
    ASSERT_FALSE(screen_.display.empty()) << fileText(root_.path() / "xvfb.log");
    for (auto [place, program] :
         {std::pair{"apps/vesk-menu/vesk-menu", VESK_MENU}, {"launcher/vesk-listen", VESK_LISTEN},
          {"testing/veskctl/veskctl", VESKCTL}, {"apps/vesk-tray/vesk-tray", VESK_TRAY}}) {
      fs::create_directories((build() / place).parent_path());
      fs::create_symlink(program, build() / place);
    }
  }

  fs::path build() const { return root_.path() / "build"; }
  fs::path trayLog() const { return build() / "demo/home/.local/state/vesk/vesk-tray.log"; }

  // Runs the demo to its end at `speed`, working through the bus meanwhile; its exit status.
  std::optional<int> runDemo(bool graphical, int speed) {
    std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                         "DEMO_SPEED=" + std::to_string(speed),
                                         "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TZ=UTC"};
    if (graphical) environment.push_back("DISPLAY=" + screen_.display);
    demo_ = std::make_unique<Spawned>(
        std::vector<std::string>{"/bin/bash", VESK_DEMO_SCRIPT, build().string()}, environment);
    std::optional<int> status;
    // The scenario's 95 s at `speed`, and time to start and to stop.
    client_->until(
        [&] {
          if (!status) status = demo_->wait(0ms);
          return status.has_value();
        },
        std::chrono::seconds(95 / speed + 60));
    client_->drain();
    return status;
  }

  static int onNameOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && *after != '\0' &&
        std::string_view(name).starts_with(kItemPrefix))
      static_cast<DemoOnADesktop*>(self)->itemsSeen_.insert(name);
    return 0;
  }

  TempDir root_;
  PrivateBus bus_{root_};
  testing::VirtualScreen screen_{};
  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Spawned> demo_;
  std::set<std::string> itemsSeen_{};
};

TEST_F(DemoOnADesktop, ShowsTheTrayAndItsNoticesAndStopsItAtTheEnd) {
  fs::path notices = root_.path() / "notices.log";
  std::unique_ptr<Spawned> server =
      testing::notificationServer(bus_, notices, "body actions");
  ASSERT_TRUE(client_->until([&] { return client_->hasOwner("org.freedesktop.Notifications"); }));
  StandInWatcher watcher(*client_);
  ASSERT_TRUE(watcher.owned());

  std::optional<int> status = runDemo(true, 10);
  ASSERT_EQ(status, 0) << demo_->output();
  EXPECT_NE(demo_->output().find("== vesk-tray shows the demo"), std::string::npos);
  EXPECT_NE(demo_->output().find("== vesk-menu --history"), std::string::npos) << demo_->output();
  // The tray registered its item by its path, and the scenario's waits came as desktop notices.
  ASSERT_EQ(watcher.registered().size(), 1U) << fileText(trayLog());
  EXPECT_EQ(watcher.registered().front(), "/StatusNotifierItem");
  EXPECT_EQ(itemsSeen_.size(), 1U);
  EXPECT_NE(fileText(notices).find(" is waiting on you\""), std::string::npos)
      << fileText(notices) << fileText(trayLog());
  // Stopped with the demo.
  EXPECT_TRUE(client_->until(
      [&] { return client_->names(std::string(kItemPrefix)).empty(); }, 10s));
}

TEST_F(DemoOnADesktop, StartsNoTrayWithoutAWatcherOrAGraphicalSession) {
  struct Case {
    std::string_view what;
    bool watcher;
    bool graphical;
  };
  for (const Case& c : {Case{"no watcher", false, true}, Case{"no DISPLAY", true, false}}) {
    SCOPED_TRACE(c.what);
    std::optional<StandInWatcher> watcher;
    if (c.watcher) watcher.emplace(*client_);
    itemsSeen_.clear();
    std::optional<int> status = runDemo(c.graphical, 40);
    ASSERT_EQ(status, 0) << demo_->output();
    EXPECT_EQ(demo_->output().find("vesk-tray"), std::string::npos) << demo_->output();
    EXPECT_NE(demo_->output().find("== vesk-menu --history"), std::string::npos);
    EXPECT_TRUE(itemsSeen_.empty());
    EXPECT_FALSE(fs::exists(trayLog()));
    EXPECT_FALSE(fs::exists(build() / "demo/Vesk.app/Contents/Helpers/vesk-tray"));
  }
}

}  // namespace
}  // namespace vesk
