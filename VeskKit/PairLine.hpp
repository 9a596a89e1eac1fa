#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// A pasted pairing line, "veskctl pair <domain> <code> [--tool <tool>]", parsed.
struct PairLine {
  std::string domain{};               // the app to pair with, as typed
  std::string code{};                 // as typed: 8 ASCII letters or digits, maybe a hyphen after 4
  std::optional<std::string> tool{};  // the agent tool the app asked for, as typed

  // The line's words, split at any Unicode white space: an optional leading "veskctl" "pair"
  // (both, exactly), the domain, the code, then nothing, "--tool=<word>" or "--tool" "<word>",
  // a word being letters, marks, decimal digits and connector punctuation. Anything else
  // gives nothing, as do ill-formed UTF-8, a control character that is not white space, and
  // a domain that begins with "-" (a pasted line never becomes an option of veskctl).
  [[nodiscard]] static std::optional<PairLine> parse(std::string_view text);

  // "pair", domain, code, then "--tool" and the tool when there is one (even when empty).
  [[nodiscard]] std::vector<std::string> arguments() const;

  bool operator==(const PairLine&) const = default;
};

}  // namespace vesk
