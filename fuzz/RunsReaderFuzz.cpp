// RunsReader over a sequence of runs.json documents (the input cut at each "\n--\n"), each
// replacing the last by rename or written over it in place: every read gives what
// VeskFiles::runs gives, and its change tells exactly how the records follow from the last.

#include "VeskKit/RunsReader.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::TempHome home;
  const VeskPaths& paths = home.paths();
  std::filesystem::path temporary = paths.home / ".runs.json.tmp";
  std::error_code ignored;
  std::filesystem::remove(paths.runs(), ignored);
  RunsReader reader(paths);
  std::vector<RunRecord> before;
  std::vector<std::string_view> documents = fuzz::pieces(fuzz::text(data, size), 12);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    std::string_view document = documents[i];
    if (i > 0 && document.empty() && documents[i - 1].empty()) break;
    // Written over in place now and then: the same inode, a new size and time.
    if (!document.empty() && document.front() == ' ') {
      std::ofstream(paths.runs(), std::ios::binary | std::ios::trunc)
          .write(document.data(), static_cast<std::streamsize>(document.size()));
    } else {
      fuzz::TempHome::write(temporary, document);
      std::filesystem::rename(temporary, paths.runs());
    }
    RunsReader::Update update = reader.read();
    std::vector<RunRecord> expected = VeskFiles::runs(paths);
    FUZZ_CHECK(update.records == expected);
    FUZZ_CHECK(update.changed == (expected != before));
    FUZZ_CHECK(update.changed == !update.change.none());
    FUZZ_CHECK(update.change.applied(before, update.records) == update.records);
    std::size_t covered = 0;
    for (const RunsChange::Piece& piece : update.change.pieces) covered += piece.count;
    FUZZ_CHECK(covered == update.records.size());
    before = std::move(expected);
  }
  return 0;
}
