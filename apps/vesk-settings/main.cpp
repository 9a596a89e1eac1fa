// vesk-settings: the setup wizard and the settings of Vesk in a desktop window, opened from
// vesk-tray. One window a session: a second start brings the first forward and ends.

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/VeskCommand.hpp"
#include "apps/VeskApp/Programs.hpp"
#include "apps/VeskApp/Home.hpp"
#include "apps/vesk-settings/OneWindow.hpp"
#include "apps/vesk-settings/Options.hpp"
#include "apps/vesk-settings/Windows.hpp"
#include "apps/VeskApp/Autostart.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  vesk::settings::Options options = vesk::settings::parseOptions(arguments);
  switch (options.kind) {
    case vesk::settings::Options::Kind::help:
      std::fputs(vesk::settings::kUsage.data(), stdout);
      return 0;
    case vesk::settings::Options::Kind::version:
      std::printf("vesk-settings %s\n", VESK_VERSION);
      return 0;
    case vesk::settings::Options::Kind::wrong:
      std::fprintf(stderr, "vesk-settings: %s\n%s", options.problem.c_str(),
                   vesk::settings::kUsage.data());
      return 2;
    case vesk::settings::Options::Kind::open:
      break;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName("vesk-settings");
  QApplication::setApplicationDisplayName("Vesk");
  QApplication::setDesktopFileName("vesk-settings");

  fs::path self = vesk::app::ownProgram(argv[0]);
  fs::path folder = self.parent_path();
  fs::path bundle = options.bundle.empty() ? folder.parent_path().parent_path()
                                           : fs::path(options.bundle);
  vesk::settings::Windows::Setup setup{
      .tool = vesk::VeskCommand::locate(bundle),
      .locate = [bundle] { return vesk::VeskCommand::locate(bundle); },
      .missingTool = vesk::app::toolNotFound(bundle),
      .home = vesk::app::homeDirectory(),
      .login = {.autostart = vesk::app::Autostart::folder(),
                .launcher = vesk::app::launcher(folder, bundle, VESK_LISTEN_BUILT),
                .tray = vesk::app::sibling(folder, "vesk-tray", VESK_TRAY_BUILT)}};

  // The window opens only when this start is the session's first: a later one hands its page
  // to the first and ends.
  std::unique_ptr<vesk::settings::Windows> windows;
  vesk::settings::OneWindow one([&](int page) {
    if (windows) windows->open(page);
  });
  if (one.claim(options.page) == vesk::settings::OneWindow::Claim::handedOver) return 0;
  windows = std::make_unique<vesk::settings::Windows>(setup);
  windows->open(options.page);
  int status = QApplication::exec();
  windows.reset();
  // A veskctl run still going ends with the program.
  vesk::VeskCommand::endAll();
  return status;
}
