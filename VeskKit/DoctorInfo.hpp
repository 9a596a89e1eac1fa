#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/DecodeError.hpp"
#include "VeskKit/SetupInfo.hpp"

namespace vesk {

// The doctor report that veskctl prints: tested conditions about the Mac and the tool.
struct DoctorInfo {
  std::vector<SetupInfo::Check> machine{};  // about the Mac
  std::vector<SetupInfo::Check> vesk{};     // about the control tool and its setup

  // The report as printed. Fails as a whole, naming the path at fault, on text that is not
  // JSON, a missing list, a bad check or a level other than the four known.
  [[nodiscard]] static std::expected<DoctorInfo, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const DoctorInfo&) const = default;
};

}  // namespace vesk
