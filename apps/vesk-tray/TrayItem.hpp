#pragma once

// The tray icon: an org.kde.StatusNotifierItem object on the session bus, registered with the
// StatusNotifierWatcher that the tray host runs, and again whenever a watcher appears.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/Glyph.hpp"
#include "apps/vesk-tray/Bus.hpp"

namespace vesk::tray {

// The item's properties that follow the glyph.
struct TrayLook {
  std::string status{};        // "Active" or "NeedsAttention"
  std::string iconName{};      // one of the icons under icons/hicolor/scalable/status
  std::string title{};         // "Vesk · Needs you · 2"
  std::string toolTipTitle{};  // as the title
  std::string toolTipText{};   // the sentence on the listener, with a reason to reach it
  bool operator==(const TrayLook&) const = default;

  // The look for `glyph`, described by `words` ("Needs you · 2") and `reason` (the sentence on
  // the listener, "Can't reach the listener: process 412 isn't running").
  [[nodiscard]] static TrayLook of(const Glyph& glyph, std::string_view words,
                                   std::string_view reason);
};

// The icon shown while something needs the person; hosts show it with Status NeedsAttention.
inline constexpr std::string_view kAttentionIcon = "vesk-needs-you-symbolic";

class TrayItem {
 public:
  static constexpr std::string_view path = "/StatusNotifierItem";

  // Exports the item on `bus` with its menu at `menuPath`, icons looked up in `iconThemePath`
  // first. `activate` runs on a primary click of hosts that send one.
  TrayItem(Bus& bus, std::string menuPath, std::string iconThemePath,
           std::function<void()> activate);

  // Exports the item and takes its name; registers it by its path with a watcher now and
  // whenever one appears.
  void start();
  // Shows `look`; signals only what changed.
  void show(const TrayLook& look);
  // `shown` runs with true each time a watcher took the item, with false when the watcher
  // went away or would not take it.
  void onHost(std::function<void(bool shown)> shown) { host_ = std::move(shown); }

 private:
  int handle(sd_bus_message* message);
  void registerItem();
  void signal(const char* member, const std::string* argument = nullptr);

  Bus& bus_;
  std::string menuPath_;
  std::string iconThemePath_;
  std::function<void()> activate_;
  std::function<void(bool)> host_{};
  TrayLook look_{};
  bool shown_ = false;
  BusSlot object_{};
  BusSlot watcherAppears_{};
};

}  // namespace vesk::tray
