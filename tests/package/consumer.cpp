/*
 * Prints a formatted duration and a run count, but only the duration decides the exit code.
 */
#include <cstdio>

#include "VeskKit/Format.hpp"
#include "VeskKit/VeskFiles.hpp"

int main() {
  vesk::VeskPaths paths{.home = "/nonexistent"};
  std::printf("%s %zu\n", vesk::Format::minutes(65).c_str(), vesk::VeskFiles::runs(paths).size());
  return vesk::Format::minutes(65) == "1 h 5 min" ? 0 : 1;
}
