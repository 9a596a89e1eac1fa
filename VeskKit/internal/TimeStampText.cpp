/*
 * Writes a time stamp as the shortest fixed-notation decimal that reads back as the same double,
 * and builds run ids by joining a key, a middle dot and that text. Equal keys and stamps therefore
 * give equal ids.
 */
#include "VeskKit/internal/TimeStampText.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vesk {

void appendTimeStampText(std::string& out, double value) {
  // Fixed notation of the largest doubles takes 309 digits; shortest round trip never more.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // A whole number gets a fraction, so 5 becomes "5.0"; infinities and NaN have no point either
  // and are left alone.
  if (std::isfinite(value) && text.find('.') == std::string_view::npos) out += ".0";
}

std::string timeStampText(double value) {
  std::string text;
  appendTimeStampText(text, value);
  return text;
}

std::string runId(std::string_view key, double startedAt) {
  constexpr std::string_view kMiddleDot = "\u00B7";
  std::string id;
  // The 24 is only an allowance for the number; a longer one makes the string grow.
  id.reserve(key.size() + kMiddleDot.size() + 24);
  id.append(key).append(kMiddleDot);
  appendTimeStampText(id, startedAt);
  return id;
}

}  // namespace vesk
