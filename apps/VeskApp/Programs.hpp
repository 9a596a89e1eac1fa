#pragma once

// Where the front ends find the programs installed with them, by one rule, so that what a
// front end starts and what the login entry names are the same program.

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::app {

// The running program's file, as the system reports it; `argv0` made absolute when it reports
// none.
[[nodiscard]] std::filesystem::path ownProgram(const char* argv0);

// A program installed with this one: `name` beside it in `folder` (ownProgram's), else `built` (the
// build tree's own, for a program run from there) when that exists, else the bare `name`, which
// PATH finds when it is started.
[[nodiscard]] std::filesystem::path sibling(const std::filesystem::path& folder,
                                            std::string_view name, std::string_view built);

// The launcher vesk-listen: as `sibling` finds it, but in an application bundle `bundle`, whose
// Contents/Helpers holds it beside veskctl, before the build tree's.
[[nodiscard]] std::filesystem::path launcher(const std::filesystem::path& folder,
                                             const std::filesystem::path& bundle,
                                             std::string_view built);

// Why veskctl can't be run: where VeskCommand::locate looked for it, `bundle` first.
[[nodiscard]] std::string toolNotFound(const std::filesystem::path& bundle);

}  // namespace vesk::app
