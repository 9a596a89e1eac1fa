/*
 * Runs PairLine::parse over tables of accepted and refused lines, then checks the words that
 * arguments() builds from a PairLine. A refused line gives nullopt, with no partial result. The
 * loops name their line with SCOPED_TRACE, so that a failure shows which entry it came from, and
 * Printers.hpp supplies the PrintTo that renders a PairLine when a comparison fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/PairLine.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

TEST(PairLineParse, AcceptsTheLineWithOrWithoutItsCommand) {
  // The code keeps its hyphen and letter case as typed, and a line without --tool leaves the tool
  // unset.
  const PairLine codex{.domain = "github.com", .code = "AB12-cd34", .tool = "codex"};
  const PairLine none{.domain = "github.com", .code = "ab12cd34"};
  struct Case {
    std::string line;
    PairLine parsed;
  };
  // The words veskctl and pair are dropped only when both open the line in that order: "veskctl
  // pair veskctl ab12cd34" loses its first two words, and the second veskctl becomes the domain.
  const Case cases[] = {
      {"veskctl pair github.com AB12-cd34 --tool=codex", codex},
      {"github.com AB12-cd34 --tool=codex", codex},
      {"  veskctl\tpair  github.com \t AB12-cd34   --tool=codex\n", codex},
      {"\r\nveskctl pair github.com AB12-cd34 --tool codex\r\n", codex},
      {"github.com ab12cd34", none},
      {"veskctl pair github.com ab12cd34", none},
      // Every kind of Unicode white space separates words.
      {"veskctl\u00A0pair\u2003github.com\u3000ab12cd34\u2028", none},
      {"\u0085github.com\u1680ab12cd34\u202F\u205F\u2029\u000B\u000C", none},
      {"github.com ab12cd34 --tool claude", {"github.com", "ab12cd34", "claude"}},
      {"github.com ab12cd34 --tool cursor", {"github.com", "ab12cd34", "cursor"}},
      {"github.com ab12cd34 --tool=claude_code2", {"github.com", "ab12cd34", "claude_code2"}},
      // Letters, marks and digits of any script are word characters.
      {"github.com ab12cd34 --tool=cafe\u0301\u00E9\u0665",
       {"github.com", "ab12cd34", "cafe\u0301\u00E9\u0665"}},
      // Either word of the command alone stands as the domain.
      {"veskctl ab12cd34", {"veskctl", "ab12cd34"}},
      {"pair ab12cd34", {"pair", "ab12cd34"}},
      {"veskctl pair veskctl ab12cd34", {"veskctl", "ab12cd34"}},
      // The domain is taken as typed, other scripts and zero-width characters included.
      {"g\u200Bit.\u4F8B ab12cd34", {"g\u200Bit.\u4F8B", "ab12cd34"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PairLine::parse(c.line), c.parsed);
  }
}

TEST(PairLineParse, RejectsMalformedLines) {
  // A code is two groups of four ASCII letters or digits with at most one hyphen, between the
  // groups: ab12cd3 is one short, ab12cd345 one too long, and abc-d1234 has its hyphen too early.
  // A tool name takes word characters alone, so a hyphen, dot or slash fails, and "--tool= claude"
  // is an empty name followed by a stray word.
  const std::string lines[] = {
      "",
      " \t\n\u3000",
      "veskctl pair",
      "veskctl pair github.com",
      "github.com",
      "VESKCTL pair github.com ab12cd34",
      "Veskctl Pair github.com ab12cd34",
      // Codes.
      "github.com abc-d1234",
      "github.com ab12--cd34",
      "github.com ab12-cd3-4",
      "github.com ab12_cd34",
      "github.com ab12cd3",
      "github.com ab12cd345",
      "github.com ab12-cd345",
      "github.com ab12cd3\u00E9",
      "github.com \uFF41b12cd34",
      "github.com ab12cd34-",
      // Tools.
      "github.com ab12cd34 --tool",
      "github.com ab12cd34 --tool= claude",
      "github.com ab12cd34 --tool=",
      "github.com ab12cd34 --tool=cursor-agent",
      "github.com ab12cd34 --tool=a.b",
      "github.com ab12cd34 --tool=a/b",
      "github.com ab12cd34 --tool cursor-agent",
      "github.com ab12cd34 --tools=claude",
      "github.com ab12cd34 -tool claude",
      "github.com ab12cd34 claude",
      "github.com ab12cd34 --tool claude extra",
      "github.com ab12cd34 --tool=claude extra",
      "github.com ab12cd34 --tool claude codex cursor",
      "github.com ab12cd34 --tool=\u2160",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(PairLine::parse(line), std::nullopt);
  }
}

// A pasted line is outside input: it must never put an option of its own before veskctl.
TEST(PairLineParse, RejectsADomainThatWouldBeAnOption) {
  // A leading hyphen is enough to refuse the domain, even when it is the whole word; the one
  // inside a-b.com passes below.
  for (std::string_view line : {"--tool=x abcd1234", "veskctl pair --tool=x abcd1234",
                                "-h abcd1234", "- abcd1234", "--help abcd1234 --tool claude"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(PairLine::parse(line), std::nullopt);
  }
  EXPECT_EQ(PairLine::parse("a-b.com abcd1234"), (PairLine{"a-b.com", "abcd1234"}));
}

TEST(PairLineParse, GivesNothingForHostileText) {
  std::string manyWords;
  for (int i = 0; i < 10'000; ++i) manyWords += "word ";
  std::string validThenMany = "github.com ab12cd34 " + manyWords;
  std::string nul = "github.com ab12cd34";
  // Overwrites the h of github. std::string carries its length, so the text after the zero byte
  // still reaches parse.
  nul[3] = '\0';
  // The last four are not valid UTF-8: FF never occurs in it, C3 lacks its second byte, ED A0 80
  // spells a surrogate, and F4 90 80 80 lies beyond U+10FFFF.
  const std::string lines[] = {
      manyWords,
      validThenMany,
      std::string(1'000'000, ' '),
      nul,
      "git\x01hub.com ab12cd34",
      "github.com\x1B[31m ab12cd34",
      "github.com\x7F ab12cd34",
      "github.com\u009B ab12cd34",
      "github.com ab12cd34 --tool=claude\x07",
      "github.\xFF com ab12cd34",
      "github.com ab12cd34 \xC3",
      "github.com\xED\xA0\x80 ab12cd34",
      "\xF4\x90\x80\x80 ab12cd34",
  };
  for (const std::string& line : lines) {
    // Cut to 40 bytes, because the longest of these lines has a million.
    SCOPED_TRACE(line.substr(0, 40));
    EXPECT_EQ(PairLine::parse(line), std::nullopt);
  }
}

TEST(PairLineArguments, WritesTheToolAsTwoWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ((PairLine{"github.com", "AB12-cd34", "codex"}).arguments(),
            (Words{"pair", "github.com", "AB12-cd34", "--tool", "codex"}));
  EXPECT_EQ((PairLine{"github.com", "ab12cd34"}).arguments(),
            (Words{"pair", "github.com", "ab12cd34"}));
  // An empty tool is not the same as an unset one: it keeps --tool, followed by an empty word.
  EXPECT_EQ((PairLine{"github.com", "ab12cd34", ""}).arguments(),
            (Words{"pair", "github.com", "ab12cd34", "--tool", ""}));
}

}  // namespace
}  // namespace vesk
