#pragma once

// Which run notices the person wants on the desktop, kept in $XDG_CONFIG_HOME/vesk/tray.conf.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/RunNotice.hpp"

namespace vesk::tray {

enum class NoticeChoice { all, waitingOnly, none };

// "all", "waiting", "none": the value in tray.conf.
[[nodiscard]] std::string_view rawValue(NoticeChoice choice);
// "All", "Only when a run waits on me", "None": the menu's words.
[[nodiscard]] std::string_view displayName(NoticeChoice choice);

// Whether `choice` lets a notice of `kind` show.
[[nodiscard]] bool allows(NoticeChoice choice, RunNotice::Kind kind);

namespace TraySettings {

// $XDG_CONFIG_HOME/vesk/tray.conf (else ~/.config/vesk/tray.conf).
[[nodiscard]] std::filesystem::path file();

// The choice kept in `file`; all when it is missing, unreadable or says nothing we know.
[[nodiscard]] NoticeChoice notices(const std::filesystem::path& file);

// Keeps `choice` in `file`, written whole by a rename. On failure, what went wrong.
[[nodiscard]] std::expected<void, std::string> keepNotices(const std::filesystem::path& file,
                                                           NoticeChoice choice);

}  // namespace TraySettings
}  // namespace vesk::tray

namespace vesk {
template <>
std::span<const tray::NoticeChoice> allCases<tray::NoticeChoice>();
}  // namespace vesk
