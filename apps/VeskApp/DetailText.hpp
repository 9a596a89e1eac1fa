#pragma once

// The texts of the smaller screens and of the notices.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "apps/VeskApp/Lines.hpp"

namespace vesk::app {

// What came of asking veskctl for its setup report.
struct SetupAnswer {
  std::optional<SetupInfo> info{};  // the report, when it came and read
  std::string problem{};            // otherwise what went wrong

  // The answer of one run of `veskctl setup`: its result, or why it could not be started.
  [[nodiscard]] static SetupAnswer of(const std::expected<VeskCommand::Result, std::string>& run);

  bool operator==(const SetupAnswer&) const = default;
};

// A run's progress lines, oldest first; `hasFile` is false for a run without a summons id,
// which has no progress file.
[[nodiscard]] std::vector<Line> stepsLines(const RunEntry& entry, bool hasFile,
                                           const std::vector<Step>& steps);

// The command that resumes a run's agent session, to paste into a terminal, and its link.
// Both wrap rather than being cut.
[[nodiscard]] std::vector<Line> resumeLines(const RunEntry& entry);

// The summary of each of the seven setup steps; "Asking veskctl…" while there is no answer.
// `home` is the home directory, from which chosen folders are written with "~".
[[nodiscard]] std::vector<Line> setupLines(const std::optional<SetupAnswer>& answer,
                                           const std::string& home);

// The notices on screen, newest first: the title, then each line of the body, indented.
[[nodiscard]] std::vector<Line> noticeLines(const std::vector<RunNotice>& notices);

// One notice on one line, for a log: "WAITING: <title> · <body lines joined by " · ">".
[[nodiscard]] std::string noticeLogLine(const RunNotice& notice);

}  // namespace vesk::app
