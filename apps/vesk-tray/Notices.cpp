#include "apps/vesk-tray/Notices.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::tray {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Only the server's own signals: another client of the bus must not make a click up.
std::string signalRule(const char* member) {
  return std::string("type='signal',sender='") + kServer + "',interface='" + kServer + "',path='" +
         kPath + "',member='" + member + "'";
}

bool timedOut(sd_bus_message* reply) {
  return sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY) ||
         sd_bus_message_is_method_error(reply, SD_BUS_ERROR_TIMEOUT);
}

}  // namespace

std::string markupEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::optional<MenuAction> DesktopNotices::clickAction(RunNotice::Kind kind, const Offer& offer) {
  std::optional<MenuAction> resume;
  std::optional<MenuAction> open;
  if (offer.resume) resume = MenuAction{.kind = MenuAction::Kind::resume, .text = *offer.resume};
  if (offer.link) open = MenuAction{.kind = MenuAction::Kind::openLink, .text = *offer.link};
  if (kind == RunNotice::Kind::done) return open ? open : resume;
  return resume ? resume : open;
}

DesktopNotices::DesktopNotices(Bus& bus, std::string appIcon,
                               std::function<void(const MenuAction&)> act)
    : bus_(bus), appIcon_(std::move(appIcon)), act_(std::move(act)) {}

DesktopNotices::~DesktopNotices() = default;

void DesktopNotices::start() {
  invoked_ = bus_.match(signalRule("ActionInvoked"), [this](sd_bus_message* m) {
    std::uint32_t id = 0;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "us", &id, &key) < 0) return 0;
    for (const auto& [noticeId, entry] : entries_) {
      if (entry.serverId != id) continue;
      std::string_view action = key;
      if (action == "resume" && entry.offer.resume) {
        act_(MenuAction{.kind = MenuAction::Kind::resume, .text = *entry.offer.resume});
      } else if (action == "open" && entry.offer.link) {
        act_(MenuAction{.kind = MenuAction::Kind::openLink, .text = *entry.offer.link});
      } else if (action == "default") {
        if (std::optional<MenuAction> click = clickAction(entry.kind, entry.offer)) act_(*click);
      }
      break;
    }
    return 0;
  });
  closed_ = bus_.match(signalRule("NotificationClosed"), [this](sd_bus_message* m) {
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) return 0;
    std::erase_if(entries_, [id](const auto& item) { return item.second.serverId == id; });
    return 0;
  });
  owner_ = bus_.watchName(kServer, [this](bool owned) {
    // What the server that went showed is gone with it; its ids mean nothing to the next.
    entries_.clear();
    withdrawn_.clear();
    actions_ = false;
    markup_ = true;
    if (owned) {
      saidMissing_ = false;
      saidSilent_ = false;
      askCapabilities();
      if (serverBack_) serverBack_();
    } else {
      serverMissing("the notification server went away");
    }
  });
  askCapabilities();
}

void DesktopNotices::serverMissing(const char* why) {
  if (saidMissing_) return;
  saidMissing_ = true;
  std::fprintf(stderr, "vesk-tray: %s; notices show in the menu only\n", why);
}

void DesktopNotices::serverSilent() {
  if (saidSilent_) return;
  saidSilent_ = true;
  std::fprintf(stderr,
               "vesk-tray: the notification server didn't answer within %llu s; notices go on "
               "without waiting for it\n",
               static_cast<unsigned long long>(kServerAnswerMs / 1000));
}

bool DesktopNotices::callServer(sd_bus_message* call, BusHandler reply) {
  return bus_.call(call, std::move(reply), kServerAnswerMs);
}

void DesktopNotices::askCapabilities() {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_.raw(), &call, kServer, kPath, kServer,
                                     "GetCapabilities") < 0)
    return;
  knowsCapabilities_ = false;
  std::weak_ptr<char> alive = alive_;
  bool sent = callServer(call, [this, alive](sd_bus_message* reply) {
    if (alive.expired()) return 1;
    char** capabilities = nullptr;
    actions_ = false;
    // Without an answer, bodies are escaped: most servers read markup, and outside text must
    // not turn into a link on one that does.
    markup_ = true;
    if (timedOut(reply)) serverSilent();
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read_strv(reply, &capabilities) >= 0 && capabilities != nullptr) {
      markup_ = false;
      for (char** c = capabilities; *c != nullptr; ++c) {
        if (std::strcmp(*c, "actions") == 0) actions_ = true;
        if (std::strcmp(*c, "body-markup") == 0) markup_ = true;
        free(*c);
      }
      free(capabilities);
    }
    flushQueued();
    return 1;
  });
  sd_bus_message_unref(call);
  if (!sent) flushQueued();
}

