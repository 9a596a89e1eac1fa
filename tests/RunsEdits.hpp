#pragma once

// runs.json as the control tool writes it, edited the ways it changes and the ways it breaks:
// for the tests of everything that follows the file read by read.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/VeskPaths.hpp"

namespace vesk::testing {

inline std::string record(std::size_t n, std::string_view extra = "") {
  return R"({"name":"Run )" + std::to_string(n) + R"(","summons":"s)" + std::to_string(n) +
         R"(","app":"github","ref":"acme/web#)" + std::to_string(n % 97) +
         R"(","tool":"claude","sessionId":"session","cwd":"/w","startedAt":)" +
         std::to_string(1000 + n) + std::string(extra) + "}";
}

// Replaces runs.json the way the control tool does: a new file renamed over the old one.
inline void replace(const VeskPaths& paths, std::string_view contents) {
  std::filesystem::path temporary = paths.home / ".runs.json.tmp";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
  std::filesystem::rename(temporary, paths.runs());
}

// Writes runs.json where it is, keeping its inode.
inline void overwrite(const VeskPaths& paths, std::string_view contents) {
  std::ofstream(paths.runs(), std::ios::binary | std::ios::trunc)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Documents made of the elements runs.json holds, edited the ways it changes and the ways it
// breaks. Every file is read by both readers; they must agree on every one.
class Documents {
 public:
  explicit Documents(std::uint32_t seed) : random_(seed) {}

  // The next file's contents, after one random edit.
  std::string next() {
    std::size_t kind = pick(100);
    if (kind < 25) {
      elements_.push_back(fresh());
    } else if (kind < 35 && !elements_.empty()) {
      elements_.back() = finished(elements_.back());
    } else if (kind < 43 && !elements_.empty()) {
      elements_.erase(elements_.begin(),
                      elements_.begin() +
                          static_cast<long>(1 + pick(std::min<std::size_t>(elements_.size(), 4))));
    } else if (kind < 50 && !elements_.empty()) {
      elements_.erase(elements_.begin());
      elements_.push_back(fresh());
    } else if (kind < 56 && !elements_.empty()) {
      std::size_t i = pick(elements_.size());
      elements_[i] = finished(elements_[i]);
    } else if (kind < 62 && !elements_.empty()) {
      std::size_t from = pick(elements_.size());
      elements_.insert(elements_.begin() + static_cast<long>(pick(elements_.size() + 1)),
                       elements_[from]);
    } else if (kind < 66 && elements_.size() > 1) {
      std::swap(elements_[pick(elements_.size())], elements_[pick(elements_.size())]);
    } else if (kind < 72) {
      style_ = pick(4);
    } else if (kind < 76) {
      elements_.push_back(foreign());
    } else if (kind < 79) {
      elements_.clear();
    } else if (kind < 86) {
      std::string text = render();
      return text.substr(0, pick(text.size() + 1));  // torn
    } else if (kind < 96) {
      return garbled(render());
    }
    return render();
  }

 private:
  std::size_t pick(std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
  }

  std::string fresh() {
    std::size_t n = counter_++;
    switch (pick(6)) {
      case 0:  // texts with the characters that delimit values, escaped and not
        return record(n, R"(,"url":"https://x/\"q\",[{]}\\","herdr":true)");
      case 1:  // fields in another order, a repeated key and a foreign member
        return R"({ "startedAt" : 1e3 , "cwd":"/é\u00e9","summons":"d)" + std::to_string(n) +
               R"(","name":"a","app":"b","ref":"c","tool":"codex","sessionId":"x",)"
               R"("name":"second","extra":[1,{"a":[]}],"finishedAt":null })";
      default:
        return record(n);
    }
  }

  std::string finished(std::string element) {
    if (element.empty() || element.back() != '}') return element;
    element.pop_back();
    return element + R"(,"finishedAt":)" + std::to_string(5000 + pick(100)) + R"(,"outcome":")" +
           (pick(2) == 0 ? "done" : "failed") + "\"}";
  }

  std::string foreign() {
    static const std::string kForeign[] = {"7",
                                           "null",
                                           "\"s\"",
                                           "{}",
                                           "[]",
                                           "true",
                                           "-0.5e-3",
                                           R"({"name":"n"})",
                                           record(0, R"(,"outcome":"cancelled")"),
                                           std::string(1022, '[') + std::string(1022, ']'),
                                           std::string(1023, '[') + std::string(1023, ']'),
                                           std::string(1024, '[') + std::string(1024, ']')};
    return kForeign[pick(std::size(kForeign))];
  }

  std::string render() {
    static constexpr std::string_view kSeparators[] = {",", ",\n  ", " , ", ",\r\n\t"};
    std::string text = style_ == 2 ? " \n[" : "[";
    if (style_ == 1) text += "\n  ";
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (i > 0) text += kSeparators[style_];
      text += elements_[i];
    }
    text += style_ == 1 ? "\n]\n" : "]";
    return text;
  }

  std::string garbled(std::string text) {
    static constexpr std::string_view kBytes[] = {"\xff", "\xc3", "\x00", ",", "]", "[",  "{",
                                                  "\"",   "\\",   " ",    "x", "0", ",,", "}{"};
    std::string_view bytes = kBytes[pick(std::size(kBytes))];
    std::size_t at = pick(text.size() + 1);
    switch (pick(4)) {
      case 0:
        text.insert(at, bytes);
        break;
      case 1:
        if (at < text.size()) text.replace(at, 1, bytes);
        break;
      case 2:
        text += bytes;
        break;
      default:
        text = std::string(bytes) + text;
    }
    return text;
  }

  std::mt19937 random_;
  std::vector<std::string> elements_;
  std::size_t counter_ = 0;
  std::size_t style_ = 0;
};

}  // namespace vesk::testing
