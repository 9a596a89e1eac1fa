// What VeskCommand::run adds to starting a program: the same /bin/true started with a bare
// posix_spawn and waitpid is the floor.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "bench/Ratios.hpp"

extern char** environ;

namespace vesk::bench {
namespace {

void BM_BareSpawn(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

void BM_VeskCommandRun(benchmark::State& state) {
  VeskCommand command{.executable = "/bin/true"};
  for (auto _ : state) {
    VeskCommand::Result result = command.run({}).get();
    benchmark::DoNotOptimize(result.status);
  }
}

BENCHMARK(BM_BareSpawn)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VeskCommandRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  // The login-shell query happens once per process; it is not what is measured.
  static_cast<void>(vesk::ListenerPath::value());
  std::printf("Platform backend: %s\n", std::string(vesk::platform::backendName()).c_str());
  RatioReporter reporter;
  reporter.compare("BM_VeskCommandRun/real_time", "BM_BareSpawn/real_time",
                   "VeskCommand::run of /bin/true / posix_spawn + waitpid");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
}
