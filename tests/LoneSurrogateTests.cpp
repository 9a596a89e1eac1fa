// Text as JavaScript writers leave it: a string cut inside a surrogate pair is written with half
// the pair as an escape. Every decoder of the library reads such an escape as U+FFFD and loses
// nothing else of the document.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VeskKit/DoctorInfo.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunsReader.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/StatusInfo.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "tests/Printers.hpp"
#include "tests/Samples.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using testing::readSample;
using testing::replacedOnce;
using testing::TempDir;

// The insides of two JSON strings of one document, and what they read as.
struct Escapes {
  std::string_view name;
  // These are the raw insides of JSON strings, with the escapes still unread, so they must be
  // pasted between quotes and not escaped again.
  std::string_view first;
  std::string_view second;
  std::string_view firstText;
  std::string_view secondText;
};

// U+FFFD is "\xEF\xBF\xBD"; a letter after it goes in a literal of its own, or it would
// continue the hexadecimal escape.
const Escapes kEscapes[] = {
    {"a high escape at the end of a string", R"(Ship the \ud83d)", "b", "Ship the \xEF\xBF\xBD",
     "b"},
    {"a high escape before another character", R"(\ud83d rocket)", "b",
     "\xEF\xBF\xBD rocket", "b"},
    {"a low escape alone", R"(a\uDE80)", "b", "a\xEF\xBF\xBD", "b"},
    {"a low escape, then a high one", R"(\ude80\ud83d)", "b", "\xEF\xBF\xBD\xEF\xBF\xBD", "b"},
    {"two high escapes, then a low one", R"(\ud83d\ud83d\ude80)", "b",
     "\xEF\xBF\xBD\xF0\x9F\x9A\x80", "b"},
    {"a correct pair", R"(\ud83d\ude80 \uD83D\uDE80)", "b", "\xF0\x9F\x9A\x80 \xF0\x9F\x9A\x80",
     "b"},
    {"a pair split across two strings", R"(a\ud83d)", R"(\ude80b)", "a\xEF\xBF\xBD",
     "\xEF\xBF\xBD"
     "b"},
    {"a high escape, then an escaped letter", R"(\ud83d\u0041)", "b",
     "\xEF\xBF\xBD"
     "A",
     "b"},
    {"an escaped backslash before u", R"(\\ud83d \\\ud83d)", "b",
     "\\ud83d \\\xEF\xBF\xBD", "b"},
};

using Texts = std::pair<std::string, std::string>;

// `record` encodes and decodes back to an equal value.
template <class Record>
void expectReencodes(const Record& record) {
  // Compares against the decoded result itself, so a failed decoding counts as unequal. The
  // replacement character is ordinary text by now and must come back unchanged.
  EXPECT_EQ(Record::decode(record.encode()), record);
}

std::string quoted(std::string_view inside) { return "\"" + std::string(inside) + "\""; }

// The first run is free of escapes. The second carries one text in its name and the other deeper
// down, in the object under "waiting", so that both levels are covered.
std::string stateText(std::string_view first, std::string_view second) {
  return R"({"pid":7,"startedAt":1,"updatedAt":2,"apps":{},"runs":[)"
         R"({"app":"github","ref":"acme/web#1","sessionId":"s","cwd":"/w","startedAt":5},)"
         R"({"app":"github","ref":"acme/web#2","sessionId":"s","cwd":"/w","startedAt":6,"name":)" +
         quoted(first) + R"(,"waiting":{"since":7,"what":)" + quoted(second) + "}}]}";
}

// The name and the reference are raw JSON insides like those in kEscapes.
std::string recordText(std::string_view name, std::string_view ref, std::string_view summons) {
  return R"({"name":)" + quoted(name) + R"(,"summons":")" + std::string(summons) +
         R"(","app":"github","ref":)" + quoted(ref) +
         R"(,"tool":"claude","sessionId":"s","cwd":"/w","startedAt":5})";
}

// A runs.json of a good record, one with the texts in its name and ref, and another good one.
std::string runsText(std::string_view first, std::string_view second) {
  // The good records on either side show whether mending the middle one disturbs its neighbours.
  return "[" + recordText("one", "acme/web#1", "s1") + ",\n" + recordText(first, second, "s2") +
         ",\n" + recordText("three", "acme/web#3", "s3") + "]";
}

