// vesk-tray on the two big desktops as a person meets them: GNOME Shell with the AppIndicator
// extension, and KDE Plasma's shell, each on an X server (Xvfb), a session bus and a stand-in
// system bus of the test's own. What the desktop drew is read back from the screen: the icon
// against a screenshot taken before the tray started, the menu and the notices with tesseract.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
using testing::Box;
using testing::BusClient;
using testing::fileText;
using testing::Grey;
using testing::PrivateBus;
using testing::Spawned;
using testing::TempDir;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kTray = "dev.vesk.Tray";
constexpr const char* kRunName = "Fix the login redirect";
constexpr const char* kExtension = "ubuntu-appindicators@ubuntu.com";

constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// A desktop starts in seconds alone, but far slower on a machine busy with a build.
constexpr std::chrono::seconds kDesktopWait{90};
constexpr std::chrono::seconds kDrawWait{30};

// What differs between the two desktops, as far as the tests go.
struct Desktop {
  std::string name{};
  std::vector<std::string> programs{};  // each must be installed, else the tests skip
  std::vector<std::string> command{};
  std::vector<std::string> environment{};
  Box trayArea{};           // where the panel puts a tray icon, clear of the clock
  bool darkMenus = false;   // menus and notices are light text on dark
  bool lightPanel = false;  // the panel is drawn light (GNOME's top bar is as dark as no panel)
  // A word of the banner the desktop shows root at the first input of the session, which the
  // tests wait out; "" for a desktop that starts on its desktop and shows none.
  std::string rootBanner{};
  // The mouse button that opens a tray icon's menu: Plasma activates the item on the first.
  std::string menuButton{};
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

Desktop gnome() {
  return {.name = "GnomeShell",
          .programs = {"/usr/bin/gnome-shell", "/usr/bin/gjs",
                       "/usr/share/gnome-shell/extensions/" + std::string(kExtension) +
                           "/extension.js"},
          .command = {"/usr/bin/gnome-shell", "--x11", "--replace", "--sm-disable"},
          // The settings come from a key file the test writes; no dconf.
          .environment = {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile"},
          // The top bar: the indicators sit left of the system menu, right of the clock.
          .trayArea = {.x = 600, .y = 0, .width = 360, .height = 28},
          .darkMenus = true,
          .lightPanel = false,
          // Run as root, GNOME warns of it once there is input.
          .rootBanner = "privileged",
          .menuButton = "1"};
}

Desktop plasma() {
  return {.name = "Plasma",
          .programs = {"/usr/bin/plasmashell"},
          .command = {"/usr/bin/plasmashell", "--no-respawn"},
          .environment = {"XDG_CURRENT_DESKTOP=KDE", "KDE_FULL_SESSION=true",
                          "KDE_SESSION_VERSION=5", "QT_QPA_PLATFORM=xcb"},
          // The panel along the bottom edge: the system tray ends at the clock.
          .trayArea = {.x = 600, .y = kHeight - 40, .width = 250, .height = 40},
          .darkMenus = false,
          .lightPanel = true,
          .rootBanner = "",
          .menuButton = "3"};
}

// Whether most of `area` is light: a light panel has been drawn there.
bool lightArea(const Grey& screen, const Box& area) {
  int light = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) light += screen.at(x, y) > 180 ? 1 : 0;
  return light * 2 > area.width * area.height;
}

// The pixels of `area` where `now` differs from `before` by more than `by` grey levels.
Grey difference(const Grey& before, const Grey& now, int by) {
  Grey changes{.width = now.width, .height = now.height, .pixels = now.pixels};
  for (std::size_t i = 0; i < changes.pixels.size(); ++i) {
    int was = static_cast<unsigned char>(before.pixels[i]);
    int is = static_cast<unsigned char>(now.pixels[i]);
    changes.pixels[i] = static_cast<char>(std::abs(is - was) > by ? 255 : 0);
  }
  return changes;
}

// The box around the pixels of `area` where `now` differs from `before` by more than `by`
// grey levels, or nothing when none does.
std::optional<Box> changed(const Grey& before, const Grey& now, const Box& area, int by = 40) {
  return testing::boxOf(difference(before, now, by), area,
                        [](unsigned char level) { return level != 0; });
}

// How unlike anything near it on `before` the box `at` of `now` is: the least mean difference
// of grey levels over the shifts of up to 48 pixels along the row. An icon that only moved
// over finds itself; a new one does not.
double novelty(const Grey& before, const Grey& now, const Box& at) {
  double least = 255;
  for (int dx = -48; dx <= 48; ++dx) {
    if (at.x + dx < 0 || at.x + dx + at.width > now.width) continue;
    double sum = 0;
    for (int y = at.y; y < at.y + at.height; ++y)
      for (int x = at.x; x < at.x + at.width; ++x)
        sum += std::abs(now.at(x, y) - before.at(x + dx, y));
    least = std::min(least, sum / (at.width * at.height));
  }
  return least;
}

// The new icon in `area`: of the groups of changed pixels there (apart by a gap of a few
// columns), the one least like anything before. A panel that takes an icon moves the icons
// beside it over a little.
std::optional<Box> newIcon(const Grey& before, const Grey& now, const Box& area) {
  Grey changes = difference(before, now, 40);
  std::optional<Box> best;
  double bestNovelty = 0;
  int first = -1;
  int last = -1;
  auto group = [&] {
    if (first < 0) return;
    std::optional<Box> box = testing::boxOf(
        changes, Box{.x = first, .y = area.y, .width = last - first + 1, .height = area.height},
        [](unsigned char level) { return level != 0; });
    double n = box ? novelty(before, now, *box) : 0;
    if (box && n > bestNovelty) {
      best = box;
      bestNovelty = n;
    }
    first = -1;
  };
  for (int x = area.x; x < area.x + area.width; ++x) {
    bool column = false;
    for (int y = area.y; y < area.y + area.height && !column; ++y) column = changes.at(x, y) != 0;
    if (column) {
      if (first < 0) first = x;
      last = x;
    } else if (first >= 0 && x - last > 3) {
      group();
    }
  }
  group();
  return best;
}

class TrayDesktop : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    std::vector<std::string> programs = GetParam().programs;
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/import",
                                "/usr/bin/convert", "/usr/bin/xdotool", "/usr/bin/tesseract"})
      programs.emplace_back(program);
    for (const std::string& program : programs)
      if (::access(program.c_str(), R_OK) != 0) GTEST_SKIP() << program << " is not installed";

    fs::create_directories(root_.path() / "runtime");
    fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
    // GNOME's settings: the extension on, no screen saver, whose lock would cover the screen,
    // and no welcome tour over it.
    root_.write("home/.config/glib-2.0/settings/keyfile",
                "[org/gnome/shell]\ndisable-user-extensions=false\nenabled-extensions=['" +
                    std::string(kExtension) +
                    "']\nwelcome-dialog-last-shown-version='999'\n"
                    "[org/gnome/desktop/session]\nidle-delay=uint32 0\n"
                    "[org/gnome/desktop/screensaver]\nlock-enabled=false\n");
    // Without its display manager GNOME can't lock, and says so in a banner once per user: this
    // user has seen it. Otherwise it races the banner below for the top of the screen.
    root_.write("home/.local/share/gnome-shell/lock-warning-shown", "");
    testing::VirtualScreen screen =
        testing::virtualScreen(root_.path() / "xvfb.log", kWidth, kHeight);
    x_ = std::move(screen.server);
    display_ = screen.display;
    ASSERT_FALSE(display_.empty()) << fileText(root_.path() / "xvfb.log");

    // The services the session bus starts need the display: it is known before the buses start.
    system_ = std::make_unique<PrivateBus>(root_, "system", environment(),
                                           root_.path() / "system-bus.log");
    ASSERT_FALSE(system_->address().empty()) << fileText(root_.path() / "system-bus.log");
    session_ = std::make_unique<PrivateBus>(root_, "session", environment(),
                                            root_.path() / "session-bus.log");
    ASSERT_FALSE(session_->address().empty()) << fileText(root_.path() / "session-bus.log");
    client_ = std::make_unique<BusClient>(session_->address());
    ASSERT_NE(client_->raw(), nullptr);

    std::vector<std::string> shell = GetParam().command;
    std::string line = "exec";
    for (std::size_t i = 0; i < shell.size(); ++i) line += " \"$" + std::to_string(i + 1) + "\"";
    shell.insert(shell.begin(), {"/bin/sh", "-c", line + " >\"$0\" 2>&1", log().string()});
    desktop_ = std::make_unique<Spawned>(shell, environment());
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner(kWatcher); }, kDesktopWait))
        << fileText(log());
    // GNOME starts in the overview; Escape leaves it for the desktop, and is the input that
    // brings the banner it held back for root.
    if (!GetParam().rootBanner.empty()) {
      ASSERT_TRUE(run({"/usr/bin/xdotool", "key", "Escape"}));
      if (::geteuid() == 0) {
        ASSERT_NO_FATAL_FAILURE(awaitBanner(GetParam().rootBanner));
      }
    }
    ASSERT_NO_FATAL_FAILURE(awaitStill());
  }

  // Stops what the test started, the X clients before the X server and the buses last.
  void TearDown() override {
    for (std::unique_ptr<Spawned>* process : {&tray_, &desktop_, &x_}) {
      if (*process == nullptr) continue;
      (*process)->signal(SIGTERM);
      (*process)->wait(10s);
      process->reset();
    }
    client_.reset();
  }

  fs::path log() const { return root_.path() / "desktop.log"; }

  std::vector<std::string> environment() const {
    fs::path home = root_.path() / "home";
    std::vector<std::string> variables{"HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                       "XDG_RUNTIME_DIR=" + (root_.path() / "runtime").string(),
                                       "XDG_SESSION_TYPE=x11",
                                       "DISPLAY=" + display_,
                                       "PATH=/usr/bin:/bin",
                                       "TZ=UTC",
                                       "LANG=C.UTF-8"};
    if (session_) variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_->address());
    if (system_) variables.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_->address());
    for (const std::string& variable : GetParam().environment) variables.push_back(variable);
    return variables;
  }

  VeskPaths paths() const { return {.home = root_.path() / "data"}; }

  // A live listener with `runs`, and one run that ended earlier today.
  void writeData(std::vector<RunState> runs) {
    double now = testing::nowMilliseconds();
    RunRecord done = testing::recordOf("Update the changelog", "acme/webapp#1288", "s0",
                                       now - 50 * 60'000, now - 45 * 60'000, Outcome::done);
    testing::replaceFile(paths().runs(), "[" + done.encode() + "]");
    testing::replaceFile(paths().state(), testing::liveState(std::move(runs)).encode());
  }

  static RunState waitingRun() {
    double now = testing::nowMilliseconds();
    RunState run = testing::runOf(kRunName, "acme/webapp#1290", "s1", now - 15 * 60'000);
    run.waiting = Waiting{.since = now - 60'000, .what = "May I run the migration?"};
    return run;
  }

  // The tray, once its loop answers on the bus: its first look at the data is behind it.
  void startTray() {
    std::vector<std::string> variables = environment();
    variables.push_back("VESK_HOME=" + paths().home.string());
    tray_ = std::make_unique<Spawned>(std::vector<std::string>{VESK_TRAY}, variables);
    ASSERT_TRUE(tray_->started());
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner(kTray); })) << tray_->output();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(client_->raw(), kTray, "/", "org.freedesktop.DBus.Peer", "Ping",
                                 &error, nullptr, ""),
              0);
    sd_bus_error_free(&error);
  }

  void stopTray() {
    tray_->signal(SIGTERM);
    EXPECT_EQ(tray_->wait(20s), 0) << tray_->output();
    tray_.reset();
  }

  bool run(const std::vector<std::string>& arguments) {
    return testing::runToEnd(arguments, environment());
  }

  std::optional<Grey> screenshot(const fs::path& png) {
    return testing::screenshot(png, root_.path() / "screen.gray", {kWidth, kHeight}, environment());
  }

  // The text of the screen outside the panel's row, with light text turned dark.
  std::string readScreen(const fs::path& png, const Box& box) {
    return testing::readText(png, box, root_.path() / "ocr", environment(), GetParam().darkMenus);
  }

  // Takes screenshots until `done` holds of one or `limit` passed; returns done(). The bus plays
  // no part: what is awaited is on the screen.
  static bool screenUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
      if (std::chrono::steady_clock::now() >= end) return false;
    return true;
  }

  // Waits until a banner with `word` has come and gone again.
  void awaitBanner(const std::string& word) {
    fs::path shot = root_.path() / "banner.png";
    const Box top{.x = 0, .y = 0, .width = kWidth, .height = kHeight / 3};
    std::string text;
    auto shows = [&] {
      text = screenshot(shot) ? readScreen(shot, top) : "";
      return text.find(word) != std::string::npos;
    };
    ASSERT_TRUE(screenUntil(shows, kDrawWait)) << text;
    // It times out only while the person is active: the pointer moves, away from it.
    int step = 0;
    ASSERT_TRUE(screenUntil(
        [&] {
          run({"/usr/bin/xdotool", "mousemove", std::to_string(kWidth / 2 + step++ % 2),
               std::to_string(kHeight / 2)});
          return !shows();
        },
        kDrawWait))
        << text;
  }

  // Waits until the panel is drawn and the screen stops changing (two screenshots alike), and
  // keeps it as the reference the icon is looked for against.
  void awaitStill() {
    std::optional<Grey> last;
    bool still = screenUntil(
        [&] {
          std::optional<Grey> now = screenshot(root_.path() / "still.png");
          bool same = now && last && now->pixels == last->pixels;
          last = std::move(now);
          return same && (!GetParam().lightPanel || lightArea(*last, GetParam().trayArea));
        },
        kDesktopWait);
    ASSERT_TRUE(still) << fileText(log());
    reference_ = std::move(*last);
  }

  // The tray's icon as drawn now: what changed in the tray area since the reference, when it
  // is the size of an icon.
  std::optional<Box> icon(std::optional<Grey>& screen) {
    screen = screenshot(root_.path() / "screen.png");
    if (!screen) return std::nullopt;
    std::optional<Box> box = newIcon(reference_, *screen, GetParam().trayArea);
    if (!box || box->width < 8 || box->width > 48 || box->height < 8) return std::nullopt;
    return box;
  }

  std::optional<Box> awaitIcon(std::optional<Grey>& screen) {
    std::optional<Box> box;
    screenUntil([&] { return (box = icon(screen)).has_value(); }, kDrawWait);
    return box;
  }

  bool awaitNoIcon() {
    return screenUntil([&] {
      std::optional<Grey> screen = screenshot(root_.path() / "screen.png");
      return screen && !changed(reference_, *screen, GetParam().trayArea);
    });
  }

  // Clicks `icon` and waits until a menu is drawn outside the panel, and done fading in (two
  // screenshots alike): its box, on `png`. A click that came before the panel was ready for
  // one is tried again, twice at most.
  std::optional<Box> openMenu(const Box& icon, const Grey& before, const fs::path& png) {
    std::optional<Box> menu;
    for (int click = 0; click < 3; ++click) {
      if (!run({"/usr/bin/xdotool", "mousemove", std::to_string(icon.x + icon.width / 2),
                std::to_string(icon.y + icon.height / 2), "click", GetParam().menuButton}))
        return std::nullopt;
      std::optional<Grey> last;
      bool drawn = screenUntil(
          [&] {
            std::optional<Grey> screen = screenshot(png);
            menu = screen ? changed(before, *screen, outsideThePanel()) : std::nullopt;
            bool still = screen && last && screen->pixels == last->pixels;
            last = std::move(screen);
            return still && menu && menu->width > 150 && menu->height > 100;
          },
          10s);
      if (drawn) return menu;
    }
    return std::nullopt;
  }

  Box outsideThePanel() const {
    const Box& tray = GetParam().trayArea;
    return tray.y == 0 ? Box{.x = 0,
                             .y = tray.height + 4,
                             .width = kWidth,
                             .height = kHeight - tray.height - 4}
                       : Box{.x = 0, .y = 0, .width = kWidth, .height = tray.y - 4};
  }

  TempDir root_;
  std::unique_ptr<Spawned> x_;
  std::unique_ptr<PrivateBus> system_;
  std::unique_ptr<PrivateBus> session_;
  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Spawned> desktop_;
  std::unique_ptr<Spawned> tray_;
  std::string display_{};
  Grey reference_{};
};

