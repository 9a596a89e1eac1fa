/*
 * Checks that a login item counts as on by its case and its enabled flag alone, while equality
 * also takes the approval flag into account.
 */
#include <gtest/gtest.h>

#include "VeskKit/LoginItem.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

TEST(LoginItem, IsOnFollowsEnabledWhateverApprovalSays) {
  struct Case {
    LoginItem item;
    bool on;
  };
  // For an app only the first flag decides; the second takes both values beside each to show that
  // it has no say.
  const Case cases[] = {
      {LoginItem::app(true, false), true},  {LoginItem::app(true, true), true},
      {LoginItem::app(false, true), false}, {LoginItem::app(false, false), false},
      {LoginItem::veskctl(), true},         {LoginItem::none(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.item));
    EXPECT_EQ(c.item.isOn(), c.on);
  }
}

TEST(LoginItem, EqualWhenCaseAndFlagsAreEqual) {
  EXPECT_NE(LoginItem::app(true, false), LoginItem::app(true, true));
  EXPECT_EQ(LoginItem::app(true, true), LoginItem::app(true, true));
  EXPECT_NE(LoginItem::veskctl(), LoginItem::none());
  EXPECT_EQ(LoginItem{}, LoginItem::none());
}

}  // namespace
}  // namespace vesk
