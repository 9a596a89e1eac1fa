#include "VeskKit/PairLine.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/Utf8.hpp"

namespace vesk {
namespace {

// The most words a good line has: "veskctl" "pair" domain code "--tool" tool.
constexpr std::size_t kMostWords = 6;

// A C0 or C1 control character or DEL. Those that are white space (tab, line breaks) only
// separate words; any other one makes the line unusable as an argument.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Up to kMostWords + 1 words of a line, enough to tell a line with too many.
struct Words {
  std::array<std::string_view, kMostWords + 1> list{};
  std::size_t count = 0;
};

// Nothing when the line holds a control character that is not white space.
std::optional<Words> splitWords(std::string_view text) {
  constexpr std::size_t kNoWord = std::string_view::npos;
  Words words;
  std::size_t wordStart = kNoWord;
  auto endWord = [&](std::size_t end) {
    if (wordStart == kNoWord) return;
    if (words.count < words.list.size()) {
      words.list[words.count] = text.substr(wordStart, end - wordStart);
    }
    ++words.count;
    wordStart = kNoWord;
  };
  for (auto it = text::CodePoints(text).begin(); it != std::default_sentinel; ++it) {
    if (text::isWhiteSpace(*it)) {
      endWord(it.offset());
      if (words.count > kMostWords) return words;
    } else if (isControl(*it)) {
      return std::nullopt;
    } else if (wordStart == kNoWord) {
      wordStart = it.offset();
    }
  }
  endWord(text.size());
  return words;
}

bool isAsciiAlphanumeric(std::string_view part) {
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// [A-Za-z0-9]{4}-?[A-Za-z0-9]{4}, the whole word.
bool isCode(std::string_view word) {
  if (word.size() == 9 && word[4] == '-') {
    return isAsciiAlphanumeric(word.substr(0, 4)) && isAsciiAlphanumeric(word.substr(5));
  }
  return word.size() == 8 && isAsciiAlphanumeric(word);
}

// \w+, the whole word.
bool isWord(std::string_view word) {
  if (word.empty()) return false;
  for (char32_t c : text::CodePoints(word)) {
    if (!text::isWordCharacter(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<PairLine> PairLine::parse(std::string_view text) {
  if (!utf8::isValid(text)) return std::nullopt;
  std::optional<Words> split = splitWords(text);
  if (!split || split->count > kMostWords) return std::nullopt;
  std::span<const std::string_view> words(split->list.data(), split->count);
  if (words.size() >= 2 && words[0] == "veskctl" && words[1] == "pair") words = words.subspan(2);
  if (words.size() < 2) return std::nullopt;
  std::string_view domain = words[0];
  std::string_view code = words[1];
  if (domain.starts_with('-') || !isCode(code)) return std::nullopt;
  std::span<const std::string_view> option = words.subspan(2);
  std::optional<std::string> tool;
  if (option.size() == 1) {
    constexpr std::string_view kJoined = "--tool=";
    if (!option[0].starts_with(kJoined) || !isWord(option[0].substr(kJoined.size()))) {
      return std::nullopt;
    }
    tool = std::string(option[0].substr(kJoined.size()));
  } else if (option.size() == 2) {
    if (option[0] != "--tool" || !isWord(option[1])) return std::nullopt;
    tool = std::string(option[1]);
  } else if (option.size() > 2) {
    return std::nullopt;
  }
  return PairLine{.domain = std::string(domain), .code = std::string(code), .tool = tool};
}

std::vector<std::string> PairLine::arguments() const {
  std::vector<std::string> words{"pair", domain, code};
  if (tool) {
    words.emplace_back("--tool");
    words.push_back(*tool);
  }
  return words;
}

}  // namespace vesk
