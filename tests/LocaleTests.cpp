/*
 * Checks how a locale name as POSIX systems or language tags write it becomes a canonical id, and
 * which environment variable supplies the name.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "VeskKit/Locale.hpp"
#include "tests/Printers.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

TEST(LocaleNamed, CanonicalisesPosixAndLanguageTagNames) {
  struct Case {
    std::string_view name;
    std::string_view id;
  };
  // The character set is dropped and a hyphen becomes an underscore. A modifier may become a
  // script placed before the region (sr_RS@latin gives sr_Latn_RS), a variant at the end, or
  // nothing, as with @euro, while a keyword such as calendar stays. A name with no language, like
  // ".UTF-8", falls back to en_US_POSIX.
  for (const Case& c :
       {Case{"en_US", "en_US"}, Case{"de_DE.UTF-8", "de_DE"}, Case{"de_DE.utf8", "de_DE"},
        Case{"de-DE", "de_DE"}, Case{"de_DE@euro", "de_DE"},
        Case{"de_DE.ISO-8859-15@euro", "de_DE"}, Case{"sr_RS@latin", "sr_Latn_RS"},
        Case{"sr_RS.UTF-8@latin", "sr_Latn_RS"}, Case{"uz_UZ@cyrillic", "uz_Cyrl_UZ"},
        Case{"ca_ES.UTF-8@valencia", "ca_ES_VALENCIA"},
        Case{"ja_JP@calendar=japanese", "ja_JP@calendar=japanese"}, Case{"C", "en_US_POSIX"},
        Case{"POSIX", "en_US_POSIX"}, Case{"C.UTF-8", "en_US_POSIX"}, Case{"", "en_US_POSIX"},
        Case{".UTF-8", "en_US_POSIX"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Locale::named(c.name), Locale{std::string(c.id)});
  }
}

TEST(LocaleCurrent, TakesTheFirstNonEmptyOfLcAllLcTimeAndLang) {
  struct Case {
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    std::string_view id;
  };
  for (const Case& c :
       {Case{"fr_FR.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", "fr_FR"},
        Case{"", "de_DE.UTF-8", "en_GB.UTF-8", "de_DE"},
        Case{nullptr, nullptr, "en_GB.UTF-8", "en_GB"}, Case{"", "", "C.UTF-8", "en_US_POSIX"},
        Case{nullptr, nullptr, nullptr, "en_US_POSIX"}}) {
    SCOPED_TRACE(c.id);
    // Every row covers all three variables, so the settings of the machine running the test cannot
    // decide the result.
    testing::ScopedEnvironment environment{
        {"LC_ALL", c.lcAll}, {"LC_TIME", c.lcTime}, {"LANG", c.lang}};
    EXPECT_EQ(Locale::current(), Locale{std::string(c.id)});
  }
}

}  // namespace
}  // namespace vesk
