/*
 * Runs an sd-bus connection on a libuv loop. Bus::open connects and sets up a poll, a timer and a
 * prepare handle; rearm() sets the first two to what sd-bus wants, and their callbacks enter
 * process(), which works off what is pending and rearms. Handlers live on the heap and belong to
 * their sd-bus slot, so a registration lasts as long as its BusSlot. answerObject() is a
 * ready-made reply to the standard calls on an exported object.
 */
#include "apps/vesk-tray/Bus.hpp"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <uv.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vesk::tray {

// Kept apart from the Bus because uv_close finishes on a later turn of the loop: libuv still uses
// the handles' memory after the Bus is gone.
struct Bus::Watch {
  uv_poll_t poll{};
  uv_timer_t timer{};
  uv_prepare_t prepare{};
  Bus* owner = nullptr;  // nothing once the Bus is gone
  // -1 equals no real event mask, so the first rearm() starts the poll handle.
  int events = -1;       // what the poll handle waits for now
  int open = 0;          // handles not yet closed by the loop
};

namespace {

// The one C callback behind objects, matches and replies. The handler's result goes back to
// sd-bus: 0 lets others look at the message, a positive value marks it handled, a negative one is
// an error.
int dispatch(sd_bus_message* message, void* userdata, sd_bus_error*) {
  return (*static_cast<BusHandler*>(userdata))(message);
}

void forget(void* userdata) { delete static_cast<BusHandler*>(userdata); }

// Hands the handler to `slot`, which deletes it when it goes.
sd_bus_slot* adopt(sd_bus_slot* slot, BusHandler* handler) {
  // Set only once registering has succeeded; until then the caller owns the handler and deletes it
  // on failure.
  sd_bus_slot_set_destroy_callback(slot, forget);
  (void)handler;
  return slot;
}

// The same clock and unit as the deadline from sd_bus_get_timeout, so rearm() can subtract one
// from the other.
std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

// Runs once for each of the three handles; the last one frees the Watch they share.
void closed(uv_handle_t* handle) {
  auto* watch = static_cast<Bus::Watch*>(handle->data);
  if (--watch->open == 0) delete watch;
}

}  // namespace

BusSlot::BusSlot(BusSlot&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}

BusSlot& BusSlot::operator=(BusSlot&& other) noexcept {
  // Without this test a self-move would drop the slot and then keep the stale pointer.
  if (this != &other) {
    sd_bus_slot_unref(slot_);
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

// Dropping the last reference unregisters the object or match and, through the destroy callback,
// deletes its handler. A null slot is accepted.
BusSlot::~BusSlot() { sd_bus_slot_unref(slot_); }

std::expected<std::unique_ptr<Bus>, std::string> Bus::open(uv_loop_s* loop,
                                                           const std::string& address) {
  sd_bus* bus = nullptr;
  int result = 0;
  if (address.empty()) {
    result = sd_bus_open_user(&bus);
  } else {
    result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, address.c_str());
    // Makes sd-bus greet the bus daemon on connecting, which is how the connection gets its unique
    // name.
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
  }
  if (result < 0) {
    sd_bus_unref(bus);
    return std::unexpected(std::string("can't connect to the session bus: ") +
                           std::strerror(-result));
  }
  // From here the Bus owns the connection, so the failure return below closes it; watch_ is still
  // null then and the destructor skips the handles.
  std::unique_ptr<Bus> owned(new Bus(bus));
  auto* watch = new Watch{};
  watch->owner = owned.get();
  int fd = sd_bus_get_fd(bus);
  if (fd < 0 || uv_poll_init(loop, &watch->poll, fd) != 0) {
    delete watch;
    return std::unexpected(std::string("can't watch the session bus connection"));
  }
  uv_timer_init(loop, &watch->timer);
  uv_prepare_init(loop, &watch->prepare);
  watch->poll.data = watch;
  watch->timer.data = watch;
  watch->prepare.data = watch;
  watch->open = 3;
  owned->watch_ = watch;
  // Before the loop waits, the handles follow what sd-bus wants: a message sent from any
  // handler of the loop may have left bytes to write or replies queued.
  uv_prepare_start(&watch->prepare, [](uv_prepare_t* p) {
    auto* w = static_cast<Watch*>(p->data);
    if (w->owner != nullptr) w->owner->rearm();
  });
  // The prepare handle alone must not keep the loop running.
  uv_unref(reinterpret_cast<uv_handle_t*>(&watch->prepare));
  owned->rearm();
  return owned;
}

Bus::Bus(sd_bus* bus) : bus_(bus) {}

Bus::~Bus() {
  if (watch_ != nullptr) {
    // The Watch outlives this object, and its callbacks test owner before using it. The loop has
    // to keep running after this for the closes to finish and the Watch to be freed.
    watch_->owner = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(&watch_->poll), closed);
    uv_close(reinterpret_cast<uv_handle_t*>(&watch_->timer), closed);
    uv_close(reinterpret_cast<uv_handle_t*>(&watch_->prepare), closed);
  }
  // The poll handle has stopped looking at the descriptor, which can now be closed.
  sd_bus_flush_close_unref(bus_);
}

