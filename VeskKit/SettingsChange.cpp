/*
 * Turns one settings edit into the words of a veskctl command line. The edit is a variant, and
 * std::visit runs the one lambda that fits the alternative it holds; that lambda builds a fresh
 * list of words, or gives nothing when the edit is refused. Counts, minutes, days and the allowed
 * tool's text are checked here, while folder paths, domains, repositories and modes pass through
 * unread.
 */
#include "VeskKit/SettingsChange.hpp"

#include <string_view>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk {
namespace {

using Arguments = std::optional<std::vector<std::string>>;

// Spaces, tabs and the other horizontal white space: White_Space without the line breaks.
bool isHorizontalSpace(char32_t c) { return text::isWhiteSpace(c) && !text::isLineBreak(c); }

// Returns a view into `text`, so the caller's string must outlive it. Inner spaces stay: for " a b
// " (5 bytes) `begin` ends at 1 and `end` at 4, which gives "a b".
std::string_view trimmedOfHorizontalSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (auto it = text::CodePoints(text).begin(); it != std::default_sentinel; ++it) {
    if (isHorizontalSpace(*it)) continue;
    // `begin` still at text.size() means that nothing but space was seen so far, since no code
    // point starts there.
    if (begin == text.size()) begin = it.offset();
    end = it.nextOffset();
  }
  // For empty or all-space text `end` stays 0, so the subtraction below never runs with `begin`
  // past `end`.
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

bool holdsLineBreak(std::string_view text) {
  for (char32_t c : text::CodePoints(text)) {
    if (text::isLineBreak(c)) return true;
  }
  return false;
}

std::string orDefault(const std::optional<std::string>& value) {
  return value && !value->empty() ? *value : "default";
}

std::string onOff(bool on, std::string_view yes, std::string_view no) {
  return std::string(on ? yes : no);
}

}  // namespace

Arguments SettingsChange::arguments() const {
  return std::visit(
      Overloaded{
          [](const Folder& c) -> Arguments {
            return std::vector<std::string>{"roots", onOff(c.on, "add", "remove"), c.path};
          },
          [](const RunsAtOnce& c) -> Arguments {
            if (c.count < 1 || c.count > 2) return std::nullopt;
            return std::vector<std::string>{"limits", "runs", std::to_string(c.count)};
          },
          [](const StopAfter& c) -> Arguments {
            if (c.minutes < 1 || c.minutes > 1440) return std::nullopt;
            return std::vector<std::string>{"limits", "stop-after", std::to_string(c.minutes)};
          },
          [](const Prune& c) -> Arguments {
            if (c.days < 0) return std::nullopt;
            return std::vector<std::string>{"prune", "--days", std::to_string(c.days)};
          },
          [](const Forget& c) -> Arguments {
            return std::vector<std::string>{"forget", c.domain};
          },
          [](const Repo& c) -> Arguments {
            return std::vector<std::string>{"repos", onOff(c.on, "allow", "remove"), c.repository,
                                            "--app", c.app};
          },
          [](const Mode& c) -> Arguments {
            return std::vector<std::string>{"mode", c.mode};
          },
          [](const Permissions& c) -> Arguments {
            return std::vector<std::string>{"permissions", c.mode};
          },
          [](const Allow& c) -> Arguments {
            std::string_view tool = trimmedOfHorizontalSpace(c.tool);
            // Trimming leaves line breaks in place, so a tool of a single newline is not empty
            // here and is refused by the second test.
            if (tool.empty() || holdsLineBreak(tool)) return std::nullopt;
            std::vector<std::string> words{"allow", std::string(tool)};
            if (!c.on) words.emplace_back("--remove");
            return words;
          },
          [](const TrustCodex& c) -> Arguments {
            return std::vector<std::string>{"trust", "codex", onOff(c.on, "on", "off")};
          },
          [](const Model& c) -> Arguments {
            // The model word is sent even when just the effort is new, for the edit does not say
            // which of the two differs.
            std::vector<std::string> words{"model", std::string(rawValue(c.tool)),
                                           orDefault(c.choice.model)};
            if (c.takesEffort) {
              words.emplace_back("--effort");
              words.push_back(orDefault(c.choice.effort));
            }
            return words;
          },
      },
      kind);
}

}  // namespace vesk
