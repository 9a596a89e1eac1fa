/*
 * Maps files of 'x' bytes and reads them back, first untouched and then after the file has been
 * cut short under the mapping. Each test maps a file in its own TempDir; the last also makes a
 * plain mmap of that file, to see that a fault there still kills the process.
 */
#include "VeskKit/internal/MappedFile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using testing::TempDir;

constexpr std::size_t kSize = 3 * 4096 + 100;

// A file of kSize bytes 'x', open for reading.
int openFileOfX(const std::filesystem::path& file) {
  std::ofstream(file, std::ios::binary) << std::string(kSize, 'x');
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

TEST(MappedFile, HoldsTheBytesFollowedByZeros) {
  TempDir dir;
  int fd = openFileOfX(dir.path() / "file");
  ASSERT_GE(fd, 0);
  {
    std::optional<MappedFile> mapped = MappedFile::map(fd, kSize);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->view(), std::string(kSize, 'x'));
    for (std::size_t i = 0; i < MappedFile::kPadding; ++i) {
      ASSERT_EQ(mapped->view().data()[kSize + i], '\0') << i;
    }
    EXPECT_FALSE(mapped->shrank());
    // A length of zero is accepted though the file has bytes: the view is empty, yet its data
    // still points at a readable zero.
    std::optional<MappedFile> empty = MappedFile::map(fd, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->view().empty());
    EXPECT_EQ(empty->view().data()[0], '\0');
  }
  ::close(fd);
}

TEST(MappedFile, AFileThatShrinksWhileMappedReadsAsZerosAndSaysSo) {
  TempDir dir;
  std::filesystem::path file = dir.path() / "file";
  int fd = openFileOfX(file);
  ASSERT_GE(fd, 0);
  std::optional<MappedFile> mapped = MappedFile::map(fd, kSize);
  ASSERT_TRUE(mapped);
  // A writer cuts the file short: its pages past the new end are gone, and reading them
  // would raise SIGBUS.
  std::filesystem::resize_file(file, 10);
  std::size_t xs = 0;
  std::size_t zeros = 0;
  for (char c : mapped->view()) (c == 'x' ? xs : zeros) += 1;
  EXPECT_EQ(xs + zeros, kSize);
  // With 4096-byte pages only the first outlives the cut, so at least 12388 - 4096 = 8292 bytes
  // read as zeros.
  EXPECT_GE(zeros, kSize - 4096);
  EXPECT_TRUE(mapped->shrank());
  ::close(fd);
}

TEST(MappedFileDeathTest, LeavesOtherMappingsThatShrinkToTheHandlerBefore) {
  TempDir dir;
  std::filesystem::path file = dir.path() / "file";
  int fd = openFileOfX(file);
  ASSERT_GE(fd, 0);
  std::optional<MappedFile> ours = MappedFile::map(fd, kSize);  // the handler is in place
  ASSERT_TRUE(ours);
  void* theirs = ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(theirs, MAP_FAILED);
  std::filesystem::resize_file(file, 10);
  // The byte at 8192 lies past the new end, so reading it faults. Exiting with 0 afterwards makes
  // a swallowed fault fail the test, since EXPECT_DEATH wants a signal or a nonzero exit.
  EXPECT_DEATH(
      {
        volatile char c = static_cast<const char*>(theirs)[2 * 4096];
        (void)c;
        std::_Exit(0);
      },
      "");
  ::munmap(theirs, kSize);
  ::close(fd);
}

}  // namespace
}  // namespace vesk
