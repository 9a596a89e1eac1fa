// vesk-settings as assistive technology sees it: the program on an X server (Xvfb) and a
// session bus of the test's own, with the accessibility bus (at-spi2-core) beside them. A
// screen reader's walk of the tree (python3-pyatspi) finds a name on every control that takes
// the focus. The screenshots it leaves in the build folder are the README's.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
using testing::TempDir;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kWalk = VESK_TEST_SOURCE "/accessibility/walk.py";

class SettingsAccessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", kLauncher, "/usr/bin/import", "/usr/bin/xdotool",
                                "/usr/bin/dbus-daemon"})
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    if (Spawned probe({"/usr/bin/python3", "-c", "import pyatspi"}, {"PATH=/usr/bin:/bin"});
        probe.wait(20s) != 0)
      GTEST_SKIP() << "python3-pyatspi is not installed";
    ASSERT_FALSE(bus_.address().empty());
    client_ = std::make_unique<BusClient>(bus_.address());
    fs::create_directories(root_.path() / "runtime");
    fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
    fs::create_directories(root_.path() / "bundle/Contents/Helpers");
    fs::create_symlink(VESKCTL, root_.path() / "bundle/Contents/Helpers/veskctl");
    testing::VirtualScreen screen = testing::virtualScreen(root_.path() / "xvfb.log", 1000, 720);
    x_ = std::move(screen.server);
    display_ = screen.display;
    ASSERT_FALSE(display_.empty()) << fileText(root_.path() / "xvfb.log");
    // The accessibility bus: its launcher owns org.a11y.Bus on the session bus and starts the
    // bus and its registry.
    launcher_ = std::make_unique<Spawned>(
        std::vector<std::string>{kLauncher, "--launch-immediately"}, environment());
    ASSERT_TRUE(client_->until([&] { return client_->hasOwner("org.a11y.Bus"); }, 20s))
        << launcher_->output();
  }

  void TearDown() override {
    for (std::unique_ptr<Spawned>* process : {&window_, &launcher_, &x_}) {
      if (*process == nullptr) continue;
      (*process)->signal(SIGTERM);
      (*process)->wait(5s);
      process->reset();
    }
  }

  std::vector<std::string> environment() const {
    fs::path home = root_.path() / "home";
    return {"HOME=" + home.string(),
            "VESK_HOME=" + (root_.path() / "data").string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_RUNTIME_DIR=" + (root_.path() / "runtime").string(),
            "DISPLAY=" + display_,
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
            "QT_QPA_PLATFORM=xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "LSAN_OPTIONS=" VESK_QT_LEAKS};  // under the sanitizers
  }

  // vesk-settings with `arguments`; the first start stays, a later one hands over and ends.
  std::unique_ptr<Spawned> start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {VESK_SETTINGS, "--bundle", (root_.path() / "bundle").string()});
    return std::make_unique<Spawned>(arguments, environment());
  }

  // The walk of `title`'s window over `pages` (each the names of controls that show on it,
  // joined by "|"), turning the pages by `turn` ("next" or "tabs"; "" for one page).
  void walk(const std::string& title, const std::vector<std::string>& pages,
            const std::string& turn = "") {
    std::vector<std::string> arguments{"/usr/bin/python3", kWalk, "vesk-settings", title};
    if (!turn.empty()) arguments.insert(arguments.end(), {"--turn", turn});
    arguments.insert(arguments.end(), pages.begin(), pages.end());
    Spawned walker(arguments, environment());
    std::optional<int> status = walker.wait(120s);
    EXPECT_EQ(status, 0) << walker.output() << "\n" << window_->output();
  }

  // Brings the running window to `arguments`' page: a second start hands it over and ends.
  void handOver(std::vector<std::string> arguments) {
    std::unique_ptr<Spawned> later = start(std::move(arguments));
    EXPECT_EQ(later->wait(20s), 0) << later->output();
  }

  // A screenshot of the window titled `title`, to `png` in the build folder.
  void screenshot(const std::string& title, const fs::path& png) {
    Spawned search({"/usr/bin/xdotool", "search", "--sync", "--name", "^" + title + "$"},
                   environment());
    ASSERT_EQ(search.wait(20s), 0) << search.output();
    std::string window = search.output().substr(0, search.output().find('\n'));
    Spawned shot({"/usr/bin/import", "-window", window, png.string()}, environment());
    EXPECT_EQ(shot.wait(20s), 0) << shot.output();
  }

  TempDir root_;
  PrivateBus bus_{root_};
  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Spawned> x_;
  std::string display_{};
  std::unique_ptr<Spawned> launcher_;
  std::unique_ptr<Spawned> window_;
};

// Every page of both windows, reached as a person reaches it (Next, the tabs), with the
// stand-in's report of an app, its repositories and the tools' models, so that the controls
// made from a report are there.
TEST_F(SettingsAccessibility, EveryFocusableControlHasAName) {
  // The runs page, drawn for the README, once its choices came from the report.
  window_ = start({"--setup", "5"});
  walk("Set up Vesk", {"plan|Apply"});
  screenshot("Set up Vesk", VESK_SCREENSHOTS "/vesk-settings-wizard.png");
  handOver({"--setup", "1"});
  walk("Set up Vesk",
       {"Check again", "Folders searched for clones (ticked: searched)|Add a folder…",
        "Pairing line|Pair", "acme/docs|acme/api", "In the background|plan", "Claude Code model",
        "Start Vesk at login|Finish"},
       "next");
  handOver({});
  walk("Vesk Settings", {"Runs at once|Stop a run after|Prune history older than"});
  screenshot("Vesk Settings", VESK_SCREENSHOTS "/vesk-settings.png");
  walk("Vesk Settings",
       {"Runs at once", "acme/api|Forget github.com…", "Trust codex worktrees|Allow one more tool",
        "Check again", "Install…"},
       "tabs");
}

}  // namespace
}  // namespace vesk
