#pragma once

// Run notices on the desktop, through the org.freedesktop.Notifications server of the session.
// A run's waiting notices go when the run goes on, and its done or
// failed notice takes the place of its waiting one. Without a server nothing breaks: the log
// says so once, and again only after a server came and went.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeskKit/RunNotice.hpp"
#include "apps/vesk-tray/Bus.hpp"
#include "apps/vesk-tray/MenuModel.hpp"

namespace vesk::tray {

class DesktopNotices {
 public:
  // What a notice can offer as its buttons, when the server shows buttons.
  struct Offer {
    std::optional<std::string> resume{};  // the resume command
    std::optional<std::string> link{};
    bool operator==(const Offer&) const = default;
  };

  // `act` carries out a button the person pressed. `appIcon` names the application's icon.
  DesktopNotices(Bus& bus, std::string appIcon, std::function<void(const MenuAction&)> act);
  ~DesktopNotices();
  DesktopNotices(const DesktopNotices&) = delete;
  DesktopNotices& operator=(const DesktopNotices&) = delete;

  // Follows the server: its buttons, its clicks, its coming and going.
  void start();
  // Shows `notice` (the session hands each one on once). A done or failed notice replaces the
  // run's waiting notice.
  void show(const RunNotice& notice, Offer offer);
  // Run `runId` no longer waits: its waiting notices go at the next settle(), unless a notice
  // of the same run replaces them first.
  void answered(const std::string& runId);
  // Closes what answered() left to close; call once all notices of a change were shown.
  void settle();
  // Forgets the notices of the runs that `held` says the data no longer holds, and their
  // withdrawn waits: what is kept follows the data. Their buttons do nothing any more.
  void forget(const std::function<bool(const std::string& run)>& held);
  // A notice that is not about a run event (a command to copy), shown as it is.
  void message(const std::string& title, const std::string& body);

 private:
  // A run's ending, shown once the server gave the id of the waiting notice it replaces.
  struct Later {
    RunNotice notice{};
    Offer offer{};
  };
  struct Entry {
    std::string run{};
    std::uint32_t serverId = 0;  // 0 until the server answered
    bool closeWhenKnown = false;
    Offer offer{};
    std::optional<Later> then{};
  };

  void askCapabilities();
  void flushQueued();
  void notify(const std::string& noticeId, const std::string& title, const std::string& body,
              std::uint32_t replaces, bool critical, const Offer& offer);
  void close(std::uint32_t serverId);
  void serverMissing(const char* why);

  Bus& bus_;
  std::string appIcon_;
  std::function<void(const MenuAction&)> act_;
  std::shared_ptr<char> alive_ =
      std::make_shared<char>();  // replies after this is gone are dropped
  bool actions_ = false;         // the server shows buttons
  bool knowsCapabilities_ = false;
  std::vector<Later> queued_{};  // notices that came before the server said what it shows
  bool saidMissing_ = false;     // the log said there is no server
  std::map<std::string, Entry, std::less<>> entries_{};  // notice id → what the server shows
  std::set<std::string, std::less<>> answered_{};        // runs to close at settle()
  std::map<std::string, std::uint32_t, std::less<>> withdrawn_{};  // run → its last closed wait
  BusSlot invoked_{};
  BusSlot closed_{};
  BusSlot owner_{};
};

}  // namespace vesk::tray
