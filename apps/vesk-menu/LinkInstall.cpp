/*
 * Runs a list of commands one by one as child processes that share this process's terminal, and
 * gathers one line of outcome for each command tried. The first failure ends the run, so later
 * steps leave no line.
 */
#include "apps/vesk-menu/LinkInstall.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/VeskApp/ToolCommand.hpp"
#include "apps/VeskApp/Visible.hpp"

extern char** environ;

namespace vesk::menu {
namespace {

// The step as a person would type it.
std::string typed(const std::vector<std::string>& step) {
  std::string line = app::ToolCommand{.arguments = step}.typed();
  // Drops the first eight characters without comparing them, so this relies on ToolCommand's text
  // opening with "veskctl ".
  return line.substr(std::string_view("veskctl ").size());
}

}  // namespace

std::vector<std::string> runInTerminal(const std::vector<std::vector<std::string>>& steps) {
  std::vector<std::string> said;
  std::printf("\nvesk-menu: installing the command links\n");
  std::fflush(stdout);
  for (const std::vector<std::string>& step : steps) {
    if (step.empty()) continue;
    std::printf("$ %s\n", typed(step).c_str());
    // The child writes to the terminal directly; text still in this process's buffer would appear
    // after the child's output.
    std::fflush(stdout);
    std::vector<char*> argv;
    for (const std::string& word : step) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, which is why strerror gets `started` and not
    // errno.
    int started = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (started != 0) {
      said.push_back("✕ " + typed(step) +
                     ": couldn't start: " + app::visible(std::strerror(started)));
      break;
    }
    int status = 0;
    // Waits again when a signal interrupts; otherwise `status` would still be 0 and read as
    // success.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      said.push_back("✓ " + typed(step));
      continue;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    said.push_back("✕ " + typed(step) + ": exited with status " + std::to_string(code));
    break;
  }
  return said;
}

}  // namespace vesk::menu
