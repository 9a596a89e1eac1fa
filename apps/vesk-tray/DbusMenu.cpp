/*
 * Publishes a MenuItem tree to menu hosts over sd-bus and turns what they send back into calls on
 * the two handlers. show() takes a new tree, number() gives its items ids, and the difference from
 * the previous tree goes out as signals; hosts then read layouts and properties through handle()
 * and method(). Both directions meet in root_ and the maps byId_ and idOf_, whose pointers into it
 * hold only until the next show(). A handler may end up in show(), so request code copies what it
 * needs from an item before calling one.
 */
#include "apps/vesk-tray/DbusMenu.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "VeskKit/Enumeration.hpp"

namespace vesk::tray {
namespace {

constexpr const char* kMenu = "com.canonical.dbusmenu";

// The argument types here must agree with what method(), show() and signalProperties() read and
// append, since hosts may build their calls from this text.
constexpr const char* kIntrospection =
    R"XML( <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
)XML";

// The names GetAll walks through; each needs a branch in the property lambda in handle(), which
// otherwise returns -ENOENT for it.
constexpr const char* kProperties[] = {"Version", "TextDirection", "Status", "IconThemePath"};

using Names = std::vector<std::string>;

// An empty list asks for all properties, so GetLayout with no names returns whatever valueOf() has
// for the item.
bool wanted(const Names& names, std::string_view name) {
  return names.empty() || std::ranges::find(names, name) != names.end();
}

// One property's value, as the protocol types it.
using Value = std::variant<std::string, bool, std::int32_t>;

// An item's value of property `name`, or nothing when it has none (the default applies).
std::optional<Value> valueOf(const MenuItem& item, std::string_view name) {
  if (name == "type" && item.separator) return Value(std::string("separator"));
  // Every label goes out through here, whatever built it: names and questions from the data
  // are full of underscores.
  if (name == "label" && !item.separator) return Value(menuLabel(item.label));
  // Only the departure from the default is a value: a disabled item gives false, an enabled one
  // gives nothing and the host assumes true.
  if (name == "enabled" && !item.enabled) return Value(false);
  if (name == "toggle-type" && item.checked)
    return Value(std::string(item.radio ? "radio" : "checkmark"));
  // An item whose `checked` holds false is still a toggle and sends 0; one whose `checked` is
  // empty is no toggle and sends neither toggle property.
  if (name == "toggle-state" && item.checked) return Value(std::int32_t{*item.checked ? 1 : 0});
  if (name == "children-display" && !item.children.empty()) return Value(std::string("submenu"));
  return std::nullopt;
}

// The variadic append takes the variant's content type first and then the value; a D-Bus boolean
// is read from the arguments as an int, hence 1 or 0.
int appendVariant(sd_bus_message* m, const Value& value) {
  return std::visit(
      Overloaded{
          [m](const std::string& s) { return sd_bus_message_append(m, "v", "s", s.c_str()); },
          [m](bool b) { return sd_bus_message_append(m, "v", "b", b ? 1 : 0); },
          [m](std::int32_t i) { return sd_bus_message_append(m, "v", "i", i); }},
      value);
}

// Appends one item's value of property `name` as a variant, or with `m` null only says whether
// it has one; 0 when the item has none (the default applies).
int appendValue(sd_bus_message* m, const MenuItem& item, std::string_view name) {
  std::optional<Value> value = valueOf(item, name);
  // sd-bus may also return 0 for a successful append, so a caller that must know whether there is
  // a value asks with `m` null first.
  if (!value) return 0;
  return m == nullptr ? 1 : appendVariant(m, *value);
}

// show() compares old and new values by their index in this array, and appendProperties() sends
// them in this order. A new property needs a branch in valueOf() too, or it is never sent.
constexpr std::string_view kItemProperties[] = {"type",        "label",        "enabled",
                                                "toggle-type", "toggle-state", "children-display"};

// Appends the a{sv} dictionary of one item, leaving out properties that are not wanted or have no
// value.
int appendProperties(sd_bus_message* m, const MenuItem& item, const Names& names) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (std::string_view name : kItemProperties) {
    if (r < 0) break;
    // Checked before the entry is opened, because an opened dictionary entry must get both a key
    // and a value before it can be closed.
    if (!wanted(names, name) || appendValue(nullptr, item, name) == 0) continue;
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", std::string(name).c_str());
    if (r >= 0) r = appendValue(m, item, name);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  return r < 0 ? r : sd_bus_message_close_container(m);
}

// sd_bus_message_read_strv hands over an allocated array of allocated strings, so both levels are
// freed here. An empty array or a failed read gives no names, which wanted() takes as all of them.
Names readNames(sd_bus_message* m) {
  Names names;
  char** strv = nullptr;
  if (sd_bus_message_read_strv(m, &strv) >= 0 && strv != nullptr) {
    for (char** s = strv; *s != nullptr; ++s) {
      names.emplace_back(*s);
      free(*s);
    }
    free(strv);
  }
  return names;
}

}  // namespace

