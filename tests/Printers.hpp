#pragma once

// GoogleTest printers, so that a failed comparison shows readable values instead of bytes.

#include <algorithm>
#include <expected>
#include <ostream>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/Calendar.hpp"
#include "VeskKit/CommandLink.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/LoginItem.hpp"
#include "VeskKit/Outcome.hpp"
#include "VeskKit/PairLine.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/SettingsChange.hpp"
#include "VeskKit/SetupDraft.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/SetupStep.hpp"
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

inline void PrintTo(SetupInfo::Level level, std::ostream* os) { *os << rawValue(level); }
inline void PrintTo(SetupInfo::Listener listener, std::ostream* os) { *os << rawValue(listener); }
inline void PrintTo(SetupStep step, std::ostream* os) { *os << "SetupStep{" << title(step) << "}"; }

// A list of words as ["a", "b"], so that empty words and blanks show.
template <class Range>
void printWords(const Range& words, std::ostream* os) {
  *os << "[";
  const char* separator = "";
  for (const auto& word : words) {
    *os << separator << '"' << word << '"';
    separator = ", ";
  }
  *os << "]";
}

inline void PrintTo(const SettingsChange& change, std::ostream* os) {
  *os << "SettingsChange#" << change.kind.index() << " ";
  if (auto words = change.arguments()) {
    printWords(*words, os);
  } else {
    *os << "(refused)";
  }
}

inline void PrintTo(const CommandLink::State& state, std::ostream* os) {
  std::visit(Overloaded{[&](const CommandLink::State::Installed&) { *os << "installed"; },
                        [&](const CommandLink::State::Missing&) { *os << "missing"; },
                        [&](const CommandLink::State::Other& other) {
                          *os << "other(\"" << other.destination << "\")";
                        }},
             state.kind);
}

inline void PrintTo(const LoginItem& item, std::ostream* os) {
  std::visit(Overloaded{[&](const LoginItem::App& app) {
                          *os << "app(enabled: " << app.enabled
                              << ", needsApproval: " << app.needsApproval << ")";
                        },
                        [&](const LoginItem::Veskctl&) { *os << "veskctl"; },
                        [&](const LoginItem::None&) { *os << "none"; }},
             item.kind);
}

inline void PrintTo(const PairLine& line, std::ostream* os) {
  *os << "PairLine";
  printWords(line.arguments(), os);
}

inline void PrintTo(const SetupDraft& draft, std::ostream* os) {
  *os << "SetupDraft{folders: ";
  printWords(draft.folders, os);
  *os << ", added: ";
  printWords(draft.added, os);
  *os << ", pairLine: \"" << draft.pairLine << "\", approved: {";
  for (const auto& [domain, repositories] : draft.approved) {
    *os << domain << ": ";
    printWords(repositories, os);
    *os << "; ";
  }
  *os << "}, run: " << draft.run << ", permissionMode: " << draft.permissionMode << ", models: {";
  for (const auto& [tool, choice] : draft.models) {
    *os << rawValue(tool) << ": " << choice.encode() << "; ";
  }
  *os << "}}";
}

}  // namespace vesk
