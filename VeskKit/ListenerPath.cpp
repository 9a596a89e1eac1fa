/*
 * Builds the program search path by running a login shell and adding fixed tool directories.
 * value() starts the chain once and keeps its result for the process: fromShell() calls ask(),
 * which runs the shell and hands the decoded output to parse(), and merged() then joins the pieces
 * that were found with the defaults. A failure in the shell step becomes an answer without a path,
 * so merged() still produces the default directories.
 */
#include "VeskKit/ListenerPath.hpp"

#include <exception>
#include <set>
#include <string>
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
    // decodeNext moves offset past the character it reads, so the character's start has to be
    // saved first. For " a b " begin becomes 1 and end becomes 4, which keeps the inner space.
    std::size_t at = offset;
    if (text::isWhiteSpace(text::decodeNext(text, offset))) continue;
    if (!begin) begin = at;
    end = offset;
  }
  // The text was empty or all white space.
  if (!begin) return {};
  return text.substr(*begin, end - *begin);
}

}  // namespace

std::optional<std::string> fromShell() { return ask().path; }

std::optional<std::string> fromShell(const std::filesystem::path& shell) { return ask(shell).path; }

ShellAnswer ask() {
  // The overload called here builds its answer before its own try block, and the shell lookup can
  // fail too; this outer catch covers both.
  try {
    return ask(platform::loginShell().value_or(std::string(fallbackShell)));
  } catch (...) {
    return ShellAnswer{.shell = std::string(fallbackShell), .path = {}, .problem = "failed"};
  }
}

ShellAnswer ask(const std::filesystem::path& shell) {
  ShellAnswer answer{.shell = shell.string(), .path = {}, .problem = {}};
  // Whatever fails (a start, an allocation), the caller gets an answer: the defaults then.
  try {
    process::Request request{
        .executable = shell.string(),
        .arguments = {std::string(arguments[0]), std::string(arguments[1])},
        .environment = std::nullopt,
        .input = process::Input::null,
        .errors = process::Errors::null,
        .ownSession = true,
        .deadline = process::Deadline{.terminateAfter = timeout, .killAfter = killGrace},
        .keepAtMost = outputLimit,
    };
    process::Exit exit = process::run(request);
    // The output is parsed however the shell ended, so a PATH printed before a time-out or an
    // early end still counts. Only when there is none does the ending choose the problem text.
    answer.path = parse(utf8::decodeLossy(exit.output));
    if (answer.path) return answer;
    switch (exit.ending) {
      case process::Exit::Ending::deadline:
        // Rounds up to whole seconds: 10,000 ms gives "10 s", and 10,500 ms would give "11 s".
        answer.problem = "was still running after " +
                         std::to_string(std::chrono::ceil<std::chrono::seconds>(timeout).count()) +
                         " s";
        break;
      case process::Exit::Ending::outputLimit:
        // Shifting by 20 turns bytes into MiB, so 4 << 20 prints as 4.
        answer.problem = "printed more than " + std::to_string(outputLimit >> 20) + " MiB";
        break;
      case process::Exit::Ending::endAll:
        answer.problem = "was ended before it printed its PATH";
        break;
      case process::Exit::Ending::itself:
        answer.problem = "printed no marked PATH";
        break;
    }
  } catch (const std::system_error& error) {
    answer.path.reset();
    answer.problem = "couldn't be started: " + error.code().message();
  } catch (...) {
    answer.path.reset();
    answer.problem = "failed";
  }
  return answer;
}

std::optional<std::string> parse(std::string_view output) {
  std::size_t first = output.find(marker);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t begin = first + marker.size();
  // The search resumes behind the first marker, so that marker is not found again as the closing
  // one.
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
      // Without a further colon, substr takes the whole remainder and rest becomes empty, which
      // ends the loop. "/a::/b" gives "/a", "" and "/b"; the empty piece is dropped below.
      std::size_t colon = rest.find(':');
      candidates.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  for (const char* tail : {"/.bun/bin", "/.local/bin"}) {
    candidates.push_back(platform::joined(home, tail));
  }
  for (const char* fixed :
       {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    candidates.emplace_back(fixed);
  }

  // The set holds views into the strings of candidates, so candidates must not grow or change from
  // here on.
  std::set<std::string_view> kept;
  std::string result;
  for (const std::string& candidate : candidates) {
    // The shell's pieces come first in the list, so a default directory that the shell already
    // names keeps the shell's position.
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