// The icon comes each time the tray starts and stays drawn: a host that dropped the item
// shortly after taking it would show nothing, some of the time.
TEST_P(TrayDesktop, DrawsTheIconAndKeepsItOverTenRestarts) {
  writeData({});
  int kept = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(startTray());
    std::optional<Grey> screen;
    std::optional<Box> drawn = awaitIcon(screen);
    ASSERT_TRUE(drawn.has_value()) << tray_->output() << fileText(log());
    if (round == 0 && !GetParam().darkMenus) {
      // The icon's pixels stand out from the light panel: the panel recoloured it for its
      // background rather than drawing the grey it would draw on a dark one.
      int strong = 0;
      for (int y = drawn->y; y < drawn->y + drawn->height; ++y)
        for (int x = drawn->x; x < drawn->x + drawn->width; ++x)
          strong += std::abs(screen->at(x, y) - reference_.at(x, y)) > 120 ? 1 : 0;
      EXPECT_GE(strong, 12) << "of the icon's pixels, " << strong << " stand out";
    }
    // A host that drops an item does so within about three seconds of taking it.
    bool stayed = true;
    auto until = std::chrono::steady_clock::now() + 3s;
    while (stayed && std::chrono::steady_clock::now() < until) stayed = icon(screen).has_value();
    kept += stayed ? 1 : 0;
    ASSERT_NO_FATAL_FAILURE(stopTray());
    ASSERT_TRUE(awaitNoIcon()) << fileText(log());
  }
  std::printf("%s kept the icon over %d of 10 restarts\n", GetParam().name.c_str(), kept);
  EXPECT_EQ(kept, 10);
}

