/*
 * Tells whether something starts the listener at login by visiting the kind of item held.
 */
#include "VeskKit/LoginItem.hpp"

#include "VeskKit/Enumeration.hpp"

namespace vesk {

bool LoginItem::isOn() const {
  return std::visit(
      Overloaded{[](const App& item) { return item.enabled; }, [](const Veskctl&) { return true; },
                 [](const None&) { return false; }},
      kind);
}

}  // namespace vesk
