#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/PairLine.hpp"
#include "apps/VeskApp/ToolCommand.hpp"

namespace vesk::app {

// What a pasted or typed pairing text comes to, as the person types it.
struct PairVerdict {
  std::optional<PairLine> line{};  // the line, when PairLine::parse reads the text
  // One line for the person: what pairing will do ("Pairs github.com with code ABCD-1234"), or
  // what is missing or wrong ("The code is missing", "A domain can't begin with \"-\"",
  // "The text holds control characters: ␛[31m…"). Control characters are made visible.
  std::string says{};

  // The verdict on `text`. Only a text that PairLine::parse reads gets a line; the rest say
  // why. A text far longer than any pairing line (over 1000 bytes) is not read at all.
  [[nodiscard]] static PairVerdict of(std::string_view text);

  // "pair", domain, code (and "--tool", tool) to run, when there is a line.
  [[nodiscard]] std::optional<ToolCommand> command() const;

  bool operator==(const PairVerdict&) const = default;
};

}  // namespace vesk::app
