#pragma once

// Realistic data files for the benchmarks: runs.json with about 390 bytes a record and about
// 2% elements that do not read, and a long progress file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "VeskKit/VeskPaths.hpp"

namespace vesk::bench {

inline constexpr double kNowMs = 1765890123456.5;  // the "now" the generated runs lead up to

// A runs.json array of `count` elements, in the order the control tool appends them.
inline std::string runsJson(std::size_t count, std::uint32_t seed = 7) {
  static constexpr const char* kApps[] = {"github", "linear", "slack", "gitlab"};
  static constexpr const char* kTools[] = {"claude", "claude", "codex", "cursor"};
  static constexpr const char* kNames[] = {
      "Fix flaky login test on Safari", "Add retry to the payment webhook",
      "Bump dependencies and fix the build", "Explain the cache eviction bug"};
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  std::string json = "[";
  json.reserve(count * 440 + 2);
  double started = kNowMs - 60.0 * 86'400'000;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) json += ",\n";
    started += 60.0 * 86'400'000 / static_cast<double>(count) *
               (0.5 + static_cast<double>(random() % 100) / 100.0);
    unsigned kind = random() % 100;
    if (kind < 2) {  // the elements that do not read
      json += (kind == 0) ? R"({"name":"half written","summons":"x","app":"github"})"
                          : R"({"name":"n","summons":"s","app":"a","ref":"r","tool":"claude",)"
                            R"("sessionId":"s","cwd":"/","startedAt":1,"outcome":"cancelled"})";
      continue;
    }
    std::uint32_t n = random();
    double finished = started + 1000.0 * static_cast<double>(30 + random() % 3600);
    char buffer[640];
    int length = std::snprintf(
        buffer, sizeof buffer,
        R"({"name":"%s","summons":"sm_01HF3K9Q2Z7X8V6T5R%08X","app":"%s",)"
        R"("ref":"acme/webapp#%u","tool":"%s","sessionId":"%08x-3b1d-4e7a-9c6f-2d8b1a4e7f30",)"
        R"("cwd":"/Users/dana/code/webapp/.claude/worktrees/fix-%u","startedAt":%.1f,)"
        R"("finishedAt":%.1f,"outcome":"%s","url":"https://github.com/acme/webapp/pull/%u",)"
        R"("herdr":%s})",
        kNames[n % 4], n, kApps[(n >> 4) % 4], n % 100000, kTools[(n >> 8) % 4], n, n % 100000,
        started, finished, (n % 10 == 0) ? "failed" : "done", n % 100000,
        (n % 2) ? "true" : "false");
    json.append(buffer, static_cast<std::size_t>(length));
  }
  json += "]";
  return json;
}

// A progress file of `count` lines, with a half-written last line.
inline std::string progressLines(std::size_t count) {
  std::string text;
  text.reserve(count * 110);
  for (std::size_t i = 0; i < count; ++i) {
    text += R"({"at":)" + std::to_string(1765890123456 + i * 1500) +
            R"(,"line":"Edited src/auth/session.ts: refresh the token before it expires (step )" +
            std::to_string(i) + ")\"}\n";
  }
  text += R"({"at":1765890999999,"line":"half wr)";
  return text;
}

inline void writeFile(const std::filesystem::path& file, const std::string& contents) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
}

// A fresh folder under the temporary directory ("vesk-<name>-<pid>") holding one data
// directory per count, named after it, each with a generated runs.json.
inline std::filesystem::path makeRunsDirectories(std::string_view name,
                                                 std::initializer_list<std::int64_t> counts) {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("vesk-" + std::string(name) + "-" + std::to_string(::getpid()));
  for (std::int64_t count : counts) {
    writeFile(root / std::to_string(count) / "runs.json",
              runsJson(static_cast<std::size_t>(count)));
  }
  return root;
}

// The data directory for `count` records under a root made by makeRunsDirectories.
inline VeskPaths runsPaths(const std::filesystem::path& root, std::int64_t count) {
  return VeskPaths{.home = root / std::to_string(count)};
}

}  // namespace vesk::bench
