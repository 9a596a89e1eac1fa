#pragma once

// Run notices on the desktop, through the org.freedesktop.Notifications server of the session.
// A run's waiting notices go when the run goes on, and its done or
// failed notice takes the place of its waiting one. Without a server nothing breaks: the log
// says so once, and again only after a server came and went. A server that does not answer
// within kServerAnswerMs holds back nothing: the call is given up.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/RunNotice.hpp"
#include "apps/vesk-tray/Bus.hpp"
#include "apps/vesk-tray/MenuModel.hpp"

namespace vesk::tray {

// How long a call to the notification server may go unanswered before it is given up.
inline constexpr std::uint64_t kServerAnswerMs = 5'000;

// `text` as a body that a server reading markup shows as written: "&", "<", ">", '"' and "'"
// become entities, so that nothing in it turns into a link, an image or formatting.
[[nodiscard]] std::string markupEscaped(std::string_view text);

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

  // What a click on a notice of `kind` itself does, where the server shows actions: a waiting
  // or failed run resumes, a done run opens its link; each falls back on the other offer.
  // Nothing when `offer` holds nothing.
  [[nodiscard]] static std::optional<MenuAction> clickAction(RunNotice::Kind kind,
                                                             const Offer& offer);

  // Follows the server: its buttons, its clicks, its coming and going.
  void start();
  // `back` runs each time a notification server appears after the start (a new one, or the
  // old one again); what it shows then goes to that server.
  void onServerBack(std::function<void()> back) { serverBack_ = std::move(back); }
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
  // Withdraws every run notice shown and forgets those not shown yet: once the tray is gone,
  // their buttons would do nothing. `done` runs once each notice on its way to the server was
  // answered or given up (within kServerAnswerMs), at once when none is.
  void withdrawAll(std::function<void()> done);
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
    RunNotice::Kind kind = RunNotice::Kind::waiting;
    std::uint32_t serverId = 0;  // 0 until the server answered
    bool closeWhenKnown = false;
    Offer offer{};
    std::optional<Later> then{};
  };

  // Calls the server, giving the call up after kServerAnswerMs; see Bus::call.
  bool callServer(sd_bus_message* call, BusHandler reply);
  void askCapabilities();
  void flushQueued();
  // Sends one notice; `kind` is nothing for a message that is not about a run.
  void notify(const std::string& noticeId, const std::string& title, const std::string& body,
              std::uint32_t replaces, std::optional<RunNotice::Kind> kind, const Offer& offer);
  void close(std::uint32_t serverId);
  void serverMissing(const char* why);
  // Tells the log once that the server stopped answering, until it answers again.
  void serverSilent();
  // Runs what withdrawAll() waits to run once no notice awaits its server id.
  void maybeWithdrawn();

  Bus& bus_;
  std::string appIcon_;
  std::function<void(const MenuAction&)> act_;
  std::shared_ptr<char> alive_ =
      std::make_shared<char>();  // replies after this is gone are dropped
  std::function<void()> serverBack_{};
  std::function<void()> afterWithdrawal_{};  // set by withdrawAll() until it ran
  bool actions_ = false;                     // the server shows buttons
  bool markup_ = true;                       // the server reads markup in bodies, or did not say
  bool knowsCapabilities_ = false;
  std::vector<Later> queued_{};  // notices that came before the server said what it shows
  bool saidMissing_ = false;     // the log said there is no server
  bool saidSilent_ = false;      // the log said the server stopped answering
  std::map<std::string, Entry, std::less<>> entries_{};  // notice id → what the server shows
  std::set<std::string, std::less<>> answered_{};        // runs to close at settle()
  std::map<std::string, std::uint32_t, std::less<>> withdrawn_{};  // run → its last closed wait
  BusSlot invoked_{};
  BusSlot closed_{};
  BusSlot owner_{};
};

}  // namespace vesk::tray
