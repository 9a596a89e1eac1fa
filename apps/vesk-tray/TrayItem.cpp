/*
 * Puts a status icon on the session bus as a StatusNotifierItem object and tells the tray host
 * when its look changes. TrayLook::of turns a glyph into the texts a host shows; show() keeps that
 * look in look_ and signals what differs from the last one. Hosts then read the values back
 * through handle(), which answers from look_ at the time of the read. start() exports the object
 * before it registers with the watcher, and registers again whenever the watcher's name gains an
 * owner.
 */
#include "apps/vesk-tray/TrayItem.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <variant>

#include "VeskKit/Enumeration.hpp"

namespace vesk::tray {
namespace {

// Serves as the object's interface, as the interface of its signals and as the start of the
// conventional bus name: process 4321 asks for org.kde.StatusNotifierItem-4321-1.
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// Must agree with kProperties and with handle(): a property declared here needs its name in that
// list and a branch that appends a value of the declared type.
constexpr const char* kIntrospection =
    R"XML( <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="IconAccessibleDesc" type="s" access="read"/>
  <property name="AttentionAccessibleDesc" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
)XML";

constexpr const char* kProperties[] = {"Category",
                                       "Id",
                                       "Title",
                                       "Status",
                                       "WindowId",
                                       "IconThemePath",
                                       "IconName",
                                       "IconPixmap",
                                       "OverlayIconName",
                                       "OverlayIconPixmap",
                                       "AttentionIconName",
                                       "AttentionIconPixmap",
                                       "AttentionMovieName",
                                       "IconAccessibleDesc",
                                       "AttentionAccessibleDesc",
                                       "ToolTip",
                                       "ItemIsMenu",
                                       "Menu"};

// Each visitor returns a const char*, because std::visit needs one return type for all
// alternatives; that is why the attention icon goes through data().
std::string iconOf(const Glyph& glyph) {
  return std::visit(Overloaded{[](const Glyph::Running&) { return "vesk-running-symbolic"; },
                               [](const Glyph::NeedsYou&) { return kAttentionIcon.data(); },
                               [](const Glyph::Listening&) { return "vesk-listening-symbolic"; },
                               [](const Glyph::Paused&) { return "vesk-paused-symbolic"; },
                               [](const Glyph::CantReach&) { return "vesk-cant-reach-symbolic"; }},
                    glyph.kind);
}

// Appends an empty pixmap array, so hosts are left to find the icon by its name. The array still
// has to be opened and closed, since the signature a(iiay) demands one even with no elements.
// Returns a negative errno on failure.
int appendPixmaps(sd_bus_message* m) {
  int r = sd_bus_message_open_container(m, 'a', "(iiay)");
  return r < 0 ? r : sd_bus_message_close_container(m);
}

}  // namespace

// Only a glyph that needs the person gives the status NeedsAttention; the other kinds give Active.
// With the words "Paused", both the title and the tooltip's title become "Vesk · Paused", and
// `reason` becomes the tooltip's text.
TrayLook TrayLook::of(const Glyph& glyph, std::string_view words, std::string_view reason) {
  bool needsYou = std::holds_alternative<Glyph::NeedsYou>(glyph.kind);
  std::string title = "Vesk · " + std::string(words);
  return TrayLook{.status = needsYou ? "NeedsAttention" : "Active",
                  .iconName = iconOf(glyph),
                  .title = title,
                  .toolTipTitle = title,
                  .toolTipText = std::string(reason)};
}

TrayItem::TrayItem(Bus& bus, std::string menuPath, std::string iconThemePath,
                   std::function<void()> activate)
    : bus_(bus),
      menuPath_(std::move(menuPath)),
      iconThemePath_(std::move(iconThemePath)),
      activate_(std::move(activate)) {}

void TrayItem::start() {
  object_ = bus_.object(std::string(path), [this](sd_bus_message* m) { return handle(m); });
  // The conventional name too, for hosts that look for items on the bus by their names.
  bus_.requestName(std::string(kItem) + "-" + std::to_string(::getpid()) + "-1");
  // A watcher that starts or restarts knows nothing of this item, so each new owner of the name
  // gets a fresh registration.
  watcherAppears_ = bus_.watchName(kWatcher, [this](bool owned) {
    if (owned) {
      registerItem();
    } else if (host_) {
      // With the watcher gone no reply will report it, so the loss is passed on here.
      host_(false);
    }
  });
  // Registers right away too, without waiting for the watch to report an owner. The object is
  // already exported by now, so a host can read it as soon as it learns of it.
  registerItem();
}

