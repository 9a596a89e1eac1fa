#pragma once

// vesk-menu on a real terminal: a tmux session of the test's own, in which the menu runs
// between two lines of a shell; the test types keys into it and reads the screen back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
#include "tests/TempDir.hpp"

namespace vesk::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTmux = "/usr/bin/tmux";

// `text` in single quotes for the shell.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
inline std::string shellQuoted(const std::filesystem::path& path) {
  return shellQuoted(path.string());
}

inline std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MenuScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTmux)) GTEST_SKIP() << "tmux is not installed";
    root_.write("tmux.conf",
                "set -g remain-on-exit on\nset -g status off\nset -s exit-empty off\n");
  }

  void TearDown() override {
    if (started_) tmux({"kill-server"});
  }

  VeskPaths paths() const { return {.home = root_.path() / "data"}; }

  process::Exit tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-S", (root_.path() / "tmux.sock").string(), "-f",
                                         (root_.path() / "tmux.conf").string()});
    return process::run(
        {.executable = kTmux,
         .arguments = std::move(arguments),
         .environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                                                 "HOME=" + root_.path().string()},
         .input = process::Input::null,
         .errors = process::Errors::merged,
         .ownSession = true,
         .deadline = process::Deadline{.terminateAfter = 30s, .killAfter = 2s}});
  }

  // vesk-menu with `arguments` in a terminal of `columns` by `rows`, between two lines of a
  // shell that then waits for a line of input. `environment` adds to or overrides the menu's.
  // The shell, like one at a prompt, carries on after a Ctrl-C that reached it too.
  void start(std::size_t columns, std::size_t rows, const std::string& arguments = "",
             const std::string& environment = "") {
    std::string menu = "env HOME=" + shellQuoted(root_.path() / "home") +
                       " VESK_HOME=" + shellQuoted(paths().home) +
                       " TZ=UTC LC_ALL=en_US.UTF-8 NO_COLOR=1 " + environment + " " +
                       shellQuoted(program_) + " " + arguments;
    std::string script = "trap 'echo interrupted' INT; printf 'before the menu\\n'; stty -g > " +
                         shellQuoted(root_.path() / "before") + "; " + menu +
                         "; ended=$?; stty -g > " + shellQuoted(root_.path() / "after") +
                         "; echo \"menu ended $ended\"; read answer; " + "echo \"then $answer\"";
    ASSERT_EQ(tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                    "-s", "menu", "/bin/sh -c " + shellQuoted(script)})
                  .status,
              0);
    started_ = true;
  }

  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "menu"}).output; }
  std::string format(const std::string& what) const {
    std::string shown = tmux({"display-message", "-p", "-t", "menu", what}).output;
    if (shown.ends_with('\n')) shown.pop_back();
    return shown;
  }
  void keys(std::vector<std::string> names) const {
    names.insert(names.begin(), {"send-keys", "-t", "menu"});
    tmux(std::move(names));
  }

  // Reads the screen until it holds `text`, for at most `limit`; the screen last read.
  std::optional<std::string> awaitScreen(std::string_view text,
                                         std::chrono::milliseconds limit = 10s) const {
    Clock::time_point end = Clock::now() + limit;
    for (;;) {
      std::string shown = screen();
      if (shown.find(text) != std::string::npos) return shown;
      if (Clock::now() >= end) {
        ADD_FAILURE() << "no \"" << text << "\" on the screen:\n" << shown;
        return std::nullopt;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  // The terminal's modes as the menu leaves them: the alternate screen, the cursor shown,
  // SGR and button mouse reports.
  std::string modes() const {
    return format("#{alternate_on} #{cursor_flag} #{mouse_sgr_flag} #{mouse_standard_flag}");
  }

  // The process id of the menu: the one child of the pane's shell.
  pid_t menuPid() const {
    std::string shell = format("#{pane_pid}");
    return static_cast<pid_t>(
        std::stol(contents("/proc/" + shell + "/task/" + shell + "/children")));
  }

  // Sends the bytes a terminal sends for mouse report `report` ("<0;5;4M").
  void mouse(const std::string& report) const {
    tmux({"send-keys", "-t", "menu", "-l", "\x1b[" + report});
  }

  // Ends the session; the server stays for the next.
  void stop() const { tmux({"kill-session", "-t", "menu"}); }

  TempDir root_;
  bool started_ = false;
  std::filesystem::path program_ = VESK_MENU;  // the vesk-menu that start() runs
};

}  // namespace vesk::testing