void DesktopNotices::show(const RunNotice& notice, Offer offer) {
  // Whether a notice gets buttons depends on the server's answer: until it came, notices wait.
  if (!knowsCapabilities_) {
    bool queued = std::ranges::any_of(
        queued_, [&](const Later& later) { return later.notice.id == notice.id; });
    if (!queued) queued_.push_back(Later{.notice = notice, .offer = std::move(offer)});
    return;
  }
  // This server shows it already (a run still waiting, shown again when the server came back).
  if (entries_.contains(notice.id)) return;
  std::uint32_t replaces = 0;
  if (notice.kind != RunNotice::Kind::waiting) {
    // The newest waiting notice of the run gives its place; any older ones go.
    std::string prefix = RunNotice::waitingPrefix(notice.run);
    std::vector<std::string> waiting;
    for (auto at = entries_.lower_bound(prefix);
         at != entries_.end() && at->first.starts_with(prefix); ++at)
      waiting.push_back(at->first);
    Entry* unanswered = nullptr;  // a waiting notice whose id the server has yet to give
    for (const std::string& id : waiting) {
      Entry& entry = entries_[id];
      if (entry.serverId == 0) {
        if (unanswered != nullptr) unanswered->closeWhenKnown = true;
        unanswered = &entry;
        continue;
      }
      if (replaces != 0) close(std::min(replaces, entry.serverId));
      replaces = std::max(replaces, entry.serverId);
      entries_.erase(id);
    }
    // The run went on in an earlier change and its waiting notice was withdrawn then: the
    // ending still takes its place, which a server shows as a new notice when it is gone.
    if (auto withdrawn = withdrawn_.find(notice.run); withdrawn != withdrawn_.end()) {
      if (replaces == 0) replaces = withdrawn->second;
      withdrawn_.erase(withdrawn);
    }
    if (unanswered != nullptr) {
      // The ending waits for the id it replaces.
      if (replaces != 0) close(replaces);
      unanswered->closeWhenKnown = false;
      unanswered->then = Later{.notice = notice, .offer = std::move(offer)};
      return;
    }
  }
  entries_[notice.id] = Entry{.run = notice.run, .kind = notice.kind, .offer = offer};
  notify(notice.id, notice.title, notice.body, replaces, notice.kind, offer);
}

void DesktopNotices::flushQueued() {
  knowsCapabilities_ = true;
  std::vector<Later> queued = std::exchange(queued_, {});
  for (Later& later : queued) show(later.notice, std::move(later.offer));
}

void DesktopNotices::answered(const std::string& runId) { answered_.insert(runId); }

void DesktopNotices::settle() {
  // A wait that ended before its notice could be shown is not shown at all.
  std::erase_if(queued_, [&](const Later& later) {
    return later.notice.kind == RunNotice::Kind::waiting && answered_.contains(later.notice.run);
  });
  for (const std::string& run : answered_) {
    std::string prefix = RunNotice::waitingPrefix(run);
    for (auto at = entries_.lower_bound(prefix);
         at != entries_.end() && at->first.starts_with(prefix);) {
      if (at->second.serverId == 0) {
        if (!at->second.then) at->second.closeWhenKnown = true;
        ++at;
        continue;
      }
      close(at->second.serverId);
      withdrawn_[run] = at->second.serverId;
      at = entries_.erase(at);
    }
  }
  answered_.clear();
}

void DesktopNotices::forget(const std::function<bool(const std::string& run)>& held) {
  // A notice still waiting for its server id stays: its reply finds it, or an ending waits on it.
  std::erase_if(entries_, [&](const auto& item) {
    return item.second.serverId != 0 && !held(item.second.run);
  });
  std::erase_if(withdrawn_, [&](const auto& item) { return !held(item.first); });
}

