#pragma once

#include <string>
#include <string_view>

namespace vesk {

// `text` as one word for a POSIX shell: wrapped in single quotes, each ' inside written as
// '\'' (quote, backslash, quote, quote). Any bytes are kept as they are; "" gives ''.
[[nodiscard]] std::string shellQuote(std::string_view text);

}  // namespace vesk
