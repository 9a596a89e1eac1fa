/*
 * Finds veskctl and starts its setup report on the caller's CommandCall, turning the outcome, or
 * the failure to find the tool, into one SetupAnswer.
 */
#include "apps/VeskApp/SetupAsk.hpp"

#include <chrono>
#include <optional>

#include "VeskKit/VeskCommand.hpp"
#include "VeskKit/internal/Platform.hpp"

namespace vesk::app {

std::string homeDirectory() { return platform::homeDirectory(); }

std::string toolNotFound(const std::filesystem::path& bundle) {
  return "veskctl isn't in " + (bundle / "Contents/Helpers").string() +
         ", ~/.bun/bin, /opt/homebrew/bin or /usr/local/bin";
}

void askSetup(CommandCall& call, const std::filesystem::path& bundle,
              std::function<void(SetupAnswer)> answered) {
  std::optional<VeskCommand> command = VeskCommand::locate(bundle);
  if (!command) {
    // On this path `answered` runs before askSetup returns, so the caller must have ready whatever
    // it uses.
    answered(SetupAnswer{.info = std::nullopt, .problem = toolNotFound(bundle)});
    return;
  }
  call.start(*command, {"setup"}, std::chrono::seconds(20),
             [answered = std::move(answered)](const CommandCall::Outcome& outcome) {
               answered(SetupAnswer::of(outcome));
             });
}

}  // namespace vesk::app
