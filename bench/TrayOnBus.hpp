#pragma once

// vesk-tray on a private session bus with python3-dbusmock's notification daemon as the
// server, and monitors of that bus, for the benchmarks that time what the tray says. The
// including program defines VESK_TRAY, the path of the vesk-tray to run.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/VeskPaths.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk::bench {

inline constexpr const char* kNoticeServer = "org.freedesktop.Notifications";

// A monitor of the bus (BecomeMonitor): it sees each message that matches one of `rules` on
// its way, and sends nothing.
class BusMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  BusMonitor(const std::string& address, const std::vector<std::string>& rules) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_monitor(bus_, 1);
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    std::vector<char*> strv;
    for (const std::string& rule : rules) strv.push_back(const_cast<char*>(rule.c_str()));
    strv.push_back(nullptr);
    sd_bus_message_append_strv(call, strv.data());
    sd_bus_message_append(call, "u", std::uint32_t{0});
    sd_bus_error error = SD_BUS_ERROR_NULL;
    watching_ = sd_bus_call(bus_, call, 10'000'000, &error, nullptr) >= 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
  }
  ~BusMonitor() { sd_bus_flush_close_unref(bus_); }
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  [[nodiscard]] bool watching() const { return watching_; }
  // To poll beside other descriptors.
  [[nodiscard]] int descriptor() const { return sd_bus_get_fd(bus_); }

  // Hands each message that came so far to `seen`; how many came.
  int take(const std::function<void(sd_bus_message*)>& seen) {
    int count = 0;
    for (;;) {
      sd_bus_message* m = nullptr;
      int r = sd_bus_process(bus_, &m);
      if (r <= 0) return count;
      if (m == nullptr) continue;
      ++count;
      if (seen) seen(m);
      sd_bus_message_unref(m);
    }
  }

  // Drops what came so far.
  void drain() { take(nullptr); }

  // Waits up to `limit` for a message for which `wanted` holds; whether one came.
  bool await(const std::function<bool(sd_bus_message*)>& wanted, std::chrono::milliseconds limit) {
    Clock::time_point end = Clock::now() + limit;
    bool found = false;
    while (!found && Clock::now() < end) {
      if (take([&](sd_bus_message* m) { found = found || wanted(m); }) > 0) continue;
      wait(std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()));
    }
    return found;
  }

  // Waits up to `limit` for something to read.
  void wait(std::chrono::microseconds limit) {
    if (limit.count() > 0) sd_bus_wait(bus_, static_cast<std::uint64_t>(limit.count()));
  }

 private:
  sd_bus* bus_ = nullptr;
  bool watching_ = false;
};

// Whether `m` is a call of Notify with the title `summary`.
inline bool isNotify(sd_bus_message* m, std::string_view summary) {
  if (sd_bus_message_is_method_call(m, kNoticeServer, "Notify") <= 0) return false;
  const char* app = nullptr;
  std::uint32_t replaces = 0;
  const char* icon = nullptr;
  const char* title = nullptr;
  return sd_bus_message_read(m, "suss", &app, &replaces, &icon, &title) >= 0 &&
         title != nullptr && title == summary;
}

// A private session bus with python3-dbusmock's notification daemon and a monitor of the
// Notify calls on it, and vesk-tray on `data`, once its loop answers. Everything it started
// ends with it.
class Desktop {
 public:
  explicit Desktop(const VeskPaths& data) {
    if (bus_.address().empty()) return;
    client_ = std::make_unique<testing::BusClient>(bus_.address());
    if (client_->raw() == nullptr) return;
    server_ = testing::notificationServer(bus_, folder_.path() / "notices.log", "body");
    if (!client_->until([&] { return client_->hasOwner(kNoticeServer); })) return;
    notices_ = std::make_unique<BusMonitor>(
        bus_.address(),
        std::vector<std::string>{
            "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"});
    if (!notices_->watching()) return;
    tray_ = std::make_unique<testing::Spawned>(
        std::vector<std::string>{VESK_TRAY},
        std::vector<std::string>{"HOME=" + (folder_.path() / "home").string(),
                                 "VESK_HOME=" + data.home.string(),
                                 "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin",
                                 "TZ=UTC", "LANG=C.UTF-8"});
    std::string prefix = "org.kde.StatusNotifierItem-";
    if (!client_->until([&] { return !client_->names(prefix).empty(); })) return;
    std::string item = client_->names(prefix).front();
    // An answer means the loop runs, so the tray's first look at the data directory is behind
    // it and the next change is one it tells.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ready_ = sd_bus_call_method(client_->raw(), item.c_str(), "/", "org.freedesktop.DBus.Peer",
                                "Ping", &error, nullptr, "") >= 0;
    sd_bus_error_free(&error);
    const char* unique = nullptr;
    if (ready_ && sd_bus_get_name_creds(client_->raw(), item.c_str(), SD_BUS_CREDS_UNIQUE_NAME,
                                        &creds_) >= 0) {
      sd_bus_creds_get_unique_name(creds_, &unique);
    }
    trayName_ = unique != nullptr ? unique : "";
  }
  ~Desktop() { sd_bus_creds_unref(creds_); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const std::string& address() const { return bus_.address(); }
  // The Notify calls on the bus.
  [[nodiscard]] BusMonitor& notices() const { return *notices_; }
  [[nodiscard]] pid_t trayPid() const { return tray_->pid(); }
  // The tray's unique name on the bus, which every message it sends carries.
  [[nodiscard]] const std::string& trayName() const { return trayName_; }

  // Waits until the server handled the calls it was sent, so that unanswered calls do not
  // pile up to the bus's limit while the benchmark outpaces it, and drops what the monitor saw.
  void settle() const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(client_->raw(), kNoticeServer, "/org/freedesktop/Notifications",
                       "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, "");
    sd_bus_error_free(&error);
    notices_->drain();
  }

  // Reads what the tray wrote to its output so far, so that a long run never fills the pipe.
  void drainOutput() const { tray_->awaitOutput(std::string_view("\0", 1), {}); }

 private:
  testing::TempDir folder_;
  testing::PrivateBus bus_{folder_};
  std::unique_ptr<testing::BusClient> client_;
  std::unique_ptr<testing::Spawned> server_;
  std::unique_ptr<BusMonitor> notices_;
  std::unique_ptr<testing::Spawned> tray_;
  sd_bus_creds* creds_ = nullptr;
  std::string trayName_{};
  bool ready_ = false;
};

}  // namespace vesk::bench
