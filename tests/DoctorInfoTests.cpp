/*
 * Decodes DoctorInfo from JSON text in two ways: one full document is compared with an expected
 * value that then goes through a round trip, and a table of bad documents must each fail at the
 * path named beside it.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/DoctorInfo.hpp"
#include "tests/Printers.hpp"
#include "tests/Samples.hpp"

namespace vesk {
namespace {

using Level = SetupInfo::Level;

TEST(DoctorInfoDecode, ReadsBothListsOfChecks) {
  // Keys that DoctorInfo doesn't know (`extra`, `version`) are skipped, and a null `detail` counts
  // as absent, since the expected value leaves it unset.
  auto decoded = DoctorInfo::decode(R"({
    "machine": [{"level": "ok", "what": "git"}, {"level": "info", "what": "macOS", "detail": "15"}],
    "vesk": [{"level": "warn", "what": "paused", "detail": null, "fix": "veskctl resume"},
             {"level": "fail", "what": "no app paired", "extra": true}],
    "version": 2})");
  DoctorInfo expected{
      .machine = {{.level = Level::ok, .what = "git"},
                  {.level = Level::info, .what = "macOS", .detail = "15"}},
      .vesk = {{.level = Level::warn, .what = "paused", .fix = "veskctl resume"},
               {.level = Level::fail, .what = "no app paired"}},
  };
  EXPECT_EQ(decoded, expected);
  testing::expectRoundTrip(expected);
  EXPECT_EQ(expected.vesk[0].id(), "paused");
}

TEST(DoctorInfoDecode, FailsAsAWholeNamingThePath) {
  // Both lists are required, though either may be empty. Input that isn't JSON fails with an empty
  // path.
  const testing::DecodeFailure cases[] = {
      {R"({"machine": []})", "vesk"},
      {R"({"machine": [], "vesk": null})", "vesk"},
      {R"({"machine": [], "vesk": [{"level": "error", "what": "x"}]})", "vesk[0].level"},
      {R"({"machine": [{"level": "ok"}], "vesk": []})", "machine[0].what"},
      {R"({"machine": [{"level": null, "what": "x"}], "vesk": []})", "machine[0].level"},
      {R"({"machine": {}, "vesk": []})", "machine"},
      {"", ""},
      {"doctor: all good", ""},
  };
  testing::expectDecodeFailures<DoctorInfo>(cases);
}

}  // namespace
}  // namespace vesk
