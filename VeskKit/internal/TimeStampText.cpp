#include "VeskKit/internal/TimeStampText.hpp"

#include <charconv>
#include <cmath>

namespace vesk {

std::string timeStampText(double value) {
  // Fixed notation of the largest doubles takes 309 digits; shortest round trip never more.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, end);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace vesk
