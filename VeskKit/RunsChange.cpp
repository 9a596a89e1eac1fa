#include "VeskKit/RunsChange.hpp"

namespace vesk {

bool RunsChange::none() const {
  if (!removedAt.empty()) return false;
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    if (piece.from != at) return false;
    at += piece.count;
  }
  return true;
}

std::vector<RunRecord> RunsChange::applied(const std::vector<RunRecord>& last,
                                           const std::vector<RunRecord>& now) const {
  std::vector<RunRecord> result;
  for (const Piece& piece : pieces) {
    // Checked access: a change that points past either list is a fault to show, not to hide.
    std::size_t start = piece.from.value_or(result.size());
    const std::vector<RunRecord>& source = piece.from ? last : now;
    for (std::size_t i = 0; i < piece.count; ++i) result.push_back(source.at(start + i));
  }
  return result;
}

}  // namespace vesk