// For example "a_b_c" becomes "a__b__c"; the reserve covers only the text's own length, so the
// string may still grow.
std::string menuLabel(std::string_view text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// The bus is kept by reference and must outlive this object.
DbusMenu::DbusMenu(Bus& bus, Handlers handlers) : bus_(bus), handlers_(std::move(handlers)) {}

void DbusMenu::start() {
  // The handler holds `this`, so the menu must stay at one address while it is exported.
  // Destroying object_ ends the registration, and no call arrives after that.
  object_ = bus_.object(std::string(path), [this](sd_bus_message* m) { return handle(m); });
}

// Numbers the tree depth first, with id 0 for the root. On a first layout with children A and B,
// where A has a child C, A gets 1, C gets 2 and B gets 3.
void DbusMenu::number(const MenuItem& item, bool isRoot, Place place) {
  std::int32_t id = 0;
  if (!isRoot) {
    // Two items with one key (two equal lines) still get an id each.
    std::string key = item.key;
    // used_ holds the keys already taken in this pass: three items with key "x" become "x", "x#1"
    // and "x#2" in tree order, so the same duplicates find the same ids next time.
    for (int seen = 1; !used_.insert(key).second; ++seen)
      key = item.key + "#" + std::to_string(seen);
    // An item that moved gets a new id: GNOME's extension moves the rows it keeps into the wrong
    // places, and puts new ones right.
    auto before = places_.find(key);
    // Place includes the index, so putting X in front of A and B moves both and gives both new
    // ids. It includes the parent's id as well, so a parent with a new id passes the change on to
    // its whole subtree.
    if (before != places_.end() && before->second != place) ids_.erase(key);
    places_[key] = place;
    auto [at, added] = ids_.try_emplace(key, nextId_);
    // The counter only goes up, which is what keeps an id that was dropped from being given to
    // another item.
    if (added) ++nextId_;
    id = at->second;
  }
  // The address of the item inside root_, so the tree must already be in its final place when
  // numbering starts.
  byId_[id] = &item;
  idOf_[&item] = id;
  std::size_t index = 0;
  for (const MenuItem& child : item.children) number(child, false, Place{id, index++});
}

void DbusMenu::show(MenuItem root) {
  // An equal tree sends nothing. The test on byId_ lets the first call through even when the given
  // tree equals the default root_, since nothing has been numbered yet.
  if (root == root_ && !byId_.empty()) return;
  // What hosts were shown: each item's properties and children, by id.
  struct Shown {
    // One entry for each name in kItemProperties, empty where the default applies.
    std::vector<std::optional<Value>> values{};
    std::vector<std::int32_t> children{};
  };
  // Looks the children up in idOf_, so it works only on a tree that number() has gone through.
  auto shownOf = [this](const MenuItem& item) {
    Shown shown;
    for (std::string_view name : kItemProperties) shown.values.push_back(valueOf(item, name));
    for (const MenuItem& child : item.children) shown.children.push_back(idOf_.at(&child));
    return shown;
  };
  std::unordered_map<std::int32_t, Shown> before;
  // Taken as copies before root_ is replaced, because the item pointers in byId_ end with the old
  // tree.
  for (const auto& [id, item] : byId_) before.emplace(id, shownOf(*item));

  // The order matters: number() stores pointers into root_, so the new tree moves in first and the
  // old maps are emptied. ids_ and places_ are kept, as they are what lets an unmoved item keep
  // its id.
  root_ = std::move(root);
  byId_.clear();
  idOf_.clear();
  used_.clear();
  number(root_, true, Place{});
  // Ids of items gone from the menu go too; they are never given again, so a click on an old
  // layout's item that is gone reaches nothing.
  std::erase_if(ids_, [this](const auto& entry) { return !used_.contains(entry.first); });
  // A key that leaves and later returns has no old place to compare with and simply starts with a
  // new id.
  std::erase_if(places_, [this](const auto& entry) { return !used_.contains(entry.first); });

  // Hosts may keep an item by its id and read only the structure again on LayoutUpdated, so an
  // item kept under its id has its changed properties signalled; a new layout is announced only
  // when items came, went or moved.
  bool structure = before.size() != byId_.size();
  // The views point at the literals in kItemProperties and so stay valid while the signal is
  // built.
  std::vector<std::pair<std::int32_t, std::vector<std::string_view>>> updated;
  std::vector<std::pair<std::int32_t, std::vector<std::string_view>>> removed;
  for (const auto& [id, item] : byId_) {
    auto old = before.find(id);
    // Catches a swap that the size comparison misses: with one item gone and another added the
    // counts are equal, but the new id is not in `before`.
    if (old == before.end()) {
      structure = true;
      continue;
    }
    Shown now = shownOf(*item);
    if (now.children != old->second.children) structure = true;
    std::vector<std::string_view> set;
    std::vector<std::string_view> unset;
    for (std::size_t i = 0; i < now.values.size(); ++i) {
      // A disabled item that becomes enabled goes from false to no value, so "enabled" lands in
      // `unset` and hosts fall back to the default. The other way round it lands in `set` with the
      // value false.
      if (now.values[i] == old->second.values[i]) continue;
      (now.values[i] ? set : unset).push_back(kItemProperties[i]);
    }
    if (!set.empty()) updated.emplace_back(id, std::move(set));
    if (!unset.empty()) removed.emplace_back(id, std::move(unset));
  }
  if (!updated.empty() || !removed.empty()) signalProperties(updated, removed);
  if (!structure) return;
  // Raised before the signal is built, so a GetLayout that follows reports the same number as the
  // signal. The first show() announces 2.
  ++revision_;
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(bus_.raw(), &m, path.data(), kMenu, "LayoutUpdated") < 0) return;
  // Parent 0 tells hosts to read the layout again from the root, whichever submenu changed.
  sd_bus_message_append(m, "ui", revision_, 0);
  // Sending leaves this function's reference in place, so it is released afterwards whether or not
  // the send worked.
  bus_.send(m);
  sd_bus_message_unref(m);
}

