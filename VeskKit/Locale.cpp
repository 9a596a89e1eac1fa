/*
 * Turns POSIX locale names and environment settings into canonical ICU ids. current() picks a
 * variable and passes it to named(), which splits off the code set and modifier, rebuilds the id
 * and has ICU canonicalize it.
 */
#include "VeskKit/Locale.hpp"

#include <unicode/uloc.h>

#include <cstdlib>
#include <vector>

namespace vesk {
namespace {

constexpr std::string_view kPosix = "en_US_POSIX";

// glibc writes the script of a locale as a modifier; ICU wants it as a subtag.
std::string_view scriptOfModifier(std::string_view modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  if (modifier == "devanagari") return "Deva";
  return {};
}

std::string canonical(const std::string& id) {
  std::vector<char> buffer(ULOC_FULLNAME_CAPACITY);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uloc_canonicalize(id.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &status);
  // On overflow ICU returns the length it needs, without the terminator. The status must be reset
  // before the second call, because ICU functions do nothing when given a failed status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    buffer.resize(static_cast<std::size_t>(length) + 1);
    status = U_ZERO_ERROR;
    length =
        uloc_canonicalize(id.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &status);
  }
  if (U_FAILURE(status) || length <= 0) return std::string(kPosix);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

Locale Locale::current() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (value != nullptr && *value != '\0') return named(value);
  }
  return named("");
}

Locale Locale::named(std::string_view name) {
  // POSIX form: language[_territory][.codeset][@modifier]. An ICU keyword list
  // ("@calendar=...") is not a modifier and goes to ICU as it is.
  std::string_view base = name;
  std::string_view modifier;
  std::string_view keywords;
  if (std::size_t at = name.find('@'); at != std::string_view::npos) {
    base = name.substr(0, at);
    // An "=" after the "@" marks a keyword list.
    if (name.find('=', at) == std::string_view::npos) {
      modifier = name.substr(at + 1);
    } else {
      keywords = name.substr(at);
    }
  }
  base = base.substr(0, base.find('.'));
  // "C.UTF-8" has become "C" by now. A modifier or keyword list is dropped in this case too.
  if (base.empty() || base == "C" || base == "POSIX") return Locale{std::string(kPosix)};

  std::string id(base);
  if (std::string_view script = scriptOfModifier(modifier); !script.empty()) {
    // The script goes between language and territory: "sr_RS" with "latin" splits into "sr" and
    // "_RS" and becomes "sr_Latn_RS".
    std::size_t separator = id.find_first_of("_-");
    std::string territory = separator == std::string::npos ? "" : id.substr(separator);
    id = id.substr(0, separator) + "_" + std::string(script) + territory;
  } else if (!modifier.empty() && modifier != "euro") {
    id += "@" + std::string(modifier);
  }
  id += keywords;
  return Locale{canonical(id)};
}

}  // namespace vesk
