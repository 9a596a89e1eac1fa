#pragma once

#include <string>
#include <vector>

#include "VeskKit/RunEntry.hpp"

namespace vesk {

// One group of the run history: "Going now", or the runs of one calendar day.
struct RunDay {
  std::string title{};           // the group's identity in lists
  std::vector<RunEntry> runs{};  // in display order

  bool operator==(const RunDay&) const = default;
};

}  // namespace vesk
