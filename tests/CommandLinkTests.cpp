/*
 * Checks two pure functions by value: one judges a map of link names and targets against the
 * expected path, the other builds a shell line as text. No link is created and no command is run
 * here.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/CommandLink.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

using CommandLink::State;

TEST(CommandLinkState, JudgesTheTwoLinks) {
  const std::string target = "/opt/v/veskctl";
  struct Case {
    std::map<std::string, std::string> links;
    State state;
  };
  // Both names must hold the target to count as installed; with only one present and right, the
  // reported path is empty. If both are wrong, veskctl's is reported. Even a trailing slash makes
  // a path differ.
  const Case cases[] = {
      {{}, State::missing()},
      {{{"other", "/opt/x"}}, State::missing()},
      {{{"veskctl", target}, {"vesk", target}}, State::installed()},
      {{{"veskctl", target}}, State::other("")},
      {{{"vesk", target}}, State::other("")},
      {{{"veskctl", "/opt/x"}, {"vesk", target}}, State::other("/opt/x")},
      {{{"veskctl", target}, {"vesk", "/opt/y"}}, State::other("/opt/y")},
      {{{"veskctl", "/opt/x"}, {"vesk", "/opt/y"}}, State::other("/opt/x")},
      {{{"vesk", "/opt/y"}}, State::other("/opt/y")},
      {{{"veskctl", target + "/"}, {"vesk", target}}, State::other(target + "/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.state));
    EXPECT_EQ(CommandLink::state(c.links, target), c.state);
  }
}

TEST(CommandLinkInstallCommand, QuotesEveryPath) {
  EXPECT_EQ(CommandLink::installCommand("/opt/v/veskctl"),
            "mkdir -p '/usr/local/bin' && ln -sf '/opt/v/veskctl' '/usr/local/bin/veskctl' && "
            "ln -sf '/opt/v/veskctl' '/usr/local/bin/vesk'");
  // The quote in it's becomes '\'' (close, escaped quote, reopen), and $(rm -rf ~) stays literal.
  EXPECT_EQ(CommandLink::installCommand("/opt/it's/$(rm -rf ~)"),
            "mkdir -p '/usr/local/bin' && ln -sf '/opt/it'\\''s/$(rm -rf ~)' "
            "'/usr/local/bin/veskctl' && ln -sf '/opt/it'\\''s/$(rm -rf ~)' '/usr/local/bin/vesk'");
}

}  // namespace
}  // namespace vesk
