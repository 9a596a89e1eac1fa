#pragma once

// GoogleTest printers, so that a failed comparison shows readable values instead of bytes.

#include <expected>
#include <ostream>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/DecodeError.hpp"

namespace vesk {

inline void PrintTo(AgentTool tool, std::ostream* os) { *os << rawValue(tool); }

inline void PrintTo(const DecodeError& error, std::ostream* os) {
  *os << "DecodeError{" << error.describe() << "}";
}

}  // namespace vesk
