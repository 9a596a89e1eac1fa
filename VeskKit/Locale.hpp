#pragma once

#include <string>
#include <string_view>

namespace vesk {

// A locale for dates and times: a canonical ICU locale id such as "en_US", "de_DE" or
// "sr_Latn_RS". An id without data of its own formats as its nearest parent with data, else as
// the Unicode library's default locale (the process's locale); one the library cannot read at
// all ("a@b") formats as "en_US_POSIX".
struct Locale {
  std::string id{};  // "" formats as "en_US_POSIX" too

  // The user's locale for times: the first non-empty of $LC_ALL, $LC_TIME and $LANG, read
  // afresh on each call, as named() takes it.
  [[nodiscard]] static Locale current();

  // The locale a POSIX or BCP 47 name stands for: the code set is dropped ("de_DE.UTF-8" gives
  // "de_DE"), a script modifier becomes the script ("sr_RS@latin" gives "sr_Latn_RS"), "@euro"
  // is dropped, and "", "C" and "POSIX" (with any code set) give "en_US_POSIX".
  [[nodiscard]] static Locale named(std::string_view name);

  bool operator==(const Locale&) const = default;
};

}  // namespace vesk