// The menu opened with a click shows the state as it is now, after a change that kept the
// menu's rows but changed what they say.
TEST_P(TrayDesktop, OpensAMenuThatShowsTheCurrentState) {
  // No notices: a banner would cover part of the menu.
  root_.write("home/.config/vesk/tray.conf", "notices=none\n");
  writeData({});
  ASSERT_NO_FATAL_FAILURE(startTray());
  std::optional<Grey> screen;
  std::optional<Box> drawn = awaitIcon(screen);
  ASSERT_TRUE(drawn.has_value()) << tray_->output() << fileText(log());

  fs::path shot = root_.path() / "menu.png";
  std::optional<Box> menu = openMenu(*drawn, *screen, shot);
  ASSERT_TRUE(menu.has_value()) << tray_->output() << fileText(log());
  std::string text = readScreen(shot, *menu);
  EXPECT_NE(text.find("an app has a problem"), std::string::npos) << text;
  ASSERT_TRUE(run({"/usr/bin/xdotool", "key", "Escape"}));
  ASSERT_TRUE(screenUntil([&] {
    std::optional<Grey> now = screenshot(root_.path() / "closed.png");
    return now && !changed(*screen, *now, outsideThePanel());
  })) << "the menu did not close";

  writeData({waitingRun()});
  ASSERT_TRUE(client_->until([&] {
    return client_->textProperty(kTray, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                 "Status") == "NeedsAttention";
  })) << tray_->output();
  std::optional<Grey> now = screenshot(root_.path() / "changed.png");
  ASSERT_TRUE(now.has_value());
  menu = openMenu(*drawn, *now, shot);
  ASSERT_TRUE(menu.has_value()) << tray_->output() << fileText(log());
  text = readScreen(shot, *menu);
  EXPECT_NE(text.find("Needs you"), std::string::npos) << text;
  EXPECT_NE(text.find("Waiting on you"), std::string::npos) << text;
  EXPECT_NE(text.find(kRunName), std::string::npos) << text;
  // Rows that moved down under the new ones are in their places.
  EXPECT_LT(text.find("Earlier today"), text.find("Update the changelog")) << text;

  // Kept for the README: the desktop with the tray's menu open.
  fs::copy_file(shot,
                fs::path(VESK_DESKTOP_SCREENSHOTS) / ("vesk-tray-" + GetParam().name + ".png"),
                fs::copy_options::overwrite_existing);
}

