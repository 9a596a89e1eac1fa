#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vesk::app {

// The folder a person typed or pasted, as the path to hand to veskctl: "~" and a leading "~/"
// stand for `home`; one line break at the end (as a paste often carries) is dropped. Refused,
// with the reason for the person: an empty text, a path that is not absolute, and one holding
// a line break or another control character (shown made visible), which a folder typed on
// one line never has.
[[nodiscard]] std::expected<std::string, std::string> folderPath(std::string_view typed,
                                                                 std::string_view home);

}  // namespace vesk::app
