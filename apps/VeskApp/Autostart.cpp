/*
 * Reads, writes and turns off desktop entries in an autostart folder, so that a listener and its
 * tray start at login or stop doing so. Reading goes from a file's text through parse to an Entry,
 * whose command is split by words to tell whether the control tool owns it; state sums this up as
 * a LoginItem. switchTo picks an action from that item, and carryOut performs it, with entryFor's
 * text for new files and hidden's for entries to turn off. Nothing is kept between calls, so the
 * folder is read afresh each time.
 */
#include "apps/VeskApp/Autostart.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "apps/VeskApp/TextFile.hpp"

namespace vesk::app::Autostart {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string exec{};
  bool active = true;
};

// The keys of the [Desktop Entry] group that matter here.
Entry parse(std::string_view text) {
  Entry entry;
  bool inGroup = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      // Each header decides anew, since an Exec in another group must not count as the entry's
      // command.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (key.ends_with(' ')) key.remove_suffix(1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (key == "Exec") entry.exec = value;
    // Either key alone turns the entry off, and no later line turns it on again: Hidden=true
    // followed by Hidden=false stays off. Of several Exec lines the last one counts.
    if (key == "Hidden" && value == "true") entry.active = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") entry.active = false;
  }
  return entry;
}

// The words of an Exec value: blanks split, double quotes group, a backslash in quotes escapes
// the next character. String-value escapes (\\, \s) are undone first.
std::vector<std::string> words(std::string_view exec) {
  std::string unescaped;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      char next = exec[++i];
      switch (next) {
        case 's':
          unescaped += ' ';
          break;
        case 'n':
          unescaped += '\n';
          break;
        case 't':
          unescaped += '\t';
          break;
        case 'r':
          unescaped += '\r';
          break;
        case '\\':
          unescaped += '\\';
          break;
        default:
          unescaped += '\\';
          unescaped += next;
      }
    } else {
      unescaped += exec[i];
    }
  }
  std::vector<std::string> result;
  std::string word;
  bool quoted = false;
  // Set once a quote is seen, so that "" gives an empty word rather than none.
  bool any = false;
  for (std::size_t i = 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (quoted && c == '\\' && i + 1 < unescaped.size()) {
      word += unescaped[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any || !word.empty()) result.push_back(std::move(word));
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  // The last word has no blank after it. A quote left open ends here too, with the blanks it took
  // in.
  if (any || !word.empty()) result.push_back(std::move(word));
  return result;
}

// Needs the tool's file name as the first word and listen as a later one: /usr/bin/veskctl listen
// counts, veskctl alone does not, nor does env veskctl listen, whose first word is env.
bool isControlToolEntry(const Entry& entry) {
  std::vector<std::string> command = words(entry.exec);
  if (command.size() < 2) return false;
  std::string program = fs::path(command[0]).filename().string();
  if (program != "veskctl" && program != "vesk") return false;
  return std::find(command.begin() + 1, command.end(), "listen") != command.end();
}

// The control tool's entries that are on, as files of `folder`.
std::vector<fs::path> controlToolEntries(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  // With an error code given, a folder that is missing or can't be opened yields no items instead
  // of throwing, so the result is empty.
  for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
    const fs::path& file = item.path();
    if (file.extension() != ".desktop" || file.filename() == fileName) continue;
    std::optional<std::string> text = readFile(file);
    if (!text) continue;
    Entry entry = parse(*text);
    if (entry.active && isControlToolEntry(entry)) found.push_back(file);
  }
  return found;
}

// `text` with Hidden=true in its [Desktop Entry] group, any Hidden line there replaced.
std::string hidden(std::string_view text) {
  std::string out;
  bool inGroup = false;
  bool done = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      // The group ends here, so the line goes in before the next header; after it, Hidden would
      // belong to another group.
      if (inGroup && !done) {
        out += "Hidden=true\n";
        done = true;
      }
      inGroup = line.starts_with("[Desktop Entry]");
    } else if (inGroup && line.starts_with("Hidden")) {
      std::string_view key = line.substr(0, line.find('='));
      while (key.ends_with(' ')) key.remove_suffix(1);
      // Dropped because the new line takes its place; a longer key that merely begins with Hidden
      // is kept.
      if (key == "Hidden") continue;
    }
    out += line;
    out += '\n';
  }
  if (!done) out += "Hidden=true\n";
  return out;
}

