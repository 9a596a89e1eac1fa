/*
 * Builds history entries from runs in progress and from finished records, and derives what is
 * displayed about them. fromRun and fromRecord reduce both sources to one shape whose status
 * variant then drives the live flags, the headline and the detail text. The character and address
 * checks in front serve link(), which offers a URL only when the whole text parses as an absolute
 * URI with an accepted scheme. They work on views of the caller's text and copy nothing.
 */
#include "VeskKit/RunEntry.hpp"

#include <algorithm>
#include <string_view>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/Format.hpp"

namespace vesk {
namespace {

// RFC 3986 character classes. The grammar's literal strings ("v" of IPvFuture) and
// hexadecimal digits are case-insensitive.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character of `part` is unreserved, a sub-delimiter, one of `extra`, or part
// of a %-escape with two hexadecimal digits.
bool isMadeOf(std::string_view part, std::string_view extra) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      // An escape needs three characters from here on: "%4" at the end leaves two and fails.
      if (part.size() - i < 3) return false;
      if (!isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2])) return false;
      // Skips the two digits; the loop's own increment then steps past the last of them.
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

// dec-octet "." dec-octet "." dec-octet "." dec-octet, each 0-255 without leading zeros.
bool isIpv4(std::string_view text) {
  for (int octet = 0; octet < 4; ++octet) {
    std::size_t dot = text.find('.');
    // The first three octets must have a dot after them and the last must not, so "1.2.3" and
    // "1.2.3.4.5" both fail.
    if ((octet < 3) != (dot != std::string_view::npos)) return false;
    std::string_view digits = text.substr(0, dot);
    if (digits.empty() || digits.size() > 3 || !isDigits(digits)) return false;
    if (digits.size() > 1 && digits.front() == '0') return false;
    // Comparing as text is correct here because both sides have three digits: "256" sorts after
    // "255".
    if (digits.size() == 3 && digits > "255") return false;
    text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
  }
  return true;
}

bool isH16(std::string_view group) {
  return !group.empty() && group.size() <= 4 && std::all_of(group.begin(), group.end(), isHexDigit);
}

// The number of 16-bit groups in a run of h16 joined by ":" (an IPv4 address at the end of
// the address counts two), or -1 when the run is malformed.
int groupCount(std::string_view run, bool endsAddress) {
  // An empty run is valid and counts zero, which lets "::" stand at either end of an address:
  // "::1" has 0 groups before and 1 after.
  if (run.empty()) return 0;
  int count = 0;
  while (true) {
    std::size_t colon = run.find(':');
    std::string_view group = run.substr(0, colon);
    if (colon == std::string_view::npos) {
      if (endsAddress && group.find('.') != std::string_view::npos) {
        return isIpv4(group) ? count + 2 : -1;
      }
      return isH16(group) ? count + 1 : -1;
    }
    if (!isH16(group)) return -1;
    ++count;
    run.remove_prefix(colon + 1);
    // A colon was just removed, so nothing left means the run ended in one, as in "1:2:".
    if (run.empty()) return -1;
  }
}

// Eight groups, or fewer around one "::" that stands for at least one zero group.
bool isIpv6(std::string_view text) {
  std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return groupCount(text, true) == 8;
  // Searching from one character further on also catches the overlapping pair in ":::".
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  int before = groupCount(text.substr(0, gap), false);
  int after = groupCount(text.substr(gap + 2), true);
  // At most 7, since the gap itself stands for at least one of the eight groups. A malformed side
  // is -1 and has to be ruled out before adding.
  return before >= 0 && after >= 0 && before + after <= 7;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIpvFuture(std::string_view text) {
  // The shortest valid form has four characters, such as "v1.a".
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  std::size_t dot = text.find('.');
  // A dot at index 1 would leave no version digits, and a dot at the end nothing after it.
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) return false;
  std::string_view version = text.substr(1, dot - 1);
  std::string_view rest = text.substr(dot + 1);
  return std::all_of(version.begin(), version.end(), isHexDigit) &&
         std::all_of(rest.begin(), rest.end(),
                     [](char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; });
}

// [ userinfo "@" ] host [ ":" port ], host being an IP literal in brackets or a registered
// name (which covers IPv4 addresses).
bool isAuthority(std::string_view authority) {
  // Splits at the first "@". A second one ends up in the host or port, where it is not an allowed
  // character.
  if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
    if (!isMadeOf(authority.substr(0, at), ":")) return false;
    authority.remove_prefix(at + 1);
  }
  // Stays empty when there is no port. Empty text passes isDigits, so both "host" and "host:" are
  // accepted, as the grammar has it.
  std::string_view port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = authority.substr(1, close - 1);
    // The brackets are already stripped: "[::1]:80" is checked as "::1", and ":80" remains for the
    // port.
    if (!isIpv6(literal) && !isIpvFuture(literal)) return false;
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':') return false;
      port = authority.substr(1);
    }
  } else {
    std::size_t colon = authority.find(':');
    if (!isMadeOf(authority.substr(0, colon), "")) return false;
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  return isDigits(port);
}

