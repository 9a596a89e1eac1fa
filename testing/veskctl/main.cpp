// The stand-in for the control tool veskctl, for tests and the demo. See README.md.

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "testing/veskctl/DataDirectory.hpp"
#include "testing/veskctl/Listener.hpp"
#include "testing/veskctl/Reports.hpp"
#include "testing/veskctl/Scenario.hpp"
#include "testing/veskctl/Settings.hpp"
#include "testing/veskctl/SettingsCommands.hpp"

#include <simdjson.h>

namespace vesk::standin {
namespace {

// Goes to standard output for --help and to standard error after a usage error.
constexpr const char* kUsage =
    "usage: veskctl listen [--scenario demo|quick|<file.json>] [--speed <factor>]\n"
    "                      [--until <seconds>] [--exit-when-done] [--loop]\n"
    "       veskctl status | doctor | setup\n"
    "       veskctl roots | limits | prune | forget | repos | mode | permissions | allow |\n"
    "               trust | model | pair  <arguments>\n"
    "       veskctl --help | --version\n";

// Returns the exit status so that a caller can print the message and leave in one statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "veskctl: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// A number written as JSON writes one ("2", "0.5", "1e3"), above 0. Read as JSON, not with
// std::from_chars: macOS's C++ library has no from_chars for double.
std::optional<double> positiveNumber(const std::string& text) {
  // An error anywhere in the chain, from text that is not JSON to a value that is not a number,
  // comes out of get, so one test covers them all. Zero and negative numbers fail the last
  // condition.
  simdjson::dom::parser parser;
  double value = 0;
  if (parser.parse(text).get_double().get(value) != simdjson::SUCCESS || !std::isfinite(value) ||
      value <= 0) {
    return std::nullopt;
  }
  return value;
}

// getenv returns null for a variable that is not set, and a std::string must not be built from
// null.
std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The environment gives the starting values and the command line overwrites them. Both are
// interpreted only after the loop, so a bad VESKCTL_SPEED does no harm when --speed replaces it,
// and of a repeated option the last one counts.
int runListen(const std::vector<std::string>& a, const DataDirectory& data) {
  ListenOptions options;
  std::string scenarioName = fromEnvironment("VESKCTL_SCENARIO");
  std::string speedText = fromEnvironment("VESKCTL_SPEED");
  for (std::size_t i = 1; i < a.size(); ++i) {
    // An option that ends the list without its value matches none of the branches that need one,
    // and is reported as unexpected.
    bool hasValue = i + 1 < a.size();
    if (a[i] == "--exit-when-done") {
      options.exitWhenDone = true;
    } else if (a[i] == "--loop") {
      options.loop = true;
    } else if (a[i] == "--scenario" && hasValue) {
      scenarioName = a[++i];
    } else if (a[i] == "--speed" && hasValue) {
      speedText = a[++i];
    } else if (a[i] == "--until" && hasValue) {
      std::optional<double> until = positiveNumber(a[++i]);
      // positiveNumber refuses zero, so the text "0" is let through by hand and value_or turns it
      // into 0. After the increment a[i] is the value, not the option. Another spelling such as
      // "0.0" is an error.
      if (!until && a[i] != "0") return usageError("--until wants a time in seconds");
      options.until = until.value_or(0);
    } else {
      return usageError("listen: unexpected " + a[i]);
    }
  }
  if (!speedText.empty()) {
    std::optional<double> speed = positiveNumber(speedText);
    if (!speed) return usageError("--speed wants a number above 0");
    options.speed = *speed;
  }
  if (!scenarioName.empty()) {
    // A built-in name wins over a file with the same name; the file is read only when there is no
    // such built-in scenario.
    std::optional<std::string_view> builtIn = Scenario::builtIn(scenarioName);
    std::optional<PaddedBytes> file;
    if (!builtIn) file = PaddedBytes::read(scenarioName);
    if (!builtIn && !file) return usageError("no scenario " + scenarioName);
    std::string why;
    // The view may point into file, which is declared outside the branch so that its bytes outlive
    // the parsing.
    std::optional<Scenario> scenario = Scenario::parse(builtIn ? *builtIn : file->view(), why);
    if (!scenario) return usageError("scenario " + scenarioName + ": " + why);
    options.scenario = std::move(*scenario);
  }
  // Blocked before listen starts, so that from here on SIGTERM and SIGINT stay pending instead of
  // ending the process at once. Threads created later inherit this mask.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stopping, nullptr);
  return listen(data, options);
}

// Only reads, and so takes no lock. Without a settings file it reports on the defaults and does
// not create one.
int runReport(const std::vector<std::string>& a, const DataDirectory& data) {
  if (a.size() != 1) return usageError(a[0] + " takes no arguments");
  std::optional<Settings> settings = Settings::load(data.settings(), platform::homeDirectory());
  if (!settings) {
    std::fprintf(stderr, "veskctl: %s is not a settings file\n", data.settings().c_str());
    return 1;
  }
  ListenerFacts facts = ListenerFacts::of(data);
  // The last branch stands for "setup": main sends no other command here. That report needs no
  // facts about the listener.
  std::string report = a[0] == "status"   ? statusReport(*settings, facts)
                       : a[0] == "doctor" ? doctorReport(*settings, facts)
                                          : setupReport(*settings);
  std::printf("%s\n", report.c_str());
  return 0;
}

// Works on a copy in memory: load, apply, then save the whole of it. Without a settings file the
// first successful command writes the defaults with its change applied.
int runSettingsCommand(const std::vector<std::string>& a, const DataDirectory& data) {
  // Held from reading the settings (and runs.json, for prune) to writing them back, so that
  // a listener's rewrite in between cannot undo the change, nor this command the listener's.
  DataDirectory::Lock lock = data.lock();
  if (!lock.held()) {
    std::fprintf(stderr, "veskctl: couldn't write to %s\n", data.paths().home.c_str());
    return 1;
  }
  std::optional<Settings> settings = Settings::load(data.settings(), platform::homeDirectory());
  if (!settings) {
    std::fprintf(stderr, "veskctl: %s is not a settings file\n", data.settings().c_str());
    return 1;
  }
  // A verdict other than 0 returns before the save, so a refused command leaves the settings file
  // as it was.
  Verdict verdict = applySettingsCommand(a, *settings, data);
  if (verdict.status != 0) {
    std::fprintf(stderr, "%s\n", verdict.message.c_str());
    return verdict.status;
  }
  // The order matters: the command is logged as applied only once the settings have been saved,
  // because || skips logApplied when replace fails.
  if (!DataDirectory::replace(data.settings(), settings->encode()) || !data.logApplied(a)) {
    std::fprintf(stderr, "veskctl: couldn't write to %s\n", data.paths().home.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vesk::standin

int main(int argc, char** argv) {
  using namespace vesk::standin;
  // Leaves out the program's own name, so arguments[0] is the command.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return usageError("no command");
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(kUsage, stdout);
    // Output is buffered, so a failed write, to a full disk for example, may show only at the
    // flush; it then becomes exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::puts("veskctl " VESK_VERSION " (the stand-in for tests and the demo)");
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Built after --help and --version, which therefore work without looking up any paths.
  DataDirectory data(vesk::VeskPaths::current());
  const std::string& command = arguments[0];
  if (command == "listen") return runListen(arguments, data);
  if (command == "status" || command == "doctor" || command == "setup")
    return runReport(arguments, data);
  if (isSettingsCommand(command)) return runSettingsCommand(arguments, data);
  return usageError("unknown command " + command);
}
