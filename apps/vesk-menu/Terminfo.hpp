#pragma once

// What the terminal named by $TERM can do, as its terminfo entry says.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk::menu {

// The folders a terminfo entry is looked for in, in order, as the terminal libraries look:
// $TERMINFO alone when it is set; else ~/.terminfo, the folders of $TERMINFO_DIRS (an empty
// one stands for the system's), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo.
[[nodiscard]] std::vector<std::filesystem::path> terminfoFolders();

// Whether the terminal `term` can move its cursor to any place (terminfo's cup), which the
// full-screen menu needs. Not when `term` is missing, empty or "dumb", nor when its entry is
// found in `folders` without cup; yes otherwise, since an entry not installed here most likely
// belongs to one of the ANSI terminals nearly everyone uses. A name with a "/" finds no entry.
[[nodiscard]] bool addressesCursor(std::optional<std::string_view> term,
                                   const std::vector<std::filesystem::path>& folders);

}  // namespace vesk::menu
