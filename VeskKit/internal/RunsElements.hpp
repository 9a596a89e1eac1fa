#pragma once

// What RunsReader keeps of the last runs.json in place of its bytes: where each top-level
// element lay, a keyed digest of its bytes and whether it read as a record; and how the
// elements of a new file are matched with those by their digests.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "VeskKit/internal/KeyedDigest.hpp"

namespace vesk {

constexpr std::size_t kNoElement = static_cast<std::size_t>(-1);

// One top-level element of a file.
class Element {
 public:
  Element(std::size_t offset, std::size_t size)
      : offset_(static_cast<std::uint32_t>(offset)), size_(static_cast<std::uint32_t>(size)) {}

  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] std::size_t size() const { return size_ & ~kRecordBit; }
  [[nodiscard]] std::size_t end() const { return offset() + size(); }
  [[nodiscard]] bool isRecord() const { return (size_ & kRecordBit) != 0; }
  [[nodiscard]] const KeyedDigest& digest() const { return digest_; }
  // Whether its bytes and `other`'s are the same, by their digests.
  [[nodiscard]] bool sameAs(const Element& other) const {
    return size() == other.size() && digest_ == other.digest_;
  }

  void setRecord() { size_ |= kRecordBit; }
  // `bytes` are the element's own.
  void setDigest(std::string_view bytes) { digest_ = KeyedDigest::of(bytes); }
  void move(std::size_t by, bool forward) {
    offset_ = static_cast<std::uint32_t>(forward ? offset_ + by : offset_ - by);
  }

 private:
  // Files are at most PaddedBytes::kMaxSize (2^30) bytes, so offsets and sizes fit in 31 bits.
  static constexpr std::uint32_t kRecordBit = std::uint32_t{1} << 31;
  std::uint32_t offset_;
  std::uint32_t size_;
  KeyedDigest digest_{};
};

// The old elements by their digests: an open-addressing table of indices.
class ElementTable {
 public:
  explicit ElementTable(const std::vector<Element>& elements);
  // The first old element with the bytes of `element`, or kNoElement.
  [[nodiscard]] std::size_t find(const Element& element) const;

 private:
  const std::vector<Element>* elements_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// Finds old elements with the bytes of new ones: first where an edit is expected to leave
// them, then by a scan of all of them, and after a few misses through a table of all of them
// (a few misses are new or rewritten elements, for which a scan is cheaper than a table).
class Matcher {
 public:
  // `scans`: how many misses are looked up by a scan before the table is built.
  Matcher(const std::vector<Element>& elements, std::size_t scans)
      : elements_(&elements), scans_(scans) {}

  // The old element with the bytes of `element`, or kNoElement; tries `guesses` first.
  std::size_t find(const Element& element, std::initializer_list<std::size_t> guesses);
  // The index among the old records of old element `i`, which is one.
  std::size_t recordOf(std::size_t i);

 private:
  const std::vector<Element>* elements_;
  std::size_t scans_;
  std::size_t misses_ = 0;
  std::optional<ElementTable> table_;
  std::vector<std::uint32_t> records_;
};

}  // namespace vesk
