#pragma once

// GoogleTest printers, so that a failed comparison shows readable values instead of bytes.

#include <expected>
#include <ostream>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/Calendar.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/Outcome.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/Step.hpp"

namespace vesk {

inline void PrintTo(AgentTool tool, std::ostream* os) { *os << rawValue(tool); }

inline void PrintTo(const DecodeError& error, std::ostream* os) {
  *os << "DecodeError{" << error.describe() << "}";
}

// Records that encode themselves print as their JSON.
template <class T>
  requires requires(const T& value) { value.encode(); }
void PrintTo(const T& value, std::ostream* os) {
  *os << value.encode();
}

inline void PrintTo(Outcome outcome, std::ostream* os) { *os << rawValue(outcome); }

template <class T>
void PrintTo(const std::expected<T, DecodeError>& result, std::ostream* os) {
  if (result) {
    *os << "value ";
    PrintTo(*result, os);
  } else {
    PrintTo(result.error(), os);
  }
}

inline void PrintTo(const Calendar& calendar, std::ostream* os) {
  *os << "Calendar{" << calendar.zone() << "}";
}

inline void PrintTo(const Locale& locale, std::ostream* os) { *os << "Locale{" << locale.id << "}"; }

}  // namespace vesk
