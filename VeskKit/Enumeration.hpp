#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vesk {

// The case of enumeration E whose raw value is exactly `raw` (case-sensitive), or nothing.
// Each enumeration with raw values specialises it beside its declaration.
template <class E>
[[nodiscard]] std::optional<E> fromRaw(std::string_view raw);

// The case of enumeration E whose integer raw value is `raw`, or nothing. Specialised beside
// each enumeration with integer raw values.
template <class E>
[[nodiscard]] std::optional<E> fromRaw(int raw);

// Every case of enumeration E, in declaration order. Specialised beside each enumeration
// whose cases are listed.
template <class E>
[[nodiscard]] std::span<const E> allCases();

// Visitor helper: std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v).
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace vesk