void TrayItem::registerItem() {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_.raw(), &call, kWatcher, "/StatusNotifierWatcher",
                                     kWatcher, "RegisterStatusNotifierItem") < 0)
    return;
  // By the object's path: the watcher takes the item from the connection that called. Registered
  // by a bus name of its own, GNOME's AppIndicator extension also follows that name, and when its
  // first report of the owner comes after the item answered, it forgets the item's properties
  // and drops the item while reading them again.
  sd_bus_message_append(call, "s", path.data());
  // The reply decides whether the icon counts as hosted: an error, such as the one the bus gives
  // when nobody owns the watcher's name, reports false, and a normal return reports true.
  bus_.call(call, [this](sd_bus_message* reply) {
    if (host_) host_(!sd_bus_message_is_method_error(reply, nullptr));
    return 1;
  });
  // Drops the reference this function got when it created the message.
  sd_bus_message_unref(call);
}

void TrayItem::show(const TrayLook& look) {
  // The new look is stored before any signal goes out, because most of the signals carry no value
  // and a host answers them by reading the properties again.
  TrayLook before = std::exchange(look_, look);
  // The first look is only stored; signals start with the second call, which has an earlier look
  // to compare with.
  if (!shown_) {
    shown_ = true;
    return;
  }
  // Going from running to needing the person changes status and icon name, so NewStatus, NewIcon
  // and NewToolTip go out. An identical look sends nothing.
  if (before.status != look.status) signal("NewStatus", &look.status);
  if (before.iconName != look.iconName) signal("NewIcon");
  if (before.title != look.title) signal("NewTitle");
  // The icon name counts here as well, since the ToolTip property carries it as its first field.
  if (before.toolTipTitle != look.toolTipTitle || before.toolTipText != look.toolTipText ||
      before.iconName != look.iconName)
    signal("NewToolTip");
}

// `argument` is null for signals without a value; NewStatus passes the new status, as its
// declaration asks.
void TrayItem::signal(const char* member, const std::string* argument) {
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(bus_.raw(), &m, path.data(), kItem, member) < 0) return;
  if (argument != nullptr) sd_bus_message_append(m, "s", argument->c_str());
  bus_.send(m);
  sd_bus_message_unref(m);
}

int TrayItem::handle(sd_bus_message* m) {
  // Appends one property's value to `reply`, wrapped in a variant of the type the introspection
  // declares. A negative result means failure, and an unknown name gives -ENOENT.
  auto property = [this](sd_bus_message* reply, std::string_view name) -> int {
    auto text = [&](const std::string& value) {
      return sd_bus_message_append(reply, "v", "s", value.c_str());
    };
    if (name == "Category") return text("ApplicationStatus");
    if (name == "Id") return text("vesk-tray");
    if (name == "Title") return text(look_.title);
    if (name == "Status") return text(look_.status);
    if (name == "WindowId") return sd_bus_message_append(reply, "v", "i", 0);
    if (name == "IconThemePath") return text(iconThemePath_);
    if (name == "IconName") return text(look_.iconName);
    if (name == "OverlayIconName" || name == "AttentionMovieName") return text("");
    // What a screen reader says for the icon: what it shows, in words.
    if (name == "IconAccessibleDesc" || name == "AttentionAccessibleDesc") return text(look_.title);
    if (name == "AttentionIconName") return text(std::string(kAttentionIcon));
    if (name == "IconPixmap" || name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
      // The variant is opened by hand because its content is a container built in a separate step;
      // the close below belongs to the variant.
      int r = sd_bus_message_open_container(reply, 'v', "a(iiay)");
      if (r >= 0) r = appendPixmaps(reply);
      return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (name == "ToolTip") {
      // Builds a variant holding a struct of icon name, pixmaps, title and text. Each step runs
      // only if the one before succeeded, so the first error is the one returned, and the
      // containers close in reverse order: struct, then variant.
      int r = sd_bus_message_open_container(reply, 'v', "(sa(iiay)ss)");
      if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
      if (r >= 0) r = sd_bus_message_append(reply, "s", look_.iconName.c_str());
      if (r >= 0) r = appendPixmaps(reply);
      if (r >= 0)
        r = sd_bus_message_append(reply, "ss", look_.toolTipTitle.c_str(),
                                  look_.toolTipText.c_str());
      if (r >= 0) r = sd_bus_message_close_container(reply);
      return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (name == "ItemIsMenu") return sd_bus_message_append(reply, "v", "b", 1);
    if (name == "Menu") return sd_bus_message_append(reply, "v", "o", menuPath_.c_str());
    return -ENOENT;
  };
  return answerObject(
      m, kItem, kIntrospection, kProperties, property,
      [this](sd_bus_message* call, std::string_view member) -> int {
        // The click's coordinates are not read; the callback runs first and the empty reply
        // follows.
        if (member == "Activate") {
          if (activate_) activate_();
          return sd_bus_reply_method_return(call, "");
        }
        // These calls are acknowledged without any action; the menu is offered through the
        // ItemIsMenu and Menu properties instead.
        if (member == "ContextMenu" || member == "SecondaryActivate" || member == "Scroll")
          return sd_bus_reply_method_return(call, "");
        return 0;
      });
}

}  // namespace vesk::tray
