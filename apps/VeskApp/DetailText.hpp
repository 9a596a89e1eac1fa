#pragma once

// The texts of the smaller screens and of the notices.

#include <string>
#include <vector>

#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/Step.hpp"
#include "apps/VeskApp/Lines.hpp"

namespace vesk::app {

// The two lines above a run's progress, which stay in place while the progress scrolls: its
// name, then its ref and app.
[[nodiscard]] std::vector<Line> stepsHeading(const RunEntry& entry);

// A run's progress lines, oldest first; `hasFile` is false for a run without a summons id,
// which has no progress file. Without lines, says whether progress may still come.
[[nodiscard]] std::vector<Line> stepsLines(const RunEntry& entry, bool hasFile,
                                           const std::vector<Step>& steps);

// The command that resumes a run's agent session, to paste into a terminal, and its link.
// Both wrap rather than being cut.
[[nodiscard]] std::vector<Line> resumeLines(const RunEntry& entry);

// The notices on screen, newest first: the title, then each line of the body, indented.
[[nodiscard]] std::vector<Line> noticeLines(const std::vector<RunNotice>& notices);

// One notice on one line, for a log: "WAITING: <title> · <body>", each line break of the title
// or the body written " · ".
[[nodiscard]] std::string noticeLogLine(const RunNotice& notice);

}  // namespace vesk::app
