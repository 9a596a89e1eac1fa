/*
 * Builds the line that shows a command to a person: each argument is quoted if need be, then the
 * whole line goes through visible().
 */
#include "apps/VeskApp/ToolCommand.hpp"

#include <algorithm>
#include <string_view>

#include "VeskKit/internal/ShellQuote.hpp"
#include "apps/VeskApp/Visible.hpp"

namespace vesk::app {
namespace {

// A word a POSIX shell reads as itself, without quotes.
bool plainWord(std::string_view word) {
  constexpr std::string_view kSafe = "@%+=:,./_-";
  // all_of holds for an empty word, which would vanish from the line unquoted, hence the first
  // test.
  return !word.empty() && std::ranges::all_of(word, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSafe.find(c) != std::string_view::npos;
  });
}

}  // namespace

std::string ToolCommand::typed() const {
  std::string line = "veskctl";
  for (const std::string& word : arguments) {
    line += ' ';
    line += plainWord(word) ? word : shellQuote(word);
  }
  return visible(line);
}

}  // namespace vesk::app
