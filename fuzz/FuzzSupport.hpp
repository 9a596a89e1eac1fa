#pragma once

// What the libFuzzer harnesses share: a property check that stops the run with the input
// saved, the cutting of one input into documents and numbers, a data directory to write
// fuzzed files into, and the encode-decode round trip every record must survive.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Lossy.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/VeskPaths.hpp"

// Aborts, so that libFuzzer keeps the input, when a property does not hold.
#define FUZZ_CHECK(condition) \
  ((condition) ? void() : ::vesk::fuzz::fail(#condition, __FILE__, __LINE__))

namespace vesk::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each "\n--\n" into at most `count` pieces, the last keeping the rest;
// missing pieces are empty. JSON never holds a raw line break inside a string, so seeds are
// plain documents one after the other.
inline std::vector<std::string_view> pieces(std::string_view input, std::size_t count) {
  static constexpr std::string_view separator = "\n--\n";
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  out.push_back(input);
  out.resize(count);
  return out;
}

// Numbers taken from the front of some bytes as they lie in memory (any bit pattern, NaNs and
// infinities included); zero once the bytes run out.
class Numbers {
 public:
  explicit Numbers(std::string_view bytes) : bytes_(bytes) {}

  template <class T>
  T take() {
    T value{};
    if (bytes_.size() >= sizeof(T)) {
      std::memcpy(&value, bytes_.data(), sizeof(T));
      bytes_.remove_prefix(sizeof(T));
    } else {
      bytes_ = {};
    }
    return value;
  }

  // One of `choices`, picked by the next byte.
  template <class T, std::size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[take<std::uint8_t>() % N];
  }

 private:
  std::string_view bytes_;
};

// A data directory of this process's own, removed when the process ends normally.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp", __FILE__, __LINE__);
    paths_.home = pattern;
  }
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(paths_.home, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const VeskPaths& paths() const { return paths_; }

  // Replaces the file at `path` with exactly `bytes`. A new file each time: ext4 writes a
  // truncated file out to disk when it is closed, which costs milliseconds per input.
  static void write(const std::filesystem::path& path, std::string_view bytes) {
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("write", __FILE__, __LINE__);
  }

 private:
  VeskPaths paths_;
};

// What decodes encodes, decodes again to an equal value, and encodes to the same text.
template <class T>
void roundTrips(const T& value) {
  std::string json = value.encode();
  auto again = T::decode(json);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == value);
  FUZZ_CHECK(again->encode() == json);
}

// A fuzzed state.json and runs.json as the readers take them: nothing, and no records, when
// they do not decode.
inline std::optional<ListenerState> stateOf(std::string_view json) {
  std::expected<ListenerState, DecodeError> state = ListenerState::decode(json);
  return state ? std::optional(std::move(*state)) : std::nullopt;
}
inline std::vector<RunRecord> recordsOf(std::string_view json) {
  std::expected<Lossy<RunRecord>, DecodeError> records = Lossy<RunRecord>::decode(json);
  return records ? std::move(records->elements) : std::vector<RunRecord>{};
}

}  // namespace vesk::fuzz
