/*
 * Turns runs, their progress steps and their notices into toned lines for display, and a notice
 * into one line of text for a log. For display, a notice's body is split at its line feeds into a
 * Line each, whereas the log text puts dots in place of line breaks so that it stays on a single
 * line. The functions keep no state between calls.
 */
#include "apps/VeskApp/DetailText.hpp"

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk::app {
namespace {

Tone noticeTone(RunNotice::Kind kind) {
  switch (kind) {
    case RunNotice::Kind::waiting:
      return Tone::attention;
    case RunNotice::Kind::failed:
      return Tone::bad;
    case RunNotice::Kind::done:
      return Tone::good;
  }
  // Reached only by a value outside the kinds listed above.
  return Tone::plain;
}

std::vector<std::string> bodyLines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = body.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(body.substr(begin, end - begin));
  }
  // What follows the last line feed is a line too, even when empty: an empty body gives one empty
  // line, and a body ending in a line feed gives an empty last one.
  lines.push_back(body.substr(begin));
  return lines;
}

// `text` with " · " for each of its line breaks (CR LF counts as one), wherever it came from:
// the notice's own, or one in a run's name, ref or wait.
std::string brokenAtDots(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at;
    char32_t c = text::decodeNext(text, next);
    if (!text::isLineBreak(c)) {
      out += text.substr(at, next - at);
    } else {
      // Steps over the line feed as well, so that CR LF gives one dot, while two line feeds in a
      // row give two.
      if (c == '\r' && text.substr(next).starts_with('\n')) ++next;
      out += " · ";
    }
    at = next;
  }
  return out;
}

Line wrapping(std::string text, Tone tone = Tone::plain) {
  Line l = line(std::move(text), tone);
  l.wraps = true;
  return l;
}

}  // namespace

std::vector<Line> stepsHeading(const RunEntry& entry) {
  return {line("Progress of " + entry.name, Tone::strong),
          line(entry.ref + ", in " + Format::appName(entry.app), Tone::dim)};
}

std::vector<Line> stepsLines(const RunEntry& entry, bool hasFile, const std::vector<Step>& steps) {
  std::vector<Line> lines;
  // Asked before the steps are looked at, so a run without a file is reported as such even while
  // it is live.
  if (!hasFile) {
    lines.push_back(line("This run has no progress lines", Tone::dim));
  } else if (steps.empty()) {
    lines.push_back(
        line(entry.isLive() ? "No progress yet" : "No progress was recorded", Tone::dim));
  }
  for (const Step& step : steps) lines.push_back(line("  " + step.line));
  return lines;
}

std::vector<Line> resumeLines(const RunEntry& entry) {
  std::vector<Line> lines{line("Resume " + entry.name, Tone::strong),
                          line("Paste this into a terminal:", Tone::dim),
                          wrapping(Format::resumeCommand(entry.tool, entry.sessionId, entry.cwd))};
  if (std::optional<std::string> link = entry.link()) {
    lines.push_back(line("Link:", Tone::dim));
    lines.push_back(wrapping(*link));
  }
  return lines;
}

std::vector<Line> noticeLines(const std::vector<RunNotice>& notices) {
  std::vector<Line> lines;
  for (const RunNotice& notice : notices) {
    lines.push_back(line("▸ " + notice.title, noticeTone(notice.kind)));
    for (const std::string& body : bodyLines(notice.body)) lines.push_back(line("  " + body));
  }
  return lines;
}

std::string noticeLogLine(const RunNotice& notice) {
  std::string text = std::string(rawValue(notice.kind)) + ": " + brokenAtDots(notice.title);
  // Without a body its dot is left out too. A title Build with a body of a, a line break and b
  // gives Build · a · b after the kind.
  if (!notice.body.empty()) text += " · " + brokenAtDots(notice.body);
  return text;
}

}  // namespace vesk::app