std::string Bus::uniqueName() const {
  const char* name = nullptr;
  if (sd_bus_get_unique_name(bus_, &name) < 0 || name == nullptr) return {};
  return name;
}

BusSlot Bus::object(const std::string& path, BusHandler handler) {
  auto* box = new BusHandler(std::move(handler));
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object(bus_, &slot, path.c_str(), dispatch, box) < 0) {
    delete box;
    return {};
  }
  return BusSlot(adopt(slot, box));
}

BusSlot Bus::match(const std::string& rule, BusHandler handler) {
  auto* box = new BusHandler(std::move(handler));
  sd_bus_slot* slot = nullptr;
  // The match is installed without waiting for the bus, so a filled slot says only that the
  // request was queued.
  if (sd_bus_add_match_async(bus_, &slot, rule.c_str(), dispatch, nullptr, box) < 0) {
    delete box;
    return {};
  }
  return BusSlot(adopt(slot, box));
}

BusSlot Bus::watchName(const std::string& name, std::function<void(bool owned)> changed) {
  return match(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='" +
          name + "'",
      [changed = std::move(changed)](sd_bus_message* m) {
        // The signal carries the name, its old owner and its new one. With "" and ":1.42" changed
        // gets true, with ":1.42" and "" it gets false. Only changes are reported, not who owns
        // the name at the start.
        const char* asked = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(m, "sss", &asked, &before, &after) >= 0)
          changed(after != nullptr && *after != '\0');
        return 0;
      });
}

bool Bus::call(sd_bus_message* call, BusHandler reply, std::uint64_t timeoutMs) {
  auto* box = new BusHandler(std::move(reply));
  sd_bus_slot* slot = nullptr;
  // sd-bus counts in microseconds: 5000 ms becomes 5,000,000. Zero selects its default timeout.
  if (sd_bus_call_async(bus_, &slot, call, dispatch, box, timeoutMs * 1000) < 0) {
    delete box;
    return false;
  }
  // The bus keeps the slot until the reply came; the handler goes with it.
  adopt(slot, box);
  // Must come before the unref: on a slot that isn't floating, dropping the reference would cancel
  // the call and delete the handler.
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
  return true;
}

bool Bus::requestName(const std::string& name) {
  // True means only that the request was queued; the bus's answer isn't passed on. ownName() waits
  // for it.
  return sd_bus_request_name_async(bus_, nullptr, name.c_str(), 0, nullptr, nullptr) >= 0;
}

std::expected<bool, std::string> Bus::ownName(const std::string& name) {
  // Without SD_BUS_NAME_QUEUE, sd-bus asks with DO_NOT_QUEUE.
  int result = sd_bus_request_name(bus_, name.c_str(), 0);
  // Another connection holding the name is an ordinary answer, not an error; -EALREADY means this
  // one holds it already and counts as success.
  if (result == -EEXIST) return false;
  if (result < 0 && result != -EALREADY)
    return std::unexpected("can't own " + name + ": " + std::strerror(-result));
  return true;
}

bool Bus::send(sd_bus_message* message) { return sd_bus_send(bus_, message, nullptr) >= 0; }

