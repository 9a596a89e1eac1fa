/*
 * Renders a decode failure as text, leaving out an empty path.
 */
#include "VeskKit/DecodeError.hpp"

namespace vesk {

std::string DecodeError::describe() const {
  if (path.empty()) return message;
  return path + ": " + message;
}

}  // namespace vesk
