#pragma once

// UTF-8 checks and lossy decoding of bytes that come from outside (child output, files).

#include <string>
#include <string_view>

namespace vesk::utf8 {

// Whether `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool isValid(std::string_view bytes);

// `bytes` as well-formed UTF-8: each maximal ill-formed subpart (the longest prefix of a
// valid sequence that does not complete, or else one stray byte) becomes one U+FFFD.
// Valid input comes back unchanged.
[[nodiscard]] std::string decodeLossy(std::string_view bytes);

}  // namespace vesk::utf8
