#include "apps/VeskApp/DetailText.hpp"

#include "VeskKit/Format.hpp"
#include "VeskKit/SetupStep.hpp"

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
  return Tone::plain;
}

std::vector<std::string> bodyLines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = body.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(body.substr(begin, end - begin));
  }
  lines.push_back(body.substr(begin));
  return lines;
}

Line wrapping(std::string text, Tone tone = Tone::plain) {
  Line l = line(std::move(text), tone);
  l.wraps = true;
  return l;
}

}  // namespace

SetupAnswer SetupAnswer::of(const std::expected<VeskCommand::Result, std::string>& run) {
  if (!run) return {.info = std::nullopt, .problem = "Couldn't start veskctl: " + run.error()};
  if (run->status != 0) {
    std::string said = run->output.substr(0, run->output.find('\n'));
    return {.info = std::nullopt,
            .problem = "veskctl setup ended with status " + std::to_string(run->status) +
                       (said.empty() ? "" : ": " + said)};
  }
  std::expected<SetupInfo, DecodeError> info = SetupInfo::decode(run->output);
  if (!info) {
    return {.info = std::nullopt,
            .problem = "veskctl's setup report didn't read: " + info.error().describe()};
  }
  return {.info = std::move(*info), .problem = {}};
}

std::vector<Line> stepsLines(const RunEntry& entry, bool hasFile, const std::vector<Step>& steps) {
  std::vector<Line> lines{line("Progress of " + entry.name, Tone::strong),
                          line(entry.ref + ", in " + Format::appName(entry.app), Tone::dim)};
  if (!hasFile) {
    lines.push_back(line("This run has no progress lines", Tone::dim));
  } else if (steps.empty()) {
    lines.push_back(line("No progress yet", Tone::dim));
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

std::vector<Line> setupLines(const std::optional<SetupAnswer>& answer, const std::string& home) {
  std::vector<Line> lines{line("Setup", Tone::strong)};
  if (!answer) {
    lines.push_back(line("Asking veskctl for its setup report…", Tone::dim));
  } else if (!answer->info) {
    lines.push_back(wrapping(answer->problem, Tone::bad));
  } else {
    for (SetupStep step : allCases<SetupStep>()) {
      lines.push_back(
          Line{.spans = {{.text = std::to_string(number(step)) + " " + std::string(title(step)),
                          .tone = Tone::plain},
                         {.text = " · " + summary(step, *answer->info, home), .tone = Tone::dim}},
               .row = {},
               .wraps = false});
    }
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
  std::string text = std::string(rawValue(notice.kind)) + ": " + notice.title;
  for (const std::string& body : bodyLines(notice.body)) text += " · " + body;
  return text;
}

}  // namespace vesk::app
