#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vesk {

// Every case of enumeration E, in declaration order. Specialised beside each enumeration
// whose cases are listed.
template <class E>
[[nodiscard]] std::span<const E> allCases();

// The case of enumeration E whose raw value (`rawValue`, declared beside E) is exactly `raw`
// (case-sensitive), or nothing.
template <class E>
[[nodiscard]] std::optional<E> fromRaw(std::string_view raw) {
  for (E value : allCases<E>()) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

// The same for an enumeration whose raw values are integers.
template <class E>
[[nodiscard]] std::optional<E> fromRaw(int raw) {
  for (E value : allCases<E>()) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

// Visitor helper: std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v).
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace vesk
