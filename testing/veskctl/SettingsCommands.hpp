#pragma once

// The settings sub-commands: roots, limits, prune, forget, repos, mode, permissions, allow,
// trust, model, pair. Each checks its whole argument list before it changes anything.

#include <string>
#include <vector>

#include "testing/veskctl/DataDirectory.hpp"
#include "testing/veskctl/Settings.hpp"

namespace vesk::standin {

// Exit statuses: 0 applied, 1 could not be applied (for example an app that is not
// paired), 2 unknown sub-command or bad arguments.
struct Verdict {
  int status = 0;
  std::string message{};  // for standard error when the status is not 0
};

// Whether `name` is one of the settings sub-commands.
[[nodiscard]] bool isSettingsCommand(const std::string& name);

// Applies `arguments` (sub-command first) to `settings`; `data` is touched only by prune,
// which drops the records that finished more than the given days ago.
[[nodiscard]] Verdict applySettingsCommand(const std::vector<std::string>& arguments,
                                           Settings& settings, const DataDirectory& data);

}  // namespace vesk::standin
