#pragma once

#include <string>
#include <utility>
#include <variant>

#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunState.hpp"

namespace vesk {

// One change between two looks at the data directory. Events are equal when they are the same
// case with equal payloads.
struct RunEvent {
  // The run waits on the user, newly or with a new wait.
  struct Waiting {
    RunState run{};
    bool operator==(const Waiting&) const = default;
  };
  // A run that was waiting no longer is.
  struct GoesOn {
    std::string id{};  // the run's id
    bool operator==(const GoesOn&) const = default;
  };
  // A record newly has the outcome failed.
  struct Failed {
    RunRecord record{};
    bool operator==(const Failed&) const = default;
  };
  // A record newly has the outcome done.
  struct Done {
    RunRecord record{};
    bool operator==(const Done&) const = default;
  };

  static RunEvent waiting(RunState run) { return {Waiting{std::move(run)}}; }
  static RunEvent goesOn(std::string id) { return {GoesOn{std::move(id)}}; }
  static RunEvent failed(RunRecord record) { return {Failed{std::move(record)}}; }
  static RunEvent done(RunRecord record) { return {Done{std::move(record)}}; }

  std::variant<Waiting, GoesOn, Failed, Done> kind{GoesOn{}};

  bool operator==(const RunEvent&) const = default;
};

}  // namespace vesk
