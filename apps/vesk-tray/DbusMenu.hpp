#pragma once

// The tray's menu on the bus: com.canonical.dbusmenu version 3, exporting a MenuItem tree.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apps/vesk-tray/Bus.hpp"
#include "apps/vesk-tray/MenuModel.hpp"

namespace vesk::tray {

// `text` as a dbusmenu label that hosts draw as written: there a "_" marks the next letter as
// the item's access key and "__" stands for one "_", so each "_" is doubled.
[[nodiscard]] std::string menuLabel(std::string_view text);

class DbusMenu {
 public:
  static constexpr std::string_view path = "/MenuBar";

  struct Handlers {
    // An item was clicked.
    std::function<void(const MenuAction&)> clicked{};
    // The host is about to show the submenu with key `key` ("root" for the menu itself).
    std::function<void(const std::string& key)> opening{};
  };

  DbusMenu(Bus& bus, Handlers handlers);

  // Exports the object.
  void start();
  // Shows `root`. An item keeps its id while it stays in its place; kept items whose properties
  // changed are signalled with ItemsPropertiesUpdated. When items came, went or moved (a moved
  // item has a new id), a new revision is announced with LayoutUpdated.
  void show(MenuItem root);

  [[nodiscard]] std::uint32_t revision() const { return revision_; }

 private:
  using Changes = std::vector<std::pair<std::int32_t, std::vector<std::string_view>>>;

  int handle(sd_bus_message* message);
  // Sends ItemsPropertiesUpdated: the new values of `updated`, the names of `removed`.
  void signalProperties(const Changes& updated, const Changes& removed);
  int method(sd_bus_message* call, std::string_view member);
  // Where an item is: its parent's id and its index among the parent's children.
  using Place = std::pair<std::int32_t, std::size_t>;
  void number(const MenuItem& item, bool isRoot, Place place);

  Bus& bus_;
  Handlers handlers_;
  BusSlot object_{};
  MenuItem root_{};
  std::uint32_t revision_ = 1;
  std::map<std::string, std::int32_t, std::less<>> ids_{};  // key → id, kept across rebuilds
  std::int32_t nextId_ = 1;
  std::unordered_map<std::int32_t, const MenuItem*> byId_{};  // into root_
  std::unordered_map<const MenuItem*, std::int32_t> idOf_{};
  std::set<std::string> used_{};                        // keys numbered in this layout
  std::map<std::string, Place, std::less<>> places_{};  // key → where it was last shown
};

}  // namespace vesk::tray