// Gives nothing if a run or one of the two fields was lost, so the caller's comparison fails and
// no empty optional is read.
std::optional<Texts> textsOfState(const std::optional<ListenerState>& state) {
  if (!state || state->runs.size() != 2 || !state->runs[1].name || !state->runs[1].waiting) {
    return std::nullopt;
  }
  expectReencodes(*state);
  return Texts{*state->runs[1].name, state->runs[1].waiting->what};
}

// The texts of the middle one of the three records of runsText.
std::optional<Texts> textsOfRuns(const std::vector<RunRecord>& records) {
  if (records.size() != 3) return std::nullopt;
  EXPECT_EQ(records[0].name, "one");
  EXPECT_EQ(records[2].name, "three");
  expectReencodes(records[1]);
  return Texts{records[1].name, records[1].ref};
}

// One way into the library: `texts` puts two string insides into a document, decodes it and
// returns what they read as, or nothing if decoding failed or lost a part.
struct Decoder {
  std::string_view name;
  std::function<std::optional<Texts>(std::string_view, std::string_view)> texts;
};

// Runs each of the ten decoders on each of the nine escapes, 90 combinations in all. The decoders
// that read files share one directory and write their file anew for every combination.
TEST(LoneSurrogateEscape, ReadsAsTheReplacementCharacterInEveryDecoder) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  std::string status = readSample("status.json");
  std::string setup = readSample("setup.json");
  const Decoder decoders[] = {
      {"state file",
       [&](std::string_view first, std::string_view second) {
         // The paths have this directory as their home, so the file written here is the one that
         // VeskFiles::state reads.
         dir.write("state.json", stateText(first, second));
         return textsOfState(VeskFiles::state(paths));
       }},
      {"listener state",
       [](std::string_view first, std::string_view second) {
         auto state = ListenerState::decode(stateText(first, second));
         return textsOfState(state ? std::optional(*state) : std::nullopt);
       }},
      {"runs file",
       [&](std::string_view first, std::string_view second) {
         dir.write("runs.json", runsText(first, second));
         return textsOfRuns(VeskFiles::runs(paths));
       }},
      {"runs reader",
       [&](std::string_view first, std::string_view second) -> std::optional<Texts> {
         RunsReader reader(paths);
         std::string text = runsText(first, second);
         dir.write("runs.json", text);
         // This first read has to come before the file grows, because the append below is meant to
         // be met by a reader that already knows the earlier records.
         std::optional<Texts> texts = textsOfRuns(reader.read().records);
         // An appended element is decoded by itself.
         text.back() = ',';
         // The closing bracket has just become a comma, so the file keeps its earlier elements
         // byte for byte and gains a fourth.
         dir.write("runs.json", text + recordText(first, second, "s4") + "]");
         const std::vector<RunRecord>& records = reader.read().records;
         if (records.size() != 4) return std::nullopt;
         // The fourth record holds the same two texts as the middle one, so decoding it by itself
         // must give the same result as decoding it with the whole file.
         EXPECT_EQ(Texts(records[3].name, records[3].ref), texts);
         return texts;
       }},
      {"run record",
       [](std::string_view first, std::string_view second) -> std::optional<Texts> {
         auto record = RunRecord::decode(recordText(first, second, "s2"));
         if (!record) return std::nullopt;
         expectReencodes(*record);
         return Texts{record->name, record->ref};
       }},
      {"progress file",
       [&](std::string_view first, std::string_view second) -> std::optional<Texts> {
         // Each line is a document of its own, so a pair split across the two texts is also split
         // across two documents and must not be joined.
         std::filesystem::path file =
             dir.write("steps.ndjson", R"({"at":1,"line":)" + quoted(first) + "}\n" +
                                           R"({"at":2,"line":)" + quoted(second) + "}\n");
         std::vector<Step> steps = VeskFiles::steps(file);
         if (steps.size() != 2) return std::nullopt;
         return Texts{steps[0].line, steps[1].line};
       }},
      {"progress step",
       [](std::string_view first, std::string_view second) -> std::optional<Texts> {
         auto one = Step::decode(R"({"at":1,"line":)" + quoted(first) + "}");
         auto two = Step::decode(R"({"at":2,"line":)" + quoted(second) + "}");
         if (!one || !two) return std::nullopt;
         expectReencodes(*one);
         return Texts{one->line, two->line};
       }},
      {"status report",
       [&](std::string_view first, std::string_view second) -> std::optional<Texts> {
         // Swaps the sample's single root for two, so the sample has to contain exactly this text.
         auto decoded = StatusInfo::decode(replacedOnce(status, R"("roots": ["/Users/me/src"])",
                                                        R"("roots": [)" + quoted(first) + ", " +
                                                            quoted(second) + "]"));
         if (!decoded || decoded->settings.roots.size() != 2) return std::nullopt;
         expectReencodes(*decoded);
         return Texts{decoded->settings.roots[0], decoded->settings.roots[1]};
       }},
      {"doctor report",
       [](std::string_view first, std::string_view second) -> std::optional<Texts> {
         auto decoded = DoctorInfo::decode(R"({"machine": [{"level": "info", "what": )" +
                                           quoted(first) + R"(, "detail": )" + quoted(second) +
                                           R"(}], "vesk": []})");
         if (!decoded || decoded->machine.size() != 1) return std::nullopt;
         expectReencodes(*decoded);
         // An absent detail turns into an empty string, which matches no expected second text, so
         // losing it still fails the test.
         return Texts{decoded->machine[0].what, decoded->machine[0].detail.value_or("")};
       }},
      {"setup report",
       [&](std::string_view first, std::string_view second) -> std::optional<Texts> {
         // The replaced check has no detail in the sample and gets one here. It has to be the
         // first entry under "machine", since that is the one read back.
         auto decoded = SetupInfo::decode(replacedOnce(
             setup, R"({"level": "ok", "what": "git is installed"})",
             R"({"level": "ok", "what": )" + quoted(first) + R"(, "detail": )" + quoted(second) +
                 "}"));
         if (!decoded || decoded->machine.empty()) return std::nullopt;
         expectReencodes(*decoded);
         return Texts{decoded->machine[0].what, decoded->machine[0].detail.value_or("")};
       }},
  };
  for (const Decoder& decoder : decoders) {
    for (const Escapes& c : kEscapes) {
      SCOPED_TRACE(std::string(decoder.name) + ": " + std::string(c.name));
      // A decoder that returned nothing is unequal to any pair of texts, so this one comparison
      // also catches a failed decoding.
      EXPECT_EQ(decoder.texts(c.first, c.second),
                Texts(std::string(c.firstText), std::string(c.secondText)));
    }
  }
}

