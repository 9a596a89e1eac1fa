// What the application keeps per record of runs.json, followed read by read from what each read
// changed, against the same built again from every record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/RunsReader.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "VeskKit/internal/Text.hpp"
#include "apps/VeskApp/HistoryText.hpp"
#include "apps/VeskApp/RecordDays.hpp"
#include "apps/VeskApp/RecordIds.hpp"
#include "apps/vesk-tray/MenuModel.hpp"
#include "tests/Printers.hpp"
#include "tests/RunsEdits.hpp"
#include "tests/TempDir.hpp"

namespace vesk::app {
namespace {

using testing::Documents;
using testing::TempDir;

constexpr double kHour = 3'600'000;  // ms

// The generator's times are a few seconds after 1970; taken as hours, its records spread over
// weeks of days, and its finish times lie months after its start times.
std::string inHours(const std::string& contents) {
  static const std::regex time(R"re("(startedAt|finishedAt)":(\d+))re");
  std::string result;
  auto last = contents.cbegin();
  for (std::sregex_iterator at(contents.begin(), contents.end(), time), end; at != end; ++at) {
    result.append(last, (*at)[0].first);
    result += "\"" + (*at)[1].str() + "\":" + std::to_string(std::stoll((*at)[2].str()) * 2) +
              "0000000";  // × 2·10^7 ms, about 5.6 hours
    last = (*at)[0].second;
  }
  result.append(last, contents.cend());
  return result;
}

// What the ids kept should say, from every record of each read: a run newly ends when a record
// of it has an outcome and it was not ended at the read before; the ended runs are those with
// an outcome, and after a read that could not be decoded, those of the read before as well.
class EndedModel {
 public:
  std::vector<std::size_t> read(const std::vector<RunRecord>& records, bool decoded) {
    std::set<std::string> now;
    std::vector<std::size_t> newly;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!records[i].outcome) continue;
      std::string id = text::nfc(records[i].id());
      if (!ended_.contains(id) && !now.contains(id)) newly.push_back(i);
      now.insert(id);
    }
    if (!decoded) now.insert(ended_.begin(), ended_.end());
    ended_ = std::move(now);
    return newly;
  }

 private:
  std::set<std::string> ended_;
};

std::vector<std::tuple<double, std::vector<std::tuple<double, std::size_t, std::uint32_t>>>> shape(
    const RecordDays& days) {
  std::vector<std::tuple<double, std::vector<std::tuple<double, std::size_t, std::uint32_t>>>>
      result;
  for (const RecordDays::Day& day : days.days()) {
    std::vector<std::tuple<double, std::size_t, std::uint32_t>> rows;
    for (const RecordDays::Row& row : day.rows) rows.emplace_back(row.time, days.indexOf(row), row.tag);
    result.emplace_back(day.start, std::move(rows));
  }
  return result;
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> result;
  for (const Line& line : lines) result.push_back(line.text());
  return result;
}

// The tray's recent runs as they were chosen from every record: the newest kHistoryRuns of the
// last kHistoryDays days, equal times in file order.
std::vector<RunDay> recentFromEveryRecord(const std::optional<ListenerState>& state, bool alive,
                                          const std::vector<RunRecord>& records, Instant now,
                                          const Calendar& calendar, const Locale& locale) {
  Instant from = calendar.startOfDay(now);
  for (std::size_t d = 1; d < tray::kHistoryDays; ++d) from = *calendar.dayBefore(from);
  auto timeOf = [](const RunRecord& r) { return Format::date(r.finishedAt.value_or(r.startedAt)); };
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (timeOf(records[i]) >= from) chosen.push_back(i);
  std::ranges::stable_sort(chosen, [&](std::size_t a, std::size_t b) {
    return timeOf(records[a]) > timeOf(records[b]);
  });
  if (chosen.size() > tray::kHistoryRuns) chosen.resize(tray::kHistoryRuns);
  std::ranges::sort(chosen);
  std::vector<RunRecord> recent;
  for (std::size_t i : chosen) recent.push_back(records[i]);
  return RunsIndex::days(state, alive, recent, now, calendar, locale);
}

