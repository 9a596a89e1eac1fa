#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/VeskPaths.hpp"

namespace vesk {

// Forgiving readers of the data directory. None of them fails or throws: a missing,
// unreadable or undecodable file gives nothing, an empty list or false. Each call opens,
// reads and closes its file; safe from any thread.
namespace VeskFiles {

// state.json, or nothing when it is missing or any part of it does not decode.
[[nodiscard]] std::optional<ListenerState> state(const VeskPaths& paths);
// runs.json in file order, skipping each element that does not decode; empty when the file
// is missing or its top level is not a JSON array.
[[nodiscard]] std::vector<RunRecord> runs(const VeskPaths& paths);
// The steps of one progress file in file order. Blank lines and lines that do not decode
// (a half-written last line) are skipped; a file that is not valid UTF-8 gives nothing.
[[nodiscard]] std::vector<Step> steps(const std::filesystem::path& file);
// Whether an entry named "paused" exists in the data directory, whatever its kind.
[[nodiscard]] bool isPaused(const VeskPaths& paths);
// Whether a process with this id exists (also when it belongs to another user); false for
// ids of 0 or less.
[[nodiscard]] bool isAlive(std::int32_t pid);

}  // namespace VeskFiles
}  // namespace vesk
