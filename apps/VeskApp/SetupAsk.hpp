#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "apps/VeskApp/CommandCall.hpp"
#include "apps/VeskApp/DetailText.hpp"

namespace vesk::app {

// The home directory: $HOME when set and not empty, else the password database's, else "/".
[[nodiscard]] std::string homeDirectory();

// Why veskctl can't be run: where it was looked for, as VeskCommand::locate looks, `bundle`
// first.
[[nodiscard]] std::string toolNotFound(const std::filesystem::path& bundle);

// Asks veskctl (found as VeskCommand::locate does, `bundle` first) for its setup report on
// `call`, and hands the answer to `answered` on the loop's thread; at once when veskctl is
// nowhere to be found. A call still running after 20 seconds is ended.
void askSetup(CommandCall& call, const std::filesystem::path& bundle,
              std::function<void(SetupAnswer)> answered);

}  // namespace vesk::app
