#include "apps/vesk-menu/RawTerminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

namespace vesk::menu {
namespace {

// Alternate screen on, cursor hidden, mouse buttons and wheel reported (in the SGR form,
// which has no limit on the column); and back.
constexpr std::string_view kTake =
    "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[H\x1b[2J";
constexpr std::string_view kGive = "\x1b[0m\x1b[?2004l\x1b[?1006l\x1b[?1000l\x1b[?25h\x1b[?1049l";

// The terminal as it was found, for a program that ends on an exception nobody caught.
struct Found {
  int input = -1;
  int output = -1;
  termios modes{};
  int flags = -1;
};
std::optional<Found> taken;
std::terminate_handler previousHandler = nullptr;

void giveBack(const Found& found) {
  ssize_t written = ::write(found.output, kGive.data(), kGive.size());
  static_cast<void>(written);
  ::tcsetattr(found.input, TCSANOW, &found.modes);
  // The event loop makes the input non-blocking, and with it every descriptor that shares its
  // open file, the shell's included.
  if (found.flags >= 0) ::fcntl(found.input, F_SETFL, found.flags);
}

[[noreturn]] void giveBackAndEnd() {
  if (taken) giveBack(*taken);
  if (previousHandler != nullptr) previousHandler();
  std::abort();
}

}  // namespace

bool RawTerminal::enter() {
  if (found_) return true;
  termios modes{};
  if (::tcgetattr(input_, &modes) != 0) return false;
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  int flags = ::fcntl(input_, F_GETFL);
  if (::tcsetattr(input_, TCSANOW, &raw) != 0) return false;
  found_ = modes;
  foundFlags_ = flags;
  taken = Found{.input = input_, .output = output_, .modes = modes, .flags = flags};
  if (previousHandler == nullptr) previousHandler = std::set_terminate(giveBackAndEnd);
  write(kTake);
  return true;
}

void RawTerminal::leave() {
  if (!found_) return;
  giveBack(Found{.input = input_, .output = output_, .modes = *found_, .flags = foundFlags_});
  taken.reset();
  found_.reset();
}

Size RawTerminal::size() const {
  winsize window{};
  if (::ioctl(output_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
    return Size{};
  }
  return Size{.columns = window.ws_col, .rows = window.ws_row};
}

bool RawTerminal::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t written = ::write(output_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{.fd = output_, .events = POLLOUT, .revents = 0};
      if (::poll(&ready, 1, 1000) > 0) continue;
      return false;
    }
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace vesk::menu
