#pragma once

#include <string>

namespace vesk {

// Why a JSON report or record did not decode. `path` names the member at fault in the
// notation of the document ("runs[2].startedAt", "settings.maxRuns"); it is "" when the
// text is not JSON at all or the fault is at the top level. `message` says what was wrong.
struct DecodeError {
  std::string path{};
  std::string message{};

  // "path: message", or the message alone when the path is empty.
  [[nodiscard]] std::string describe() const;

  bool operator==(const DecodeError&) const = default;
};

}  // namespace vesk
