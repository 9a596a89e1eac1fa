#pragma once

// A connection to a D-Bus bus, driven by the application's libuv loop: every handler runs on
// the loop's thread. The sd-bus types stay opaque here; the .cpp files that build and read
// messages include <systemd/sd-bus.h> themselves.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;
struct uv_loop_s;

namespace vesk::tray {

// What a handler gets: the message, and the error to fill when it returns a negative errno.
// A handler returns 1 when it answered or consumed the message, 0 to let others have it.
using BusHandler = std::function<int(sd_bus_message* message)>;

// One registration on the bus (an object, a match, a call awaiting its reply); going away ends
// it, and its handler is not called again.
class BusSlot {
 public:
  BusSlot() = default;
  explicit BusSlot(sd_bus_slot* slot) : slot_(slot) {}
  BusSlot(BusSlot&& other) noexcept;
  BusSlot& operator=(BusSlot&& other) noexcept;
  BusSlot(const BusSlot&) = delete;
  BusSlot& operator=(const BusSlot&) = delete;
  ~BusSlot();

  [[nodiscard]] bool active() const { return slot_ != nullptr; }

 private:
  sd_bus_slot* slot_ = nullptr;
};

class Bus {
 public:
  // Connects to the bus at `address`, or the user's session bus when it is empty, and attaches
  // the connection to `loop`. On failure, the reason in words.
  [[nodiscard]] static std::expected<std::unique_ptr<Bus>, std::string> open(
      uv_loop_s* loop, const std::string& address = "");
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // For building messages; owned by the Bus.
  [[nodiscard]] sd_bus* raw() const { return bus_; }
  // This connection's unique name (":1.42").
  [[nodiscard]] std::string uniqueName() const;

  // Takes the method calls to `path` (and its properties and introspection) until the slot
  // goes away.
  [[nodiscard]] BusSlot object(const std::string& path, BusHandler handler);
  // Calls `handler` with each message matching `rule` until the slot goes away.
  [[nodiscard]] BusSlot match(const std::string& rule, BusHandler handler);
  // Calls `changed` each time `name` gets an owner (true) or loses it (false), until the slot
  // goes away.
  [[nodiscard]] BusSlot watchName(const std::string& name, std::function<void(bool owned)> changed);
  // Sends `call` (a method call message; its reference stays the caller's) and calls `reply`
  // once with the reply or the error, also when the connection breaks or `timeoutMs` passes.
  // The handler must guard its own owner's lifetime. Returns false when it could not be sent.
  bool call(sd_bus_message* call, BusHandler reply, std::uint64_t timeoutMs = 25'000);
  // Asks for a well-known name, without waiting; false when the request could not be sent.
  bool requestName(const std::string& name);
  // Asks for the well-known `name` for this connection alone (never queued) and waits for the
  // answer; for use before the loop runs. True when it is ours, false when another connection
  // owns it; on failure, the reason in words.
  [[nodiscard]] std::expected<bool, std::string> ownName(const std::string& name);
  // Sends a message that wants no reply (a signal); false when it could not be sent.
  bool send(sd_bus_message* message);

  // Called when the connection ends (the bus went away); the tray carries on without it.
  void onClosed(std::function<void()> closed) { closed_ = std::move(closed); }

  struct Watch;

 private:
  explicit Bus(sd_bus* bus);
  // Works through what arrived and points the loop's handles at what sd-bus waits for next.
  void process();
  void rearm();

  sd_bus* bus_;
  Watch* watch_ = nullptr;  // the loop's handles; freed by their close callbacks
  std::function<void()> closed_{};
  bool ended_ = false;
};

// Answers a method call `m` to an exported object with one interface `interface`: Introspect
// with `introspection` (that interface's <interface> element) and the standard interfaces, the
// Properties interface's Get and GetAll with `property` (which appends one property's value as a
// variant to the reply, or returns -ENOENT for a name it does not know) over `names`, and the
// interface's own methods with `method` (which replies and returns 1, or returns 0 for a member it
// does not know). Returns what a BusHandler returns.
int answerObject(sd_bus_message* m, const char* interface, const char* introspection,
                 std::span<const char* const> names,
                 const std::function<int(sd_bus_message* reply, std::string_view name)>& property,
                 const std::function<int(sd_bus_message* call, std::string_view member)>& method);

}  // namespace vesk::tray