// The scheme of `text` when the whole text is an absolute URI:
//   scheme ":" hier-part [ "?" query ] [ "#" fragment ]
// nothing for a relative reference or any text outside the grammar.
std::optional<std::string_view> schemeOfUri(std::string_view text) {
  std::size_t colon = text.find(':');
  // Takes the first colon. In a relative reference such as "a/b:c" the text before it contains
  // "/", which the scheme check below refuses.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 1);
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!isMadeOf(rest.substr(hash + 1), ":@/?")) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
    if (!isMadeOf(rest.substr(question + 1), ":@/?")) return std::nullopt;
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (!isAuthority(rest.substr(0, slash))) return std::nullopt;
    // Keeps the slash as the start of the path: "h:80/p" leaves "/p", and a bare "h:80" leaves an
    // empty path, which is valid.
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  // What is left is a path; a "//" at its start would have been an authority.
  if (!isMadeOf(rest, ":@/")) return std::nullopt;
  return scheme;
}

}  // namespace

// A run in progress has no finish time, and one without a name is listed under its ref. A present
// waiting value decides between the waiting and running statuses and is carried inside the status,
// where detail() reads its start time.
RunEntry RunEntry::fromRun(const RunState& run) {
  return RunEntry{
      .id = run.id(),
      .name = run.name.value_or(run.ref),
      .summons = run.summons,
      .app = run.app,
      .ref = run.ref,
      .tool = run.agentTool(),
      .sessionId = run.sessionId,
      .cwd = run.cwd,
      .startedAt = Format::date(run.startedAt),
      .finishedAt = std::nullopt,
      .status = run.waiting ? Status::waiting(*run.waiting) : Status::running(),
      .url = run.url,
      .herdr = run.herdr,
  };
}

RunEntry RunEntry::fromRecord(const RunRecord& record) {
  // This status stays when the record carries no outcome; a recorded outcome replaces it.
  Status status = Status::unfinished();
  if (record.outcome) {
    switch (*record.outcome) {
      case Outcome::done:
        status = Status::done();
        break;
      case Outcome::failed:
        status = Status::failed();
        break;
    }
  }
  return RunEntry{
      .id = record.id(),
      .name = record.name,
      .summons = record.summons,
      .app = record.app,
      .ref = record.ref,
      .tool = record.agentTool(),
      .sessionId = record.sessionId,
      .cwd = record.cwd,
      .startedAt = Format::date(record.startedAt),
      .finishedAt =
          record.finishedAt ? std::optional(Format::date(*record.finishedAt)) : std::nullopt,
      .status = std::move(status),
      .url = record.url,
      .herdr = record.herdr,
  };
}

bool RunEntry::isLive() const {
  return std::holds_alternative<Status::Waiting>(status.kind) ||
         std::holds_alternative<Status::Running>(status.kind);
}

// Waiting entries give true whatever herdr holds, running ones pass herdr on, and the ended
// statuses give false.
std::optional<bool> RunEntry::liveFlag() const {
  if (std::holds_alternative<Status::Waiting>(status.kind)) return true;
  if (std::holds_alternative<Status::Running>(status.kind)) return herdr;
  return false;
}

std::optional<std::string> RunEntry::link() const {
  if (!url) return std::nullopt;
  std::optional<std::string_view> scheme = schemeOfUri(*url);
  // An empty optional differs from both strings, so text that is not an absolute URI is turned
  // away here together with other schemes such as "file".
  if (scheme != "https" && scheme != "http") return std::nullopt;
  return url;
}

std::optional<std::filesystem::path> RunEntry::stepsFile(const VeskPaths& paths) const {
  // The steps file is located by app and summons, so an entry without a summons has none.
  if (!summons) return std::nullopt;
  return paths.steps(app, *summons);
}

std::string RunEntry::headline() const {
  // The visitor has one handler per status, so a new status does not compile until it gets a
  // prefix here. The handlers return string literals, which keeps the view valid after the visit.
  std::string_view prefix =
      std::visit(Overloaded{[](const Status::Waiting&) { return "Waiting on you: "; },
                            [](const Status::Running&) { return "On it: "; },
                            [](const Status::Done&) { return "Done: "; },
                            [](const Status::Failed&) { return "Couldn't finish "; },
                            [](const Status::Unfinished&) { return "Unfinished: "; }},
                 status.kind);
  return std::string(prefix) + ref;
}

std::string RunEntry::detail(Instant now) const {
  // Locale and calendar are looked up on each call, so a changed setting shows in the next text.
  return detail(now, Locale::current(), Calendar::current());
}

std::string RunEntry::detail(Instant now, const Locale& locale, const Calendar& calendar) const {
  // The two helpers fall back differently without a finish time: the duration runs up to now,
  // which is what a running entry needs, while the clock time uses the start.
  auto lasted = [&] { return Format::duration(startedAt, finishedAt.value_or(now)); };
  auto endedAt = [&] { return Format::clock(finishedAt.value_or(startedAt), locale, calendar); };
  return std::visit(
      Overloaded{
          [&](const Status::Waiting& waiting) {
            // Uses the time the waiting began, taken from the status, not the start of the run.
            return "Waiting on you since " +
                   Format::clock(Format::date(waiting.waiting.since), locale, calendar);
          },
          [&](const Status::Running&) { return "On it for " + lasted(); },
          [&](const Status::Done&) { return "Done at " + endedAt() + ", after " + lasted(); },
          [&](const Status::Failed&) {
            return "Couldn't finish, at " + endedAt() + ", after " + lasted();
          },
          [](const Status::Unfinished&) {
            return std::string("Vesk stopped listening before it finished");
          }},
      status.kind);
}

}  // namespace vesk
