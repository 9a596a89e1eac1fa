/*
 * Turns a snapshot of the listener and its runs into styled lines for a menu. headerLines gives
 * the glyph and a sentence on the listener, menuLines the sections under it, and menuRows the
 * entries that the numbered lines stand for. A line's number is an index into menuRows, so both
 * must get the same snapshot and walk waiting, running and earlier in the same order. Nothing is
 * kept between calls; the time, locale and home directory come in through MenuFacts.
 */
#include "apps/VeskApp/MenuText.hpp"

#include <algorithm>
#include <variant>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/Format.hpp"

namespace vesk::app {
namespace {

// The visitor has one case per kind of glyph and no catch-all, so a kind added to the variant
// won't compile until it gets a tone here.
Tone glyphTone(const Glyph& glyph) {
  return std::visit(Overloaded{[](const Glyph::Running&) { return Tone::busy; },
                               [](const Glyph::NeedsYou&) { return Tone::attention; },
                               [](const Glyph::Listening&) { return Tone::good; },
                               [](const Glyph::Paused&) { return Tone::dim; },
                               [](const Glyph::CantReach&) { return Tone::bad; }},
                    glyph.kind);
}

std::string glyphMark(const Glyph& glyph) {
  return std::visit(Overloaded{[](const Glyph::Running&) { return "●"; },
                               [](const Glyph::NeedsYou&) { return "▲"; },
                               [](const Glyph::Listening&) { return "○"; },
                               [](const Glyph::Paused&) { return "‖"; },
                               [](const Glyph::CantReach&) { return "✕"; }},
                    glyph.kind);
}

// The first reason that holds wins, from the most basic on: no directory, no state, a dead
// process, paused, a problem. The order also guards the code, as the pid is read from a state
// already known to exist. A paused listener with a glyph of CantReach reads "Listening, paused".
std::string listenerSentence(const MenuFacts& facts) {
  const DataRead& read = facts.read;
  std::string cantReach = "Can't reach the listener: ";
  if (!read.directory) {
    return cantReach + "there is no " + Format::tilde(facts.paths.home.string(), facts.home) +
           " yet";
  }
  if (!read.state) return cantReach + "no readable state.json";
  if (!read.alive)
    return cantReach + "process " + std::to_string(read.state->pid) + " isn't running";
  if (read.paused) return "Listening, paused";
  if (std::holds_alternative<Glyph::CantReach>(facts.snapshot.glyph.kind)) {
    return "Listening, but an app has a problem";
  }
  return "Listening";
}

std::string nameOf(const RunState& run) { return run.name.value_or(run.ref); }

void heading(std::vector<Line>& lines, std::string title) {
  lines.push_back(line(std::move(title), Tone::strong));
}

Line row(std::size_t index, std::vector<Span> spans) {
  return Line{.spans = std::move(spans), .row = index, .wraps = false};
}

}  // namespace

// Each case returns std::string, since std::visit needs one return type and two of the cases build
// theirs from a count.
std::string glyphWords(const Glyph& glyph) {
  return std::visit(
      Overloaded{[](const Glyph::Running& g) { return "Running · " + std::to_string(g.count); },
                 [](const Glyph::NeedsYou& g) { return "Needs you · " + std::to_string(g.count); },
                 [](const Glyph::Listening&) { return std::string("Listening"); },
                 [](const Glyph::Paused&) { return std::string("Paused"); },
                 [](const Glyph::CantReach&) { return std::string("Can't reach"); }},
      glyph.kind);
}

std::vector<Line> headerLines(const MenuFacts& facts) {
  const Glyph& glyph = facts.snapshot.glyph;
  return {line(glyphMark(glyph) + " " + glyphWords(glyph), glyphTone(glyph)),
          line(listenerSentence(facts), Tone::dim)};
}

std::vector<Line> menuLines(const MenuFacts& facts) {
  const VeskSnapshot& s = facts.snapshot;
  std::vector<Line> lines;
  if (!s.appsPaired.empty()) {
    heading(lines, "Apps");
    for (const std::string& domain : s.appsPaired) {
      // Looked up from the paired list, so an app that is connected but not paired isn't shown.
      bool connected = std::ranges::find(s.appsConnected, domain) != s.appsConnected.end();
      lines.push_back(Line{.spans = {{.text = connected ? "  ● " : "  ○ ",
                                      .tone = connected ? Tone::good : Tone::dim},
                                     {.text = domain, .tone = Tone::plain},
                                     {.text = connected ? "  connected" : "", .tone = Tone::dim}},
                           .row = {},
                           .wraps = false});
    }
  } else if (s.listening) {
    lines.push_back(line("No apps paired", Tone::dim));
  }
  if (!s.problems.empty()) {
    heading(lines, "Problems");
    for (const VeskSnapshot::Problem& problem : s.problems) {
      lines.push_back(Line{
          .spans = {{.text = "  ! ", .tone = Tone::bad},
                    {.text = problem.domain + " (" + problem.agent + "): ", .tone = Tone::plain},
                    {.text = problem.why, .tone = Tone::bad}},
          .row = {},
          .wraps = false});
    }
  }

  // Counts on through the three sections below; headings, apps and problems take no number. With 2
  // waiting, 1 running and 3 earlier, the rows are 0-1, 2 and 3-5, the indices of the same runs in
  // menuRows.
  std::size_t index = 0;
  if (!s.waiting.empty()) {
    heading(lines, "Waiting on you");
    for (const RunState& run : s.waiting) {
      // A run listed under waiting must have its own `waiting` set, as it is read here without a
      // check.
      std::string what = run.waiting->what.empty() ? "" : " · " + run.waiting->what;
      std::string since = Format::clock(Format::date(run.waiting->since), facts.locale);
      lines.push_back(row(index++, {{.text = nameOf(run), .tone = Tone::attention},
                                    {.text = what, .tone = Tone::plain},
                                    {.text = " · since " + since, .tone = Tone::dim}}));
    }
  }
  if (!s.running.empty()) {
    heading(lines, "Running");
    for (const RunState& run : s.running) {
      std::string duration = Format::duration(Format::date(run.startedAt), facts.now);
      // The ref is added only for a named run, since nameOf already shows it for the others: a run
      // r7 named tests reads "tests", then "r7, in" and its app; unnamed it reads "r7", then "in"
      // and the app.
      std::string where = (run.name ? run.ref + ", in " : "in ") + Format::appName(run.app);
      lines.push_back(row(index++, {{.text = nameOf(run), .tone = Tone::plain},
                                    {.text = " · for " + duration, .tone = Tone::dim},
                                    {.text = " · " + where, .tone = Tone::dim}}));
    }
  }
  if (s.listening && s.waiting.empty() && s.running.empty()) {
    lines.push_back(line("Nothing running", Tone::dim));
  }
  if (!s.earlier.empty()) {
    heading(lines, "Earlier today");
    for (const RunRecord& record : s.earlier) {
      bool failed = record.outcome == Outcome::failed;
      // Without an outcome the record has merely ended; of the outcomes, only failed gets the
      // cross, and any other counts as done.
      std::string ended = !record.outcome ? " · ended " : failed ? " · failed " : " · done ";
      // Records in `earlier` must have finishedAt set.
      std::string ago = Format::ago(Format::date(*record.finishedAt), facts.now);
      std::string mark = !record.outcome ? "· " : failed ? "✗ " : "✓ ";
      lines.push_back(row(index++, {{.text = mark, .tone = failed ? Tone::bad : Tone::good},
                                    {.text = record.name, .tone = Tone::plain},
                                    {.text = ended + ago, .tone = Tone::dim}}));
    }
  }
  return lines;
}

std::vector<RunEntry> menuRows(const VeskSnapshot& snapshot) {
  std::vector<RunEntry> rows;
  for (const RunState& run : snapshot.waiting) rows.push_back(RunEntry::fromRun(run));
  for (const RunState& run : snapshot.running) rows.push_back(RunEntry::fromRun(run));
  for (const RunRecord& record : snapshot.earlier) rows.push_back(RunEntry::fromRecord(record));
  return rows;
}

}  // namespace vesk::app
