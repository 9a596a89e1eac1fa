#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "VeskKit/Instant.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunPlace.hpp"
#include "apps/VeskApp/Lines.hpp"

namespace vesk::app {

// Where a run worked, as the history shows it: "web on fix-login", "api", "web (gone)".
[[nodiscard]] std::string placeText(const RunPlace& place);

// The history: a title per day, and per run one selectable row of two lines, the headline with
// the run's name, then the detail with its repository and branch. Rows are numbered across the
// days in order, as historyRows. `placeOf` gives the place of a run's folder.
[[nodiscard]] std::vector<Line> historyLines(
    const std::vector<RunDay>& days, Instant now,
    const std::function<RunPlace(const std::filesystem::path&)>& placeOf);

// The runs of the history in the order of its rows.
[[nodiscard]] std::vector<RunEntry> historyRows(const std::vector<RunDay>& days);

}  // namespace vesk::app