// A run that starts waiting on the person shows one notice, which goes when the tray quits:
// its buttons would do nothing any more.
TEST_P(TrayDesktop, ShowsANoticeOnceAndWithdrawsItOnQuit) {
  writeData({});
  ASSERT_NO_FATAL_FAILURE(startTray());
  std::optional<Grey> screen;
  ASSERT_TRUE(awaitIcon(screen).has_value()) << tray_->output() << fileText(log());

  writeData({waitingRun()});
  fs::path shot = root_.path() / "notice.png";
  std::string text;
  bool shown = screenUntil(
      [&] {
        // A move of the pointer is input: GNOME holds banners back while the session is idle.
        run({"/usr/bin/xdotool", "mousemove_relative", "--", "1", "1"});
        if (!screenshot(shot)) return false;
        text = readScreen(shot, outsideThePanel());
        // Plasma wraps the title: "… is waiting" and "on you" on two lines.
        return text.find("is waiting") != std::string::npos;
      },
      kDrawWait);
  ASSERT_TRUE(shown) << text << "\n" << tray_->output() << fileText(log());
  EXPECT_EQ(testing::occurrences(text, "is waiting"), 1U) << text;

  ASSERT_NO_FATAL_FAILURE(stopTray());
  bool gone = screenUntil([&] {
    if (!screenshot(shot)) return false;
    text = readScreen(shot, outsideThePanel());
    return text.find("is waiting") == std::string::npos;
  });
  EXPECT_TRUE(gone) << text;
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayDesktop, ::testing::Values(gnome(), plasma()),
                         [](const ::testing::TestParamInfo<Desktop>& desktop) {
                           return desktop.param.name;
                         });

}  // namespace
}  // namespace vesk