void Bus::process() {
  for (;;) {
    // Each call does one piece of work, so it repeats until 0 says nothing is left.
    int result = sd_bus_process(bus_, nullptr);
    if (result < 0) {
      // The handles stop so that a dead descriptor doesn't keep waking the loop, and ended_ makes
      // closed_ run once at most.
      if (!ended_) {
        ended_ = true;
        uv_poll_stop(&watch_->poll);
        uv_timer_stop(&watch_->timer);
        uv_prepare_stop(&watch_->prepare);
        if (closed_) closed_();
      }
      return;
    }
    if (result == 0) break;
  }
  rearm();
}

void Bus::rearm() {
  if (ended_ || watch_ == nullptr) return;
  int wanted = sd_bus_get_events(bus_);
  int events = 0;
  if (wanted > 0) {
    if ((wanted & POLLIN) != 0) events |= UV_READABLE;
    if ((wanted & POLLOUT) != 0) events |= UV_WRITABLE;
  } else {
    events = UV_READABLE;
  }
  events |= UV_DISCONNECT;
  // This runs before each wait of the loop, so the poll handle is restarted only when the mask
  // differs.
  if (events != watch_->events) {
    watch_->events = events;
    uv_poll_start(&watch_->poll, events, [](uv_poll_t* p, int, int) {
      auto* w = static_cast<Watch*>(p->data);
      if (w->owner != nullptr) w->owner->process();
    });
  }
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) {
    uv_timer_stop(&watch_->timer);
    return;
  }
  std::uint64_t now = monotonicMicroseconds();
  // Rounded up, so the timer doesn't fire before the deadline: 1,500 µs left gives 2 ms, where 1
  // ms would be too early. A deadline already past gives 0.
  std::uint64_t delayMs = until <= now ? 0 : (until - now + 999) / 1000;
  uv_timer_start(
      &watch_->timer,
      [](uv_timer_t* t) {
        auto* w = static_cast<Watch*>(t->data);
        if (w->owner != nullptr) w->owner->process();
      },
      delayMs, 0);
}

// Returns 0 for a message it doesn't answer, so sd-bus can go on looking. `property` appends the
// value as a variant to the reply, or returns -ENOENT for a name it doesn't know.
int answerObject(sd_bus_message* m, const char* interface, const char* introspection,
                 std::span<const char* const> names,
                 const std::function<int(sd_bus_message* reply, std::string_view name)>& property,
                 const std::function<int(sd_bus_message* call, std::string_view member)>& method) {
  constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
  if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Introspectable", "Introspect")) {
    std::string document =
        R"XML(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
)XML" + std::string(introspection) +
        R"XML( <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>
)XML";
    return sd_bus_reply_method_return(m, "s", document.c_str());
  }
  if (sd_bus_message_is_method_call(m, kProperties, "Get")) {
    const char* asked = nullptr;
    const char* name = nullptr;
    if (sd_bus_message_read(m, "ss", &asked, &name) < 0)
      return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "expected (ss)");
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(m, &reply) < 0) return -ENOMEM;
    // A foreign interface and an unknown name end alike: the unsent reply is dropped and an error
    // goes out instead.
    int r = std::string_view(asked) == interface ? property(reply, name) : -ENOENT;
    if (r == -ENOENT) {
      sd_bus_message_unref(reply);
      return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
  if (sd_bus_message_is_method_call(m, kProperties, "GetAll")) {
    const char* asked = nullptr;
    if (sd_bus_message_read(m, "s", &asked) < 0)
      return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "expected (s)");
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(m, &reply) < 0) return -ENOMEM;
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // For another interface the array stays empty and the call still succeeds.
    if (std::string_view(asked) == interface) {
      for (const char* name : names) {
        // Once r is negative the remaining steps are skipped, the send included, so one failing
        // property fails the whole GetAll.
        if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(reply, "s", name);
        if (r >= 0) r = property(reply, name);
        if (r >= 0) r = sd_bus_message_close_container(reply);
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
  if (sd_bus_message_is_method_call(m, kProperties, "Set")) {
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_PROPERTY_READ_ONLY, "read-only");
  }
  // A null member matches every method of the interface; `method` tells them apart by name.
  if (sd_bus_message_is_method_call(m, interface, nullptr)) {
    return method(m, sd_bus_message_get_member(m));
  }
  return 0;
}

}  // namespace vesk::tray
