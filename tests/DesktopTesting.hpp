#pragma once

// Helpers for the desktop tests: a private session bus started by the test, and a client of it
// that waits for what the tray says, with bounded waits.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk::testing {

// A dbus-daemon of the test's own: no service files (nothing is started on demand, so an absent
// notification server stays absent), and no other client than what the test starts.
class PrivateBus {
 public:
  explicit PrivateBus(const TempDir& folder) {
    std::filesystem::path config = folder.write("bus.conf", configuration("session", ""));
    daemon_ = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                 "--nofork", "--print-address=1"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"});
    awaitAddress();
  }

  // The bus of a desktop session, of `type` "session" or "system": a session bus starts the
  // services its clients ask for from the system's service files, with `environment` (the
  // display and the session's variables, which those services need). What the bus and the
  // services it starts write goes to `log`, which nobody has to read.
  PrivateBus(const TempDir& folder, const std::string& type,
             const std::vector<std::string>& environment, const std::filesystem::path& log) {
    std::filesystem::path config = folder.write(
        type + "-bus.conf",
        configuration(type, type == "session" ? "  <standard_session_servicedirs/>\n" : ""));
    daemon_ = std::make_unique<Spawned>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec /usr/bin/dbus-daemon --config-file=\"$0\" --nofork "
                                 "--print-address=3 3>&1 >\"$1\" 2>&1",
                                 config.string(), log.string()},
        environment);
    awaitAddress();
  }

  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  static std::string configuration(const std::string& type, const std::string& services) {
    return R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)" + type + R"(</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
)" + services + R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  }

  void awaitAddress() {
    if (daemon_->awaitOutput("\n", std::chrono::seconds(10))) {
      const std::string& out = daemon_->output();
      address_ = out.substr(0, out.find('\n'));
    }
  }

  std::unique_ptr<Spawned> daemon_;
  std::string address_{};
};

// A connection to the test's bus that the test drives itself.
class BusClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BusClient(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) bus_ = sd_bus_unref(bus_);
  }
  ~BusClient() { sd_bus_flush_close_unref(bus_); }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  [[nodiscard]] sd_bus* raw() const { return bus_; }

  // Works through the bus until `done` holds or `limit` passed; returns done().
  bool until(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    Clock::time_point end = Clock::now() + limit;
    while (!done()) {
      int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return done();
      if (r > 0) continue;
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
      if (left.count() <= 0) break;
      // Short slices: some conditions look at files, not only at the bus.
      sd_bus_wait(bus_, static_cast<std::uint64_t>(std::min<std::int64_t>(left.count(), 50'000)));
    }
    return done();
  }

  // Handles what already arrived (signals that came during a blocking call).
  void drain() {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }

  // The names on the bus that begin with `prefix`.
  std::vector<std::string> names(std::string_view prefix) {
    std::vector<std::string> found;
    char** acquired = nullptr;
    if (sd_bus_list_names(bus_, &acquired, nullptr) < 0 || acquired == nullptr) return found;
    for (char** n = acquired; *n != nullptr; ++n) {
      if (std::string_view(*n).starts_with(prefix)) found.emplace_back(*n);
      free(*n);
    }
    free(acquired);
    return found;
  }

  bool hasOwner(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                           name.c_str()) >= 0)
      sd_bus_message_read(reply, "b", &owned);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return owned != 0;
  }

  // A string property of an object, or "" when it can't be read.
  std::string textProperty(const std::string& service, const std::string& path,
                           const std::string& interface, const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    std::string text;
    if (sd_bus_get_property_string(bus_, service.c_str(), path.c_str(), interface.c_str(),
                                   name.c_str(), &error, &value) >= 0 &&
        value != nullptr)
      text = value;
    free(value);
    sd_bus_error_free(&error);
    return text;
  }

 private:
  sd_bus* bus_ = nullptr;
};

// The test as a tray host's registry: it owns org.kde.StatusNotifierWatcher on `client`'s bus
// and records the name of each item that registers, as the client's bus is worked through.
// Goes before its client.
class StandInWatcher {
 public:
  explicit StandInWatcher(BusClient& client) {
    sd_bus_add_object(client.raw(), &object_, "/StatusNotifierWatcher", onCall, this);
    owned_ = sd_bus_request_name(client.raw(), "org.kde.StatusNotifierWatcher", 0) >= 0;
  }
  ~StandInWatcher() { sd_bus_slot_unref(object_); }
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  [[nodiscard]] bool owned() const { return owned_; }
  [[nodiscard]] const std::vector<std::string>& registered() const { return registered_; }

 private:
  static int onCall(sd_bus_message* m, void* self, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(m, "org.kde.StatusNotifierWatcher",
                                       "RegisterStatusNotifierItem"))
      return 0;
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0) return 0;
    static_cast<StandInWatcher*>(self)->registered_.emplace_back(name);
    return sd_bus_reply_method_return(m, "");
  }

  sd_bus_slot* object_ = nullptr;
  bool owned_ = false;
  std::vector<std::string> registered_{};
};

