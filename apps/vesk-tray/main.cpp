// vesk-tray: what the menu-bar application does, on a Linux desktop: a StatusNotifierItem with
// a dbusmenu menu, desktop notices, and start at login as an XDG autostart entry.

#include <uv.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "VeskKit/VeskCommand.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/VeskApp/Programs.hpp"
#include "apps/vesk-tray/NoticeChoice.hpp"
#include "apps/vesk-tray/Tray.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: vesk-tray [--version] [--bundle <folder>]\n"
    "  Shows the Vesk listener in the system tray, with its menu and desktop notices.\n"
    "  --bundle   a folder whose Contents/Helpers holds veskctl, looked at first\n"
    "The data directory is $VESK_HOME, else ~/Library/Application Support/Vesk.\n";

// The installed icons under <prefix>/share/icons, else the ones in the source tree.
fs::path iconTheme(const fs::path& folder) {
  fs::path installed = folder.parent_path() / "share" / "icons";
  std::error_code error;
  if (fs::exists(installed / "hicolor/scalable/status/vesk-listening-symbolic.svg", error))
    return installed;
  return VESK_TRAY_ICONS;
}

void closeLoop(uv_loop_t* loop) {
  uv_walk(
      loop,
      [](uv_handle_t* handle, void*) {
        if (uv_is_closing(handle) == 0) {
          uv_close(handle, [](uv_handle_t* h) {
            if (h->type == UV_PROCESS) delete reinterpret_cast<uv_process_t*>(h);
          });
        }
      },
      nullptr);
  uv_run(loop, UV_RUN_NOWAIT);
  uv_loop_close(loop);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  fs::path self = vesk::app::ownProgram(argv[0]);
  fs::path folder = self.parent_path();
  vesk::tray::TrayPlaces places{
      .iconTheme = iconTheme(folder),
      .launcher = {},
      .menu = vesk::app::sibling(folder, "vesk-menu", VESK_MENU_BUILT),
      .bundle = folder.parent_path().parent_path(),
      .autostart = vesk::app::Autostart::folder(),
      .tray = self,
      .settings = vesk::tray::TraySettings::file(),
      .settingsWindow = vesk::app::sibling(folder, "vesk-settings", VESK_SETTINGS_BUILT)};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--version") {
      std::printf("vesk-tray %s\n", VESK_VERSION);
      return 0;
    }
    if (arguments[i] == "--help" || arguments[i] == "-h") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (arguments[i] == "--bundle" && i + 1 < arguments.size()) {
      places.bundle = arguments[++i];
      continue;
    }
    std::fprintf(stderr, "vesk-tray: unknown argument %.*s\n%s",
                 static_cast<int>(arguments[i].size()), arguments[i].data(), kUsage.data());
    return 2;
  }
  places.launcher = vesk::app::launcher(folder, places.bundle, VESK_LISTEN_BUILT);
  uv_loop_t* loop = uv_default_loop();
  int status = vesk::tray::runTray(loop, vesk::VeskPaths::current(), places);
  // A control-tool run still going (setup) ends with the program; the terminals and browsers
  // the person asked for are theirs and stay.
  vesk::VeskCommand::endAll();
  closeLoop(loop);
  return status;
}
