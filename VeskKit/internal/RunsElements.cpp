/*
 * Looks up old elements by content, the cheapest way first: guessed places, then linear scans,
 * then a hash table built on demand. Matcher points to the caller's vector and builds the table
 * and the record counts from it once, so the vector must outlive it and stay unchanged.
 */
#include "VeskKit/internal/RunsElements.hpp"

namespace vesk {

ElementTable::ElementTable(const std::vector<Element>& elements) : elements_(&elements) {
  // At least half of the slots stay empty, so a probe always meets one and ends: 9 elements get 32
  // slots.
  std::size_t size = 16;
  while (size < elements.size() * 2) size *= 2;
  slots_.assign(size, 0);
  mask_ = size - 1;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::size_t slot = elements[i].digest().low & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    // Stored as index plus one, because 0 marks an empty slot.
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::size_t ElementTable::find(const Element& element) const {
  std::size_t i = kNoElement;
  for (std::size_t slot = element.digest().low & mask_; slots_[slot] != 0;
       slot = (slot + 1) & mask_) {
    // Duplicates have slots of their own; the smallest index wins, as in Matcher's scan.
    std::size_t candidate = slots_[slot] - 1;
    if ((*elements_)[candidate].sameAs(element) && candidate < i) i = candidate;
  }
  return i;
}

std::size_t Matcher::find(const Element& element, std::initializer_list<std::size_t> guesses) {
  const std::vector<Element>& elements = *elements_;
  for (std::size_t guess : guesses) {
    if (guess < elements.size() && elements[guess].sameAs(element)) return guess;
  }
  // With scans_ at 2, the first two failed guesses scan and the third builds the table.
  if (misses_++ < scans_) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].sameAs(element)) return i;
    }
    return kNoElement;
  }
  if (!table_) table_.emplace(elements);
  return table_->find(element);
}

std::size_t Matcher::recordOf(std::size_t i) {
  if (records_.empty()) {
    const std::vector<Element>& elements = *elements_;
    records_.resize(elements.size());
    std::uint32_t count = 0;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      // Counts the records before e: record, other, record gives 0, 1, 1.
      records_[e] = count;
      if (elements[e].isRecord()) ++count;
    }
  }
  return records_[i];
}

}  // namespace vesk