TEST(LoneSurrogateEscape, EncodesAsTheReplacementCharacterItself) {
  auto step = Step::decode(R"({"at":1,"line":"Ship the \ud83d"})");
  ASSERT_TRUE(step);
  EXPECT_EQ(step->encode(), R"({"at":1,"line":"Ship the )"
                            "\xEF\xBF\xBD"
                            R"("})");
}

// Only the escape is mended: a document at fault in any other way still fails as a whole.
TEST(LoneSurrogateEscape, LeavesEveryOtherFaultAFailure) {
  TempDir dir;
  struct Case {
    std::string_view name;
    std::string line;
  };
  const Case cases[] = {
      {"an unknown escape after it", R"({"at":1,"line":"\ud83d\x"})"},
      {"a bad hexadecimal escape after it", R"({"at":1,"line":"\ud83d\uZZZZ"})"},
      {"an escape cut short", R"({"at":1,"line":"\ud83"})"},
      {"an escaped surrogate outside a string", R"({"at":1,"line":"a"\ud83d})"},
      {"the surrogate as raw bytes", "{\"at\":1,\"line\":\"\xED\xA0\xBD \\ud83d\"}"},
      {"invalid UTF-8 beside it", "{\"at\":1,\"line\":\"\xFF \\ud83d\"}"},
      {"a document cut short", R"({"at":1,"line":"\ud83d")"},
      {"a wrong type", R"({"at":"\ud83d","line":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Step::decode(c.line).has_value());
    std::filesystem::path file = dir.write("steps.ndjson", c.line + "\n");
    // Reading the same line from a progress file gives no step for it, where decoding it directly
    // reports a failure.
    EXPECT_TRUE(VeskFiles::steps(file).empty());
  }
}

}  // namespace
}  // namespace vesk
