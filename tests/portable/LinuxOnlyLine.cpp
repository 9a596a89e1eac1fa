// A line that builds on Linux and not on macOS, where the times of struct stat have other
// names: it calls nothing, so only the macOS compile can see it.

#include <sys/stat.h>

#include <ctime>

std::time_t modifiedSecond(const struct stat& info);

std::time_t modifiedSecond(const struct stat& info) { return info.st_mtim.tv_sec; }
