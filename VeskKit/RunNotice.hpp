#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/RunEvent.hpp"

namespace vesk {

// A notice for the user about one run. Equal ids mean the same notice.
struct RunNotice {
  enum class Kind { waiting, failed, done };

  Kind kind = Kind::waiting;
  std::string id{};     // "waiting:<run id>:<since>" or "ended:<run id>", the run id in NFC
  std::string run{};    // the id of the run it concerns
  std::string title{};  // first line shown
  std::string body{};   // the text under the title; at most one line break

  // The notice for an event; nothing for goesOn. A new wait of a run gets a new id; the done
  // and failed notices of one record share theirs. A waiting run without a wait (made by hand)
  // counts as waiting since 0 on nothing. Canonically equivalent spellings of a run id give
  // the same notice id.
  [[nodiscard]] static std::optional<RunNotice> forEvent(const RunEvent& event);
  // "waiting:" + runId in NFC + ":", which begins the id of every waiting notice of that run,
  // however its id is spelt.
  [[nodiscard]] static std::string waitingPrefix(std::string_view runId);

  bool operator==(const RunNotice&) const = default;
};

// "WAITING", "FAILED", "DONE".
[[nodiscard]] std::string_view rawValue(RunNotice::Kind kind);

template <>
std::span<const RunNotice::Kind> allCases<RunNotice::Kind>();

}  // namespace vesk
