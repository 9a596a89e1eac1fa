#include "VeskKit/ListenerPath.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "VeskKit/internal/ChildProcess.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/Utf8.hpp"

namespace vesk::ListenerPath {
namespace {

// `text` without Unicode white space (line breaks included) at either end. A byte that does
// not decode counts as not white space.
std::string_view trimmed(std::string_view text) {
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    std::size_t at = offset;
    if (text::isWhiteSpace(text::decodeNext(text, offset))) continue;
    if (!begin) begin = at;
    end = offset;
  }
  if (!begin) return {};
  return text.substr(*begin, end - *begin);
}

}  // namespace

std::optional<std::string> fromShell() {
  return fromShell(platform::loginShell().value_or(std::string(fallbackShell)));
}

std::optional<std::string> fromShell(const std::filesystem::path& shell) {
  process::Request request{
      .executable = shell.string(),
      .arguments = {std::string(arguments[0]), std::string(arguments[1])},
      .environment = std::nullopt,
      .input = process::Input::null,
      .errors = process::Errors::null,
      .ownSession = true,
      .deadline = process::Deadline{.terminateAfter = timeout, .killAfter = killGrace},
  };
  try {
    return parse(utf8::decodeLossy(process::run(request).output));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> parse(std::string_view output) {
  std::size_t first = output.find(marker);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t begin = first + marker.size();
  std::size_t second = output.find(marker, begin);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view path = trimmed(output.substr(begin, second - begin));
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

std::string merged(const std::optional<std::string>& shellPath, std::string_view home) {
  std::vector<std::string> candidates;
  if (shellPath) {
    std::string_view rest = *shellPath;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      candidates.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  std::string homeText(home);
  for (const char* tail : {"/.bun/bin", "/.local/bin"}) candidates.push_back(homeText + tail);
  for (const char* fixed :
       {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    candidates.emplace_back(fixed);
  }

  std::set<std::string_view> kept;
  std::string result;
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || !kept.insert(candidate).second) continue;
    if (!result.empty()) result += ':';
    result += candidate;
  }
  return result;
}

const std::string& value() {
  // Never destroyed: background runs may still read it while the process exits.
  static const std::string* const computed =
      new std::string(merged(fromShell(), platform::homeDirectory()));
  return *computed;
}

}  // namespace vesk::ListenerPath