TEST(FollowingRunsJson, AppliedChangesGiveWhatARebuildFromEveryRecordGives) {
  Calendar calendar = *Calendar::named("America/New_York");
  Locale locale = Locale::named("en_US");
  // Now falls among the finish times, so that today, the recent days and the earlier runs
  // all hold records.
  Instant now = Format::date(5050 * 2e7);
  auto placeOf = [](const std::filesystem::path&) { return RunPlace{}; };
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    VeskPaths paths{.home = dir.path()};
    RunsReader reader(paths);
    Documents documents(seed);
    RecordIds ids;
    RecordDays days;
    EndedModel model;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      std::string contents = inHours(documents.next());
      if (step % 7 == 3) {
        testing::overwrite(paths, contents);
      } else if (step % 13 == 5) {
        std::filesystem::remove(paths.runs());
      } else {
        testing::replace(paths, contents);
      }
      RunsReader::Update update = reader.read();
      const std::vector<RunRecord>& records = update.records;

      // Each run ends once, as the model of every record says, and the ids kept are those of
      // the records (and, after an undecodable read, the ended ones before it).
      std::vector<std::size_t> ended = ids.apply(update.change, records, update.decoded);
      ASSERT_EQ(ended, model.read(records, update.decoded)) << contents;
      if (update.decoded) {
        std::set<std::string> distinct;
        for (const RunRecord& r : records) distinct.insert(text::nfc(r.id()));
        EXPECT_EQ(ids.size(), distinct.size());
      }

      days.apply(update.change, records, calendar);
      RecordDays rebuilt;
      rebuilt.follow(records, calendar);
      ASSERT_EQ(shape(days), shape(rebuilt)) << contents;

      EXPECT_EQ(days.earlier(records, calendar.startOfDay(now)),
                VeskSnapshot::build(std::nullopt, false, records, false, now, calendar).earlier);

      // Runs going now that share ids with records (the first and the fifth) hide them.
      ListenerState state;
      for (std::size_t i : {std::size_t{0}, std::size_t{4}}) {
        if (i >= records.size()) continue;
        state.runs.push_back(RunState{.app = records[i].app,
                                      .ref = records[i].ref,
                                      .startedAt = records[i].startedAt,
                                      .summons = records[i].summons});
      }
      HistoryList followed(days, ids, records, state, true, now, calendar, locale);
      HistoryList whole(RunsIndex::days(state, true, records, now, calendar, locale), now,
                        calendar);
      ASSERT_EQ(texts(followed.lines(0, followed.lineCount(), now, placeOf)),
                texts(whole.lines(0, whole.lineCount(), now, placeOf)));
      ASSERT_EQ(followed.rowCount(), whole.rowCount());
      for (std::size_t row = 0; row < whole.rowCount(); row += 7) {
        ASSERT_EQ(followed.row(row), whole.row(row));
        EXPECT_EQ(followed.row(*followed.find(whole.row(row).id, row / 2)).id,
                  whole.row(row).id);
      }

      EXPECT_EQ(tray::recentDays(state, true, records, days, now, calendar, locale),
                recentFromEveryRecord(state, true, records, now, calendar, locale));
    }
  }
}

// The mend of torn reads against memory that follows the data: a finished run taken away by a
// read that could not decode the file stays ended, and one taken away by a file that decoded
// is let go.
TEST(RecordIds, KeepsEndedRunsThroughUndecodableReadsAndLetsGoOfThoseADecodedFileLacks) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  RunsReader reader(paths);
  RecordIds ids;
  auto finished = [](std::size_t n) {
    return testing::record(n, R"(,"finishedAt":9000,"outcome":"done")");
  };
  auto file = [&](std::size_t first, std::size_t last) {
    std::string text = "[";
    for (std::size_t n = first; n < last; ++n) text += (n > first ? "," : "") + finished(n);
    return text + "]";
  };
  auto read = [&] {
    RunsReader::Update update = reader.read();
    return ids.apply(update.change, update.records, update.decoded).size();
  };
  std::string good = file(0, 300);
  testing::replace(paths, good);
  read();  // the first read: what has ended is old news
  ASSERT_EQ(ids.size(), 300u);

  struct Step {
    std::string_view what;
    std::function<void()> write;
    std::size_t announced;
    std::size_t kept;
  };
  const Step steps[] = {
      {"torn", [&] { testing::overwrite(paths, good.substr(0, good.size() / 2)); }, 0, 300},
      {"empty file", [&] { testing::overwrite(paths, ""); }, 0, 300},
      {"missing", [&] { std::filesystem::remove(paths.runs()); }, 0, 300},
      {"good again", [&] { testing::replace(paths, good); }, 0, 300},
      {"a new run ends", [&] { testing::replace(paths, file(0, 301)); }, 1, 301},
      {"pruned to the newest 10", [&] { testing::replace(paths, file(291, 301)); }, 0, 10},
      {"torn again", [&] { testing::overwrite(paths, "[" + finished(291)); }, 0, 10},
      {"an empty list", [&] { testing::replace(paths, "[]"); }, 0, 0},
      // Pruned runs that come back are news again: nothing of them was kept.
      {"pruned runs back", [&] { testing::replace(paths, file(0, 3)); }, 3, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    EXPECT_EQ(read(), step.announced);
    EXPECT_EQ(ids.size(), step.kept);
  }

  // Pruned every few changes, as a long session is: what is kept stays with the file.
  for (std::size_t n = 400; n < 1000; ++n) {
    testing::replace(paths, file(n - n % 10, n + 1));
    EXPECT_EQ(read(), 1u);
    ASSERT_LE(ids.size(), 10u);
  }
}

}  // namespace
}  // namespace vesk::app
