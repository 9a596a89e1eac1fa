/*
 * Checks where the program keeps its files: the home folder chosen from an environment map, the
 * fixed names below it, and the step file built from an app and a summons. Each table row is
 * compared as a std::filesystem::path, which matches by component, so a doubled slash makes no
 * difference.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "VeskKit/VeskPaths.hpp"

namespace vesk {
namespace {

TEST(VeskPathsFromEnvironment, UsesANonEmptyVeskHomeAsItStands) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::filesystem::path home;
  };
  const std::string fallback = "/home/me/Library/Application Support/Vesk";
  const Case cases[] = {
      {{{"VESK_HOME", "/data/v"}, {"HOME", "/home/me"}}, "/data/v"},
      {{{"VESK_HOME", "~/v"}}, "~/v"},
      {{{"VESK_HOME", "rel/dir"}}, "rel/dir"},
      {{{"VESK_HOME", ""}}, fallback},
      {{}, fallback},
  };
  const char* savedHome = std::getenv("HOME");
  // Copied at once, because the setenv that follows may invalidate the pointer getenv returned.
  std::string saved = savedHome != nullptr ? savedHome : "";
  ::setenv("HOME", "/home/me/", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    EXPECT_EQ(VeskPaths::fromEnvironment(c.environment).home, c.home);
  }
  if (savedHome != nullptr) ::setenv("HOME", saved.c_str(), 1);
}

TEST(VeskPathsFiles, AreComponentsOfHomeWithOrWithoutATrailingSlash) {
  for (const char* home : {"/d/v", "/d/v/"}) {
    SCOPED_TRACE(home);
    VeskPaths paths{.home = home};
    EXPECT_EQ(paths.state(), "/d/v/state.json");
    EXPECT_EQ(paths.runs(), "/d/v/runs.json");
    EXPECT_EQ(paths.paused(), "/d/v/paused");
    EXPECT_EQ(paths.runsFolder(), "/d/v/runs");
    EXPECT_EQ(paths.steps("a", "b"), "/d/v/runs/a.b.ndjson");
  }
}

TEST(VeskPathsSteps, KeepsTheNameUnchangedUnlessItWouldLeaveTheRunsFolder) {
  struct Case {
    std::string_view app;
    std::string_view summons;
    std::filesystem::path file;
  };
  // A slash alone is kept (a.example/claude), and so is a name of dots without one. Names that
  // would climb out get %2F for each slash. The last row gives its length, 4, since a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"github", "s-1", "/v/runs/github.s-1.ndjson"},
      {"a.example/claude", "s1", "/v/runs/a.example/claude.s1.ndjson"},
      {"", "", "/v/runs/..ndjson"},
      {"..", "x", "/v/runs/...x.ndjson"},
      {"/etc/passwd", "x", "/v/runs//etc/passwd.x.ndjson"},
      {"../../etc/passwd", "x", "/v/runs/..%2F..%2Fetc%2Fpasswd.x.ndjson"},
      {"a", "x/../../../y", "/v/runs/a.x%2F..%2F..%2F..%2Fy.ndjson"},
      {"a", std::string_view("x\0/y", 4), "/v/runs/a.x%00%2Fy.ndjson"},
  };
  VeskPaths paths{.home = "/v"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::path file = paths.steps(c.app, c.summons);
    EXPECT_EQ(file, c.file);
    // Normalizing resolves any ".." first; rfind from position 0 then tests the prefix.
    EXPECT_EQ(file.lexically_normal().string().rfind("/v/runs/", 0), 0u);
  }
}

}  // namespace
}  // namespace vesk