void DesktopNotices::withdrawAll(std::function<void()> done) {
  queued_.clear();
  answered_.clear();
  withdrawn_.clear();
  for (auto at = entries_.begin(); at != entries_.end();) {
    // One still on its way is closed when its reply comes.
    if (at->second.serverId == 0) {
      ++at;
      continue;
    }
    close(at->second.serverId);
    at = entries_.erase(at);
  }
  afterWithdrawal_ = std::move(done);
  maybeWithdrawn();
}

void DesktopNotices::maybeWithdrawn() {
  if (!afterWithdrawal_) return;
  if (std::ranges::any_of(entries_, [](const auto& item) { return item.second.serverId == 0; }))
    return;
  std::exchange(afterWithdrawal_, nullptr)();
}

void DesktopNotices::message(const std::string& title, const std::string& body) {
  notify("", title, body, 0, std::nullopt, Offer{});
}

void DesktopNotices::notify(const std::string& noticeId, const std::string& title,
                            const std::string& body, std::uint32_t replaces,
                            std::optional<RunNotice::Kind> kind, const Offer& offer) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_.raw(), &call, kServer, kPath, kServer, "Notify") < 0)
    return;
  // The summary is plain text by the protocol; the body is markup where the server reads it,
  // and run names and questions come from anyone who can open an issue.
  int r = sd_bus_message_append(call, "susss", "Vesk", replaces, appIcon_.c_str(), title.c_str(),
                                markup_ ? markupEscaped(body).c_str() : body.c_str());
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
  std::optional<MenuAction> click = kind ? clickAction(*kind, offer) : std::nullopt;
  if (actions_) {
    // A click on the notice itself does what it offers first; the buttons stay.
    if (click && r >= 0)
      r = sd_bus_message_append(call, "ss", "default",
                                click->kind == MenuAction::Kind::resume ? "Resume" : "Open");
    if (offer.resume && r >= 0) r = sd_bus_message_append(call, "ss", "resume", "Resume");
    if (offer.link && r >= 0) r = sd_bus_message_append(call, "ss", "open", "Open");
  }
  if (r >= 0) r = sd_bus_message_close_container(call);
  // A waiting notice is critical: it stays until the person answers, and then it is withdrawn.
  bool critical = kind == RunNotice::Kind::waiting;
  if (r >= 0)
    r = sd_bus_message_append(call, "a{sv}", 2, "urgency", "y", critical ? 2 : 1, "desktop-entry",
                              "s", "vesk-tray");
  if (r >= 0) r = sd_bus_message_append(call, "i", -1);
  if (r < 0) {
    sd_bus_message_unref(call);
    return;
  }
  std::weak_ptr<char> alive = alive_;
  callServer(call, [this, alive, noticeId](sd_bus_message* reply) {
    if (alive.expired()) return 1;
    std::uint32_t id = 0;
    bool failed =
        sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &id) < 0;
    if (!failed) {
      saidSilent_ = false;
    } else if (timedOut(reply)) {
      serverSilent();
    } else {
      serverMissing("no notification server answers");
    }
    auto at = entries_.find(noticeId);
    if (noticeId.empty() || at == entries_.end()) return 1;
    Entry entry = std::move(at->second);
    entries_.erase(at);
    if (afterWithdrawal_) {
      if (!failed) close(id);
      maybeWithdrawn();
    } else if (entry.then) {
      // The run's ending takes the place of this waiting notice.
      entries_[entry.then->notice.id] =
          Entry{.run = entry.run, .kind = entry.then->notice.kind, .offer = entry.then->offer};
      notify(entry.then->notice.id, entry.then->notice.title, entry.then->notice.body,
             failed ? 0 : id, entry.then->notice.kind, entry.then->offer);
    } else if (entry.closeWhenKnown && !failed) {
      close(id);
    } else if (!failed) {
      entry.serverId = id;
      entries_[noticeId] = std::move(entry);
    }
    return 1;
  });
  sd_bus_message_unref(call);
}

void DesktopNotices::close(std::uint32_t serverId) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_.raw(), &call, kServer, kPath, kServer,
                                     "CloseNotification") < 0)
    return;
  sd_bus_message_append(call, "u", serverId);
  callServer(call, [](sd_bus_message*) { return 1; });
  sd_bus_message_unref(call);
}

}  // namespace vesk::tray
