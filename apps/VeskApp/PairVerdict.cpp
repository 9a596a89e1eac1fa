/*
 * Judges a pairing text in two steps: PairLine::parse decides whether it is a pairing line, and
 * when it refuses, whyNot goes through the text again to find a reason to show. That search goes
 * from the whole text to its words, left to right, and stops at the first fault. What is quoted
 * from the input passes through visible, for faults by way of excerpt, which also keeps the
 * message short.
 */
#include "apps/VeskApp/PairVerdict.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/Utf8.hpp"
#include "apps/VeskApp/Visible.hpp"

namespace vesk::app {
namespace {

constexpr std::size_t kLongest = 1000;  // bytes; a pairing line has well under 100
constexpr std::size_t kShownPart = 60;  // bytes of a bad text quoted back

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The beginning of `text` made visible, cut at a character, with "…" when cut.
std::string excerpt(std::string_view text) {
  if (text.size() <= kShownPart) return visible(text);
  // text[cut] is the first byte left out; while it continues a character, the cut moves back
  // towards that character's start. A three-byte character at bytes 59 to 61 gives a cut of 59.
  std::size_t cut = kShownPart;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return visible(text.substr(0, cut)) + "…";
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> list;
  std::size_t start = std::string_view::npos;
  for (auto it = text::CodePoints(text).begin(); it != std::default_sentinel; ++it) {
    if (text::isWhiteSpace(*it)) {
      if (start != std::string_view::npos) list.push_back(text.substr(start, it.offset() - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = it.offset();
    }
  }
  // The last word may have no white space after it to close it.
  if (start != std::string_view::npos) list.push_back(text.substr(start));
  return list;
}

// Why `text`, which PairLine::parse does not read, is no pairing line.
std::string whyNot(std::string_view text) {
  if (text.size() > kLongest) {
    return "That's " + std::to_string(text.size()) +
           " bytes, far too long for a pairing line: paste just the line the app shows";
  }
  // Checked before the steps below, which decode the text into code points.
  if (!utf8::isValid(text)) return "The text isn't valid UTF-8: " + excerpt(text);
  for (char32_t c : text::CodePoints(text)) {
    if (isControl(c) && !text::isWhiteSpace(c)) {
      return "The text holds control characters: " + excerpt(text);
    }
  }
  std::vector<std::string_view> list = words(text);
  if (list.empty()) return "Paste the line the app shows: veskctl pair <domain> <code>";
  std::span<const std::string_view> rest(list);
  if (rest[0] == "veskctl") {
    if (rest.size() < 2 || rest[1] != "pair") return "After veskctl comes pair";
    rest = rest.subspan(2);
  }
  if (rest.empty()) return "The domain is missing";
  if (rest[0].starts_with('-')) return "A domain can't begin with \"-\": " + excerpt(rest[0]);
  if (rest.size() < 2) return "The code is missing";
  // Parsing just the domain and code tells a fault there from one in what follows them.
  if (!PairLine::parse(std::string(rest[0]) + " " + std::string(rest[1]))) {
    return "The code is 8 letters or digits, maybe with a hyphen after the fourth: " +
           excerpt(rest[1]);
  }
  rest = rest.subspan(2);
  if (rest.size() == 1 && rest[0] == "--tool") return "--tool needs the tool's name";
  if (!rest.empty() && (rest[0] == "--tool" || rest[0].starts_with("--tool="))) {
    // "--tool x" is two words and "--tool=x" one, so a second word is already too many for the
    // latter.
    if (rest.size() > 2 || (rest.size() == 2 && rest[0].starts_with("--tool="))) {
      return "Unexpected after the tool: " + excerpt(rest.back());
    }
    // A single word here begins with "--tool=", whose 7 characters are skipped; a bare "--tool"
    // has returned above.
    return "A tool's name is letters, digits and _: " +
           excerpt(rest.size() == 2 ? rest[1] : rest[0].substr(7));
  }
  if (!rest.empty()) return "Unexpected after the code: " + excerpt(rest[0]);
  return "This isn't a pairing line";
}

}  // namespace

PairVerdict PairVerdict::of(std::string_view text) {
  // A longer text goes straight to whyNot, whose first test is the same limit.
  if (text.size() <= kLongest) {
    if (std::optional<PairLine> line = PairLine::parse(text)) {
      std::string says = "Pairs " + visible(line->domain) + " with code " + visible(line->code);
      if (line->tool) says += ", for " + visible(*line->tool);
      return {.line = std::move(line), .says = std::move(says)};
    }
  }
  return {.line = std::nullopt, .says = whyNot(text)};
}

std::optional<ToolCommand> PairVerdict::command() const {
  if (!line) return std::nullopt;
  return ToolCommand{.arguments = line->arguments()};
}

}  // namespace vesk::app