// Builds the two arrays a(ia{sv}) and a(ias) in one message. Once a step fails, `r` stays negative
// and the rest is skipped, so a half-built message is released without being sent.
void DbusMenu::signalProperties(const Changes& updated, const Changes& removed) {
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(bus_.raw(), &m, path.data(), kMenu, "ItemsPropertiesUpdated") < 0)
    return;
  int r = sd_bus_message_open_container(m, 'a', "(ia{sv})");
  for (const auto& [id, names] : updated) {
    // The ids come from show()'s walk over byId_, so they are present; at() would throw for any
    // other id.
    const MenuItem& item = *byId_.at(id);
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (std::string_view name : names) {
      if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(m, "s", std::string(name).c_str());
      // Names in `updated` are those with a value now, so this does append the variant that the
      // open entry needs.
      if (r >= 0) r = appendValue(m, item, name);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  // This array is written even when nothing was removed, because the signal's signature has both.
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(ias)");
  for (const auto& [id, names] : removed) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "ias");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    for (std::string_view name : names)
      if (r >= 0) r = sd_bus_message_append(m, "s", std::string(name).c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) bus_.send(m);
  sd_bus_message_unref(m);
}

int DbusMenu::handle(sd_bus_message* m) {
  return answerObject(
      m, kMenu, kIntrospection, kProperties,
      [](sd_bus_message* reply, std::string_view name) -> int {
        if (name == "Version") return sd_bus_message_append(reply, "v", "u", 3U);
        if (name == "TextDirection") return sd_bus_message_append(reply, "v", "s", "ltr");
        if (name == "Status") return sd_bus_message_append(reply, "v", "s", "normal");
        // The 0 is the element count of the "as" array, which makes it empty.
        if (name == "IconThemePath") return sd_bus_message_append(reply, "v", "as", 0);
        return -ENOENT;
      },
      [this](sd_bus_message* call, std::string_view member) { return method(call, member); });
}

