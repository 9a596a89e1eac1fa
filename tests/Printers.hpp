/*
 * Writes the library's values as text through PrintTo overloads, which GoogleTest finds by
 * argument-dependent lookup, so they must stay in namespace vesk with the types they print. The
 * larger overloads are put together from smaller ones: a VeskSnapshot prints its glyph through one
 * of them and its lists through printWords and printRecords. The stream belongs to the caller, so
 * a function that changes its precision puts it back before returning.
 */
#pragma once

// GoogleTest printers, so that a failed comparison shows readable values instead of bytes.

#include <algorithm>
#include <expected>
#include <ostream>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/Calendar.hpp"
#include "VeskKit/CommandLink.hpp"
#include "VeskKit/DecodeError.hpp"
#include "VeskKit/Glyph.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/LoginItem.hpp"
#include "VeskKit/Outcome.hpp"
#include "VeskKit/PairLine.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunEntry.hpp"
#include "VeskKit/RunEvent.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/RunPlace.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunWatch.hpp"
#include "VeskKit/SettingsChange.hpp"
#include "VeskKit/SetupDraft.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/SetupStep.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/VeskSnapshot.hpp"

namespace vesk {

// Overloads that are not templates are marked inline, so that more than one test source can
// include this header without the linker finding them defined twice.
inline void PrintTo(AgentTool tool, std::ostream* os) { *os << rawValue(tool); }

inline void PrintTo(const DecodeError& error, std::ostream* os) {
  *os << "DecodeError{" << error.describe() << "}";
}

// Records that encode themselves print as their JSON.
template <class T>
requires requires(const T& value) { value.encode(); }
// The constraint removes this overload for types without encode(), which keep their own overload
// or GoogleTest's default. Where a type has both encode() and an overload of its own, the one that
// is not a template wins.
void PrintTo(const T& value, std::ostream* os) { *os << value.encode(); }

inline void PrintTo(Outcome outcome, std::ostream* os) { *os << rawValue(outcome); }

template <class T>
void PrintTo(const std::expected<T, DecodeError>& result, std::ostream* os) {
  // The word "value" marks a success, as an error prints as DecodeError{...}. The call for the
  // value is resolved when the template is instantiated, so it also finds overloads declared
  // further down; T must have one, since GoogleTest's fallback is not looked up from here.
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

inline void PrintTo(const Locale& locale, std::ostream* os) {
  *os << "Locale{" << locale.id << "}";
}

inline void PrintTo(SetupInfo::Level level, std::ostream* os) { *os << rawValue(level); }
inline void PrintTo(SetupInfo::Listener listener, std::ostream* os) { *os << rawValue(listener); }
inline void PrintTo(SetupStep step, std::ostream* os) { *os << "SetupStep{" << title(step) << "}"; }

// A list of words as ["a", "b"], so that empty words and blanks show.
template <class Range>
void printWords(const Range& words, std::ostream* os) {
  *os << "[";
  // Empty before the first word and a comma after that, so no words print as [] and two as ["a",
  // "b"]. Quotes inside a word are not escaped.
  const char* separator = "";
  for (const auto& word : words) {
    *os << separator << '"' << word << '"';
    separator = ", ";
  }
  *os << "]";
}

// The index is the position of the alternative in the variant. It tells changes apart even when
// arguments() gives nothing and the words are replaced by "(refused)".
inline void PrintTo(const SettingsChange& change, std::ostream* os) {
  *os << "SettingsChange#" << change.kind.index() << " ";
  if (auto words = change.arguments()) {
    printWords(*words, os);
  } else {
    *os << "(refused)";
  }
}

inline void PrintTo(const CommandLink::State& state, std::ostream* os) {
  // One lambda for each alternative and no catch-all: an alternative added to the variant stops
  // the build here until it gets its own text. The other visits below work the same way.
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
  // Printing the arguments shows an unset tool and an empty one differently: the first has no
  // --tool, the second ends in "--tool", "".
  printWords(line.arguments(), os);
}

inline void PrintTo(const SetupDraft& draft, std::ostream* os) {
  *os << "SetupDraft{folders: ";
  printWords(draft.folders, os);
  *os << ", added: ";
  printWords(draft.added, os);
  *os << ", pairLine: \"" << draft.pairLine << "\", approved: {";
  // Each entry closes with "; ", the last one too, so one domain prints as {github.com: ["a"]; }.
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

// An instant as seconds since 1970, in full precision.
inline void printInstant(Instant instant, std::ostream* os) {
  // Seventeen significant digits tell any two doubles apart; at the default six, 1000000.25 and
  // 1000000.5 would both print as 1e+06. The setting stays on the stream until changed, hence the
  // restore.
  std::streamsize before = os->precision(17);
  *os << instant.time_since_epoch().count() << "s";
  os->precision(before);
}

inline void PrintTo(const RunEntry::Status& status, std::ostream* os) {
  std::visit(Overloaded{[&](const RunEntry::Status::Waiting& waiting) {
                          *os << "waiting(" << waiting.waiting.encode() << ")";
                        },
                        [&](const RunEntry::Status::Running&) { *os << "running"; },
                        [&](const RunEntry::Status::Done&) { *os << "done"; },
                        [&](const RunEntry::Status::Failed&) { *os << "failed"; },
                        [&](const RunEntry::Status::Unfinished&) { *os << "unfinished"; }},
             status.kind);
}

// Optional texts print in quotes when set and as a bare none when not, so a summons that reads
// "none" cannot be mistaken for a missing one. The herdr flag has three outcomes: none, true and
// false.
inline void PrintTo(const RunEntry& entry, std::ostream* os) {
  *os << "RunEntry{id: \"" << entry.id << "\", name: \"" << entry.name
      << "\", summons: " << (entry.summons ? "\"" + *entry.summons + "\"" : "none") << ", app: \""
      << entry.app << "\", ref: \"" << entry.ref << "\", tool: " << rawValue(entry.tool)
      << ", sessionId: \"" << entry.sessionId << "\", cwd: \"" << entry.cwd << "\", startedAt: ";
  printInstant(entry.startedAt, os);
  *os << ", finishedAt: ";
  if (entry.finishedAt) {
    printInstant(*entry.finishedAt, os);
  } else {
    *os << "none";
  }
  *os << ", status: ";
  PrintTo(entry.status, os);
  *os << ", url: " << (entry.url ? "\"" + *entry.url + "\"" : "none")
      << ", herdr: " << (entry.herdr ? (*entry.herdr ? "true" : "false") : "none") << "}";
}

inline void PrintTo(const RunDay& day, std::ostream* os) {
  *os << "RunDay{\"" << day.title << "\": ";
  const char* separator = "";
  // Runs appear by id alone, so a difference in another field shows only when the entries
  // themselves are compared.
  for (const RunEntry& entry : day.runs) {
    *os << separator << '"' << entry.id << '"';
    separator = ", ";
  }
  *os << "}";
}

inline void PrintTo(const RunPlace& place, std::ostream* os) {
  *os << "RunPlace{repository: \"" << place.repository
      << "\", branch: " << (place.branch ? "\"" + *place.branch + "\"" : "none")
      << ", exists: " << place.exists << "}";
}

inline void PrintTo(const Glyph& glyph, std::ostream* os) {
  std::visit(Overloaded{[&](const Glyph::Running& g) { *os << "running(" << g.count << ")"; },
                        [&](const Glyph::NeedsYou& g) { *os << "needsYou(" << g.count << ")"; },
                        [&](const Glyph::Listening&) { *os << "listening"; },
                        [&](const Glyph::Paused&) { *os << "paused"; },
                        [&](const Glyph::CantReach&) { *os << "cantReach"; }},
             glyph.kind);
}

inline void PrintTo(const VeskSnapshot::Problem& problem, std::ostream* os) {
  *os << "Problem{" << problem.id() << ": \"" << problem.why << "\"}";
}

// Records as one per line, so that a long list stays readable.
template <class T>
void printRecords(const std::vector<T>& records, std::ostream* os) {
  *os << "[";
  for (const T& record : records) {
    *os << "\n    ";
    // Resolved by the type of the record, so a type without a PrintTo in its own namespace does
    // not compile here.
    PrintTo(record, os);
  }
  *os << "]";
}

// The four record lists each start a line indented by two spaces, and printRecords indents their
// records by four, which keeps the nesting visible in a long failure message.
inline void PrintTo(const VeskSnapshot& snapshot, std::ostream* os) {
  *os << "VeskSnapshot{listening: " << snapshot.listening << ", paused: " << snapshot.paused
      << ", glyph: ";
  PrintTo(snapshot.glyph, os);
  *os << ",\n  appsConnected: ";
  printWords(snapshot.appsConnected, os);
  *os << ", appsPaired: ";
  printWords(snapshot.appsPaired, os);
  *os << ",\n  problems: ";
  printRecords(snapshot.problems, os);
  *os << ",\n  waiting: ";
  printRecords(snapshot.waiting, os);
  *os << ",\n  running: ";
  printRecords(snapshot.running, os);
  *os << ",\n  earlier: ";
  printRecords(snapshot.earlier, os);
  *os << "}";
}

inline void PrintTo(const RunEvent& event, std::ostream* os) {
  // A waiting event prints its run through that type's own PrintTo; the other events print just an
  // id, taken from the record for failed and done.
  std::visit(
      Overloaded{[&](const RunEvent::Waiting& e) {
                   *os << "waiting(";
                   PrintTo(e.run, os);
                   *os << ")";
                 },
                 [&](const RunEvent::GoesOn& e) { *os << "goesOn(" << e.id << ")"; },
                 [&](const RunEvent::Failed& e) { *os << "failed(" << e.record.id() << ")"; },
                 [&](const RunEvent::Done& e) { *os << "done(" << e.record.id() << ")"; }},
      event.kind);
}

inline void PrintTo(const RunWatch& watch, std::ostream* os) {
  // Raised here as in printInstant, because the times in waiting are written straight to the
  // stream.
  std::streamsize precision = os->precision(17);
  *os << "RunWatch{waiting: {";
  for (const auto& [id, since] : watch.waiting) *os << id << ": " << since << "; ";
  *os << "}, ended: ";
  // Sorted in a copy, so that equal sets print alike whatever order they iterate in, and the watch
  // itself stays unchanged.
  std::vector<std::string> ended(watch.ended.begin(), watch.ended.end());
  std::sort(ended.begin(), ended.end());
  printWords(ended, os);
  *os << "}";
  os->precision(precision);
}

inline void PrintTo(RunNotice::Kind kind, std::ostream* os) { *os << rawValue(kind); }

inline void PrintTo(const RunNotice& notice, std::ostream* os) {
  *os << "RunNotice{" << rawValue(notice.kind) << ", id: \"" << notice.id << "\", run: \""
      << notice.run << "\", title: \"" << notice.title << "\", body: \"" << notice.body << "\"}";
}

}  // namespace vesk