// An entry that starts `program` at login, its path quoted as an Exec argument, then escaped
// as a string value (% is a field code there); nothing for a path with a control character.
std::optional<std::string> entryFor(const fs::path& program, std::string_view name,
                                    std::string_view comment) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$') {
      // Two backslashes go out because a reader undoes two layers: the string value turns \\$ into
      // \$, and the quoting turns that into $.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(name) + "\nComment=" + std::string(comment) + "\nExec=" + quoted +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Sets Hidden=true in each of the control tool's entries that are on.
std::expected<void, std::string> hideControlToolEntries(const fs::path& folder) {
  // The list holds only entries that are on, so a call after a failure goes on with those left;
  // the ones hidden before it stay hidden.
  for (const fs::path& file : controlToolEntries(folder)) {
    std::optional<std::string> text = readFile(file);
    if (!text) continue;
    std::expected<void, std::string> hid = writeAtomically(file, hidden(*text));
    if (!hid) return hid;
  }
  return {};
}

// Whether the entry `file` is there and off: the person turned it off by hand.
bool turnedOff(const fs::path& file) {
  std::optional<std::string> text = readFile(file);
  // A missing or unreadable file does not count as turned off, so turnOn writes it.
  return text && !parse(*text).active;
}

}  // namespace

fs::path folder() { return configHome() / "autostart"; }

LoginItem state(const fs::path& at) {
  std::optional<std::string> own = readFile(at / fileName);
  bool ownOn = own && parse(*own).active;
  if (ownOn) return LoginItem::app(true, false);
  if (!controlToolEntries(at).empty()) return LoginItem::veskctl();
  if (own) return LoginItem::app(false, false);
  return LoginItem::none();
}

std::optional<std::string> entry(const fs::path& launcher) {
  return entryFor(launcher, "Vesk listener", "Starts the Vesk listener at login");
}

std::optional<std::string> trayEntry(const fs::path& tray) {
  return entryFor(tray, "Vesk tray", "Shows the Vesk listener in the system tray");
}

LoginAction switchTo(const LoginItem& item, bool on) {
  if (!on) return LoginAction::turnOff;
  // Only the control tool's item needs the move: a plain turnOn would leave its entry on beside
  // the application's.
  return std::holds_alternative<LoginItem::Veskctl>(item.kind) ? LoginAction::moveOver
                                                               : LoginAction::turnOn;
}

std::expected<void, std::string> carryOut(LoginAction action, const fs::path& at,
                                          const fs::path& launcher, const fs::path& trayProgram) {
  switch (action) {
    case LoginAction::turnOn: {
      std::optional<std::string> text = entry(launcher);
      if (!text) return std::unexpected("the launcher's path can't go in an autostart entry");
      std::expected<void, std::string> written = writeAtomically(at / fileName, *text);
      // Returns the failure, or success without touching a tray entry that was turned off by hand.
      // The launcher's entry is rewritten even if it was off.
      if (!written || turnedOff(at / trayFileName)) return written;
      std::optional<std::string> tray = trayEntry(trayProgram);
      if (!tray) return std::unexpected("the tray's path can't go in an autostart entry");
      return writeAtomically(at / trayFileName, *tray);
    }
    case LoginAction::turnOff: {
      for (std::string_view name : {fileName, trayFileName}) {
        // Kept so that the person's choice outlives the switch: once removed, it would be written
        // as new by the next turnOn.
        if (name == trayFileName && turnedOff(at / name)) continue;
        std::error_code error;
        // Removing a file that isn't there is no error, so turning off twice succeeds.
        fs::remove(at / name, error);
        if (error) return std::unexpected("can't remove " + (at / name).string());
      }
      // Off means nothing of Vesk starts at login: a control tool's entry left on would start
      // the listener all the same, and the switch would read as on again.
      return hideControlToolEntries(at);
    }
    case LoginAction::moveOver: {
      // Turned on first: if the launcher's entry can't be written, the control tool's is still on
      // and goes on starting the listener.
      std::expected<void, std::string> on =
          carryOut(LoginAction::turnOn, at, launcher, trayProgram);
      if (!on) return on;
      return hideControlToolEntries(at);
    }
    case LoginAction::approve:
      return {};
  }
  return {};
}

}  // namespace vesk::app::Autostart
