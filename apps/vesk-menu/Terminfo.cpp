/*
 * Decides whether a terminal can place its cursor by finding its compiled terminfo entry on disk
 * and reading one capability from it. addressesCursor tries the folders in the order it is given
 * them, and the first file that parses as an entry settles the answer. Files that can't be opened
 * or don't parse are passed over, and a search that finds no entry ends in yes. Nothing is cached,
 * so each call reads the files again.
 */
#include "apps/vesk-menu/Terminfo.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vesk::menu {
namespace {

constexpr std::size_t kMostBytes = 1 << 16;  // compiled entries are a few KiB
constexpr int kLegacyMagic = 0432;           // numbers of 16 bits
constexpr int kExtendedMagic = 01036;        // numbers of 32 bits
constexpr std::size_t kCursorAddress = 10;   // cup's place among the string capabilities

std::optional<std::string> readSmall(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMostBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Whether a compiled terminfo entry has cup; nothing when `bytes` are not such an entry.
std::optional<bool> hasCursorAddress(std::string_view bytes) {
  // A little-endian 16-bit number, signed so that the bytes FF FF read as -1; nothing when it
  // would run past the end.
  auto shortAt = [&](std::size_t at) -> std::optional<int> {
    if (at + 2 > bytes.size()) return std::nullopt;
    auto low = static_cast<std::uint8_t>(bytes[at]);
    auto high = static_cast<std::uint8_t>(bytes[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  };
  std::optional<int> header[6];
  for (std::size_t i = 0; i < 6; ++i) {
    header[i] = shortAt(2 * i);
    // The sizes after the magic number must not be negative: count() casts them to std::size_t,
    // where -1 would become huge.
    if (!header[i] || (i > 0 && *header[i] < 0)) return std::nullopt;
  }
  std::size_t numberSize = *header[0] == kLegacyMagic ? 2 : *header[0] == kExtendedMagic ? 4 : 0;
  if (numberSize == 0) return std::nullopt;
  auto count = [&](std::size_t i) { return static_cast<std::size_t>(*header[i]); };
  // Header, names and one-byte booleans come first. With 20 bytes of names and 37 booleans that is
  // 69, padded to 70; 15 numbers of 2 bytes then put the string offsets at 100.
  std::size_t strings = 12 + count(1) + count(2);
  strings += strings % 2;  // the numbers begin on an even byte
  strings += count(3) * numberSize;
  if (strings + 2 * count(4) + count(5) > bytes.size()) return std::nullopt;
  // Offsets are counted from 0, so an entry with 10 strings or fewer ends before cup's place.
  if (count(4) <= kCursorAddress) return false;
  std::optional<int> cup = shortAt(strings + 2 * kCursorAddress);
  // -1 is absent, -2 cancelled.
  return cup && *cup >= 0 && static_cast<std::size_t>(*cup) < count(5);
}

}  // namespace

std::vector<std::filesystem::path> terminfoFolders() {
  auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return value;
  };
  if (std::optional<std::string> own = variable("TERMINFO")) return {*own};
  const std::vector<std::filesystem::path> system = {"/etc/terminfo", "/lib/terminfo",
                                                     "/usr/share/terminfo"};
  std::vector<std::filesystem::path> folders;
  if (std::optional<std::string> home = variable("HOME")) {
    folders.push_back(std::filesystem::path(*home) / ".terminfo");
  }
  bool systemListed = false;
  if (std::optional<std::string> listed = variable("TERMINFO_DIRS")) {
    std::string_view rest = *listed;
    for (;;) {
      // An empty piece puts the system folders at its own place in the order: "/a::/b" gives /a,
      // the three system folders, then /b. A colon at the end leaves one last empty piece, which
      // counts too.
      std::size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (folder.empty()) {
        folders.insert(folders.end(), system.begin(), system.end());
        systemListed = true;
      } else {
        folders.emplace_back(folder);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (!systemListed) folders.insert(folders.end(), system.begin(), system.end());
  return folders;
}

bool addressesCursor(std::optional<std::string_view> term,
                     const std::vector<std::filesystem::path>& folders) {
  if (!term || term->empty() || *term == "dumb") return false;
  // Joined to a folder, such a name would lead to some other place than an entry, so no file is
  // tried for it.
  if (term->find('/') != std::string_view::npos || *term == "." || *term == "..") return true;
  const char first = term->front();
  static constexpr char kHex[] = "0123456789abcdef";
  // 'x' is 0x78, so its folder is "78". The casts keep a negative char from giving a negative
  // index.
  const std::string hexFolder{kHex[static_cast<unsigned char>(first) >> 4],
                              kHex[static_cast<unsigned char>(first) & 0xF]};
  for (const std::filesystem::path& folder : folders) {
    // Most systems file an entry under its first letter, some under its code in hex.
    for (const std::string& letter : {std::string(1, first), hexFolder}) {
      std::optional<std::string> bytes = readSmall(folder / letter / *term);
      if (!bytes) continue;
      if (std::optional<bool> cup = hasCursorAddress(*bytes)) return *cup;
    }
  }
  return true;
}

}  // namespace vesk::menu
