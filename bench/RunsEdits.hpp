#pragma once

// runs.json as the control tool rewrites it, for the benchmarks that follow the front ends
// through changes: the elements of a generated file, a record appended going or finished, and
// the file again from its elements.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/LiveData.hpp"

namespace vesk::bench {

// The elements of a runs.json made by runsJson, which has one on each line.
inline std::vector<std::string> elementsOfRuns(std::string_view text) {
  std::vector<std::string> elements;
  std::string_view body = text.substr(1, text.size() - 2);  // no [ ]
  for (std::size_t at = 0; at <= body.size();) {
    std::size_t end = std::min(body.find(",\n", at), body.size());
    elements.emplace_back(body.substr(at, end - at));
    at = end + 2;
  }
  return elements;
}

// runs.json of `elements`, written as runsJson writes it.
inline std::string arrayOf(std::span<const std::string> elements) {
  std::string text = "[";
  text.reserve(elements.size() * 440 + 2);
  for (const std::string& element : elements) {
    if (text.size() > 1) text += ",\n";
    text += element;
  }
  return text + "]";
}

// Record `n` of those a benchmark appends, going or `finished`. They all started an hour
// before the first of them was made and ended a minute later, before any front end of this
// run started: each is in today's history, and none is announced.
inline std::string appendedRecord(int n, bool finished) {
  static const double startedAt = nowMs() - 3'600'000;
  char ending[96] = "";
  if (finished) {
    std::snprintf(ending, sizeof ending, R"(,"finishedAt":%.1f,"outcome":"done")",
                  startedAt + 60'000 + n);
  }
  char record[512];
  std::snprintf(record, sizeof record,
                R"({"name":"Appended run %d","summons":"sm_appended_%d","app":"github",)"
                R"("ref":"acme/webapp#%d","tool":"claude",)"
                R"("sessionId":"00000000-0000-4000-8000-%012d","cwd":"/tmp","startedAt":%.1f%s})",
                n, n, n, n, startedAt + n, ending);
  return record;
}

}  // namespace vesk::bench