// python3-dbusmock's notification daemon on `bus` with `capabilities` ("body actions"), run by
// Debian's own python3 (another one earlier on PATH does not see Debian's modules). It logs each
// call to `log`: through a pipe nobody reads it would fill it and stop answering.
inline std::unique_ptr<Spawned> notificationServer(const PrivateBus& bus,
                                                   const std::filesystem::path& log,
                                                   const std::string& capabilities) {
  return std::make_unique<Spawned>(
      std::vector<std::string>{
          "/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-p",
          R"({"capabilities": ")" + capabilities + R"("})", "-l", log.string()},
      std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "PATH=/usr/bin:/bin"});
}

// An X server of the test's own (Xvfb) with one screen of `width` x `height` pixels; its
// output goes to `log`. `display` is ":n", or "" when it did not start within 20 s.
struct VirtualScreen {
  std::unique_ptr<Spawned> server{};
  std::string display{};
};

inline VirtualScreen virtualScreen(const std::filesystem::path& log, int width, int height) {
  // Xvfb writes the number of the display it found free to descriptor 3, here the pipe.
  VirtualScreen screen{
      .server = std::make_unique<Spawned>(
          std::vector<std::string>{"/bin/sh", "-c",
                                   "exec /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 " +
                                       std::to_string(width) + "x" + std::to_string(height) +
                                       "x24 3>&1 >\"$0\" 2>&1",
                                   log.string()},
          std::vector<std::string>{"PATH=/usr/bin:/bin"}),
      .display = {}};
  if (screen.server->awaitOutput("\n", std::chrono::seconds(20))) {
    const std::string& out = screen.server->output();
    screen.display = ":" + out.substr(0, out.find('\n'));
  }
  return screen;
}

// The whole of a file, or "" when there is none.
inline std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often `part` occurs in `text`.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A grey image read from the raw 8-bit dump ImageMagick writes for `gray:`.
struct Grey {
  int width = 0;
  int height = 0;
  std::string pixels{};
  [[nodiscard]] unsigned char at(int x, int y) const {
    return static_cast<unsigned char>(
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)]);
  }
};

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The smallest box around the pixels of `image` inside `area` for which `inside` holds.
template <typename Inside>
std::optional<Box> boxOf(const Grey& image, Box area, Inside inside) {
  int left = area.x + area.width;
  int top = area.y + area.height;
  int right = -1;
  int bottom = -1;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (!inside(image.at(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{.x = left, .y = top, .width = right - left + 1, .height = bottom - top + 1};
}

// Runs a short-lived helper program with `environment` to its end; whether it succeeded. A
// failure is added to the test, with what the program said.
inline bool runToEnd(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
  Spawned helper(arguments, environment);
  std::optional<int> status = helper.wait(std::chrono::seconds(20));
  if (status != 0) ADD_FAILURE() << arguments.front() << ": " << helper.output();
  return status == 0;
}

// The whole screen of the X server in `environment` (of `size` pixels, width and height) now,
// saved as `png` and read back as grey levels through `raw`.
inline std::optional<Grey> screenshot(const std::filesystem::path& png,
                                      const std::filesystem::path& raw,
                                      std::pair<int, int> size,
                                      const std::vector<std::string>& environment) {
  if (!runToEnd({"/usr/bin/import", "-silent", "-window", "root", png.string()}, environment) ||
      !runToEnd({"/usr/bin/convert", png.string(), "-colorspace", "gray", "-depth", "8",
                 "gray:" + raw.string()},
                environment))
    return std::nullopt;
  Grey image{.width = size.first, .height = size.second, .pixels = fileText(raw)};
  if (image.pixels.size() != static_cast<std::size_t>(size.first * size.second))
    return std::nullopt;
  return image;
}

// The text in `box` of the screenshot `png`, as tesseract reads it: grey, three times the size,
// which small menu text needs to be read reliably, and dark on light (`negate` turns light text
// on a dark menu around). `scratch` names the files it leaves.
inline std::string readText(const std::filesystem::path& png, const Box& box,
                            const std::filesystem::path& scratch,
                            const std::vector<std::string>& environment, bool negate = false) {
  std::filesystem::path large = scratch.string() + ".png";
  std::string crop = std::to_string(box.width) + "x" + std::to_string(box.height) + "+" +
                     std::to_string(box.x) + "+" + std::to_string(box.y);
  std::vector<std::string> convert{"/usr/bin/convert", png.string(), "-crop", crop, "+repage",
                                   "-colorspace", "gray", "-resize", "300%"};
  if (negate) convert.emplace_back("-negate");
  convert.push_back(large.string());
  if (!runToEnd(convert, environment) ||
      !runToEnd({"/usr/bin/tesseract", large.string(), scratch.string(), "--psm", "6"},
                environment))
    return {};
  return fileText(scratch.string() + ".txt");
}

}  // namespace vesk::testing