// Answers one method call by its name. A handled call returns 1 or sd-bus's own reply result, a
// failure a negative errno, and an unknown member 0 so that the caller can deal with it.
int DbusMenu::method(sd_bus_message* call, std::string_view member) {
  // The pointer is good only until the next show(), so it must not be used after a handler has
  // run.
  auto find = [this](std::int32_t id) -> const MenuItem* {
    auto at = byId_.find(id);
    return at == byId_.end() ? nullptr : at->second;
  };
  auto idOf = [this](const MenuItem& item) { return idOf_.at(&item); };
  if (member == "GetLayout") {
    std::int32_t parent = 0;
    std::int32_t depth = -1;
    if (sd_bus_message_read(call, "ii", &parent, &depth) < 0) return -EINVAL;
    Names names = readNames(call);
    const MenuItem* item = find(parent);
    if (item == nullptr) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "no item %d", parent);
    }
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -ENOMEM;
    // Each level is a struct (ia{sv}av) whose children are variants holding the same struct.
    std::function<int(const MenuItem&, std::int32_t)> layout = [&](const MenuItem& at,
                                                                   std::int32_t left) -> int {
      // Writes one item and recurses for its children; the containers must be closed in the
      // reverse order of opening.
      int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
      if (r >= 0) r = sd_bus_message_append(reply, "i", idOf(at));
      if (r >= 0) r = appendProperties(reply, at, names);
      if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
      // A depth of 0 leaves the children array empty but present. Depth 1 lists the direct
      // children, each with an empty array, and a negative depth stays at -1 and goes down to the
      // leaves.
      if (left != 0) {
        for (const MenuItem& child : at.children) {
          if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
          if (r >= 0) r = layout(child, left < 0 ? -1 : left - 1);
          if (r >= 0) r = sd_bus_message_close_container(reply);
        }
      }
      if (r >= 0) r = sd_bus_message_close_container(reply);
      return r < 0 ? r : sd_bus_message_close_container(reply);
    };
    // The revision comes first, as the reply's signature is u(ia{sv}av).
    int r = sd_bus_message_append(reply, "u", revision_);
    if (r >= 0) r = layout(*item, depth);
    // With no bus given, sd-bus sends on the connection the reply belongs to.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
  if (member == "GetGroupProperties") {
    std::vector<std::int32_t> ids;
    const void* array = nullptr;
    size_t size = 0;
    // The array stays owned by the message and `size` counts bytes, so 12 bytes are three ids.
    if (sd_bus_message_read_array(call, 'i', &array, &size) < 0) return -EINVAL;
    ids.resize(size / sizeof(std::int32_t));
    if (size > 0) std::memcpy(ids.data(), array, ids.size() * sizeof(std::int32_t));
    Names names = readNames(call);
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -ENOMEM;
    int r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (std::int32_t id : ids) {
      const MenuItem* item = find(id);
      // Unknown ids are left out of the reply without an error; after a failed append the
      // remaining ids are passed over.
      if (item == nullptr || r < 0) continue;
      r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
      if (r >= 0) r = sd_bus_message_append(reply, "i", id);
      if (r >= 0) r = appendProperties(reply, *item, names);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
  if (member == "GetProperty") {
    std::int32_t id = 0;
    const char* name = nullptr;
    if (sd_bus_message_read(call, "is", &id, &name) < 0) return -EINVAL;
    const MenuItem* item = find(id);
    // The null test must come first, as the item is dereferenced next. A property at its default
    // counts as missing here, so asking for "enabled" on an enabled item gets the error.
    if (item == nullptr || appendValue(nullptr, *item, name) == 0) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "no property %s", name);
    }
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -ENOMEM;
    int r = appendValue(reply, *item, name);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
  // A click acts on the item as it was shown; the handler may change the menu.
  auto event = [&](std::int32_t id, std::string_view what) -> bool {
    // Looked up anew for each event, because an earlier one in the same group may have replaced
    // the tree.
    const MenuItem* item = find(id);
    if (item == nullptr) return false;
    if (what == "clicked" && item->enabled && handlers_.clicked) {
      // Copied because the handler may replace root_, which would destroy the item and its action
      // during the call.
      MenuAction action = item->action;
      handlers_.clicked(action);
    } else if (what == "opened" && handlers_.opening) {
      handlers_.opening(std::string(item->key));
    }
    return true;
  };
  if (member == "Event") {
    std::int32_t id = 0;
    const char* what = nullptr;
    if (sd_bus_message_read(call, "is", &id, &what) < 0) return -EINVAL;
    // `what` points into the message, so the text is copied before it is used further.
    std::string eventId = what;
    if (find(id) == nullptr) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "no item %d", id);
    }
    // Replies first: what the click starts must not keep the host waiting.
    int r = sd_bus_reply_method_return(call, "");
    event(id, eventId);
    return r;
  }
  if (member == "EventGroup") {
    std::vector<std::pair<std::int32_t, std::string>> events;
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    // Entering a container gives a positive result while there is an element and 0 at the end of
    // the array, which ends the loop.
    while (r > 0) {
      r = sd_bus_message_enter_container(call, 'r', "isvu");
      if (r <= 0) break;
      std::int32_t id = 0;
      const char* what = nullptr;
      if (sd_bus_message_read(call, "is", &id, &what) < 0) return -EINVAL;
      // The event's data and timestamp are not used, but they must be passed over, since a
      // container can be left only once it has been read to its end.
      sd_bus_message_skip(call, "vu");
      sd_bus_message_exit_container(call);
      events.emplace_back(id, what);
    }
    // Collected before any event runs, so the answer describes the menu the host was acting on.
    // Events for a known id 4 and an unknown 99 give the list [99].
    std::vector<std::int32_t> errors;
    for (const auto& [id, what] : events)
      if (find(id) == nullptr) errors.push_back(id);
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -ENOMEM;
    r = sd_bus_message_append_array(reply, 'i', errors.data(),
                                    errors.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    // Runs after the reply has been sent; events with unknown ids do nothing.
    for (const auto& [id, what] : events) event(id, what);
    return r < 0 ? r : 1;
  }
  if (member == "AboutToShow") {
    std::int32_t id = 0;
    if (sd_bus_message_read(call, "i", &id) < 0) return -EINVAL;
    const MenuItem* item = find(id);
    if (item == nullptr) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "no item %d", id);
    }
    // Copied, since the opening handler may replace the tree that holds the item.
    std::string key = item->key;
    // Answers that no update is needed, because changes reach the host through the signals from
    // show().
    int r = sd_bus_reply_method_return(call, "b", 0);
    // What changes from here comes with a new revision.
    if (handlers_.opening) handlers_.opening(key);
    return r;
  }
  if (member == "AboutToShowGroup") {
    const void* array = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(call, 'i', &array, &size) < 0) return -EINVAL;
    std::vector<std::int32_t> ids(size / sizeof(std::int32_t));
    if (size > 0) std::memcpy(ids.data(), array, ids.size() * sizeof(std::int32_t));
    std::vector<std::int32_t> errors;
    // Keys are gathered before any handler runs, so a rebuild during one of the calls leaves the
    // remaining keys intact.
    std::vector<std::string> keys;
    for (std::int32_t id : ids) {
      const MenuItem* item = find(id);
      if (item == nullptr) {
        errors.push_back(id);
      } else {
        keys.push_back(item->key);
      }
    }
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call, &reply) < 0) return -ENOMEM;
    // The first of the two arrays, updatesNeeded, is left empty for the same reason AboutToShow
    // answers false.
    int r = sd_bus_message_append_array(reply, 'i', nullptr, 0);
    if (r >= 0)
      r = sd_bus_message_append_array(reply, 'i', errors.data(),
                                      errors.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    if (handlers_.opening)
      for (const std::string& key : keys) handlers_.opening(key);
    return r < 0 ? r : 1;
  }
  return 0;
}

}  // namespace vesk::tray
