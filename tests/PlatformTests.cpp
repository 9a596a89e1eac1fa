#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "VeskKit/internal/OwnExecutable.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

// Sets an environment variable for the life of the value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name); old != nullptr) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const std::filesystem::path kSelf = std::filesystem::canonical(VESK_TEST_EXECUTABLE);

// The launcher finds the control tool beside its own file, however it was started: by path,
// through a symbolic link (an install in a folder along PATH), or by a bare name along PATH.
TEST(PlatformOwnExecutable, IsTheRunningProgramsFileHoweverItWasNamed) {
  testing::TempDir directory;
  std::filesystem::create_directory(directory.path() / "bin");
  std::filesystem::create_symlink(kSelf, directory.path() / "bin" / "vesk-self");
  ScopedVariable path("PATH", "/nonexistent:" + (directory.path() / "bin").string() + ":/bin");
  const std::string relative =
      std::filesystem::relative(kSelf, std::filesystem::current_path()).string();
  struct Case {
    std::string argv0;
  };
  for (const Case& c :
       {Case{kSelf.string()}, Case{(directory.path() / "bin/vesk-self").string()},
        Case{"vesk-self"},
        Case{relative.find('/') == std::string::npos ? "./" + relative : relative}}) {
    SCOPED_TRACE(c.argv0);
    EXPECT_EQ(platform::ownExecutable(c.argv0.c_str()), kSelf.string());
  }
}

// Where the system names the program's file (Linux, macOS) argv[0] does not matter; elsewhere
// a name that leads nowhere is given back as it is, for the caller to fail on visibly.
TEST(PlatformOwnExecutable, ANameThatLeadsNowhere) {
  testing::TempDir directory;
  ScopedVariable path("PATH", directory.path().string());
  const bool systemKnows = platform::backendName() == "linux";
  struct Case {
    const char* argv0;
    std::string portable;
  };
  for (const Case& c :
       {Case{"vesk-nowhere", "vesk-nowhere"}, Case{"./vesk-nowhere", "./vesk-nowhere"},
        Case{"", ""}, Case{nullptr, ""}}) {
    SCOPED_TRACE(c.argv0 != nullptr ? c.argv0 : "null");
    EXPECT_EQ(platform::ownExecutable(c.argv0), systemKnows ? kSelf.string() : c.portable);
  }
}

}  // namespace
}  // namespace vesk
