// The parts of vesk-menu on made-up inputs: terminal texts, keys, the drawn frame, the menu's
// texts, the notice board and the screen's moves; and, on a real folder and a libuv loop, the
// watch that follows the data directory and the session that hands on notices.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/DataWatch.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/VeskApp/Session.hpp"
#include "apps/vesk-menu/Frame.hpp"
#include "apps/vesk-menu/Keys.hpp"
#include "apps/vesk-menu/NoticeBoard.hpp"
#include "apps/vesk-menu/Screen.hpp"
#include "apps/vesk-menu/TerminalText.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"

namespace vesk::menu {
namespace {

using namespace app;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vesk::testing::TempDir;

// The rows of a frame drawn without colour, as the terminal shows them.
std::vector<std::string> screenRows(const std::string& bytes) {
  std::string text = bytes;
  for (std::string_view code : {"\x1b[H", "\x1b[K"}) {
    for (std::size_t at; (at = text.find(code)) != std::string::npos;) text.erase(at, code.size());
  }
  std::vector<std::string> rows;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    rows.push_back(text.substr(begin, end - begin));
  }
  rows.push_back(text.substr(begin));
  return rows;
}

TEST(TerminalText, NothingFromTheDataReachesTheTerminalAsAControl) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  for (const Case& c : {Case{"Fix the login", "Fix the login"}, Case{"a\tb\nc\rd", "a b c d"},
                        Case{"\x1b[2J\x1b]0;owned\x07", "\uFFFD[2J\uFFFD]0;owned\uFFFD"},
                        Case{"csi \xc2\x9b"
                             "31m",
                             "csi \uFFFD31m"},
                        Case{"del \x7f", "del \uFFFD"}, Case{"bad \xff\xc3", "bad \uFFFD\uFFFD"},
                        Case{"ünï 日本", "ünï 日本"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(printable(c.in), c.out);
  }
}

TEST(TerminalText, MeasuresCutsAndWrapsByColumns) {
  EXPECT_EQ(columns("abc"), 3u);
  EXPECT_EQ(columns("日本"), 4u);
  EXPECT_EQ(columns("e\u0301"), 1u);  // a combining accent takes no column
  struct Case {
    std::string_view text;
    std::size_t width;
    std::string_view fitted;
  };
  for (const Case& c : {Case{"Fix the login", 13, "Fix the login"},
                        Case{"Fix the login", 5, "Fix …"}, Case{"日本語", 5, "日本…"},
                        Case{"日本語", 4, "日…"}, Case{"abc", 1, "…"}, Case{"abc", 0, ""}}) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    EXPECT_EQ(fitted(c.text, c.width), c.fitted);
    EXPECT_LE(columns(fitted(c.text, c.width)), c.width);
  }
  EXPECT_THAT(wrapped("abcdef", 4), ElementsAre("abcd", "ef"));
  EXPECT_THAT(wrapped("日本語", 3), ElementsAre("日", "本", "語"));
  EXPECT_THAT(wrapped("", 4), ElementsAre(""));
}

TEST(KeyReader, ReadsTheKeysTerminalsSend) {
  using Kind = Key::Kind;
  auto character = [](char32_t c) { return Key{.kind = Kind::character, .character = c}; };
  auto key = [](Kind kind) { return Key{.kind = kind, .character = 0}; };
  struct Case {
    std::string_view bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"hq", {character('h'), character('q')}},
      {"\x1b[A\x1b[B\x1bOC\x1bOD",
       {key(Kind::up), key(Kind::down), key(Kind::right), key(Kind::left)}},
      {"\x1b[5~\x1b[6~\x1b[H\x1b[4~",
       {key(Kind::pageUp), key(Kind::pageDown), key(Kind::home), key(Kind::end)}},
      {"\x1b[1;5A", {key(Kind::up)}},
      {"\r\n\x7f", {key(Kind::enter), key(Kind::enter), key(Kind::backspace)}},
      {"\x1b", {key(Kind::escape)}},
      {"é", {character(U'é')}},
      {"\x01\x1b[200~", {key(Kind::other), key(Kind::other)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    KeyReader reader;
    EXPECT_EQ(reader.read(c.bytes), c.keys);
  }
  KeyReader split;
  EXPECT_TRUE(split.read("\x1b[").empty());
  EXPECT_EQ(split.read("Bq"), (std::vector<Key>{key(Kind::down), character('q')}));
}

Page pageOf(std::size_t bodyRows) {
  Page page{
      .header = {line("▲ Needs you · 2 and a header far wider than the screen", Tone::attention),
                 line("Listening")},
      .body = {},
      .footer = {line("↑↓ move  ↵ progress  q quit")},
      .selected = std::nullopt};
  for (std::size_t i = 0; i < bodyRows; ++i) {
    page.body.push_back(Line{
        .spans = {{.text = "run " + std::to_string(i) + " with a long name", .tone = Tone::plain}},
        .row = i,
        .wraps = false});
  }
  return page;
}

TEST(DrawFrame, FillsTheScreenExactlyAndCutsEveryLineToItsWidth) {
  struct Case {
    Size size;
  };
  for (const Case& c :
       {Case{{20, 10}}, Case{{80, 24}}, Case{{20, 3}}, Case{{5, 2}}, Case{{1, 1}}, Case{{0, 0}}}) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    Page page = pageOf(30);
    page.selected = 12;
    Frame frame = drawFrame(page, c.size, false, 0);
    std::vector<std::string> rows = screenRows(frame.bytes);
    EXPECT_EQ(rows.size(), std::max<std::size_t>(c.size.rows, 1));
    for (const std::string& row : rows) EXPECT_LE(columns(row), c.size.columns) << row;
    if (c.size.rows >= 3) {
      EXPECT_EQ(rows.front(),
                fitted("▲ Needs you · 2 and a header far wider than the screen", c.size.columns));
      EXPECT_EQ(rows.back(), fitted("↑↓ move  ↵ progress  q quit", c.size.columns));
      // The selected row is in sight, marked.
      EXPECT_TRUE(std::ranges::any_of(
          rows, [](const std::string& r) { return r.starts_with("› run 12"); }));
    }
  }
}

TEST(DrawFrame, ScrollsAsLittleAsItCanToKeepTheSelectedRowInSight) {
  Page page = pageOf(30);
  Size size{.columns = 40, .rows = 8};  // 2 header, 5 body, 1 footer
  page.selected = 3;
  EXPECT_EQ(drawFrame(page, size, false, 0).scroll, 0u);
  page.selected = 7;
  EXPECT_EQ(drawFrame(page, size, false, 0).scroll, 3u);  // the row is the last in sight
  page.selected = 5;
  EXPECT_EQ(drawFrame(page, size, false, 3).scroll, 3u);  // still in sight: no move
  page.selected = 1;
  EXPECT_EQ(drawFrame(page, size, false, 3).scroll, 1u);
  EXPECT_EQ(drawFrame(page, size, false, 0, true).scroll, 25u);
}

TEST(DrawFrame, ARowOfTwoLinesIsMarkedOnceAndAWrappedLineGoesOnWithTheTerminalsWrap) {
  Page page{
      .header = {},
      .body = {Line{.spans = {{.text = "Done: acme/web#42", .tone = Tone::good}},
                    .row = 0,
                    .wraps = false},
               Line{.spans = {{.text = "  Done at 3:05 PM", .tone = Tone::dim}},
                    .row = 0,
                    .wraps = false},
               Line{.spans = {{.text = "cd '/a' && claude --resume abc", .tone = Tone::plain}},
                    .row = std::nullopt,
                    .wraps = true}},
      .footer = {},
      .selected = 0};
  Frame frame = drawFrame(page, Size{.columns = 10, .rows = 6}, false, 0);
  EXPECT_THAT(screenRows(frame.bytes),
              // Three rows of ten columns without a line break between them, then one blank row.
              ElementsAre("› Done: a…", "    Done …", "cd '/a' && claude --resume abc", ""));
  Frame coloured = drawFrame(page, Size{.columns = 10, .rows = 6}, true, 0);
  EXPECT_THAT(coloured.bytes, HasSubstr("\x1b[32;7m"));
}

MenuFacts factsOf(const DataRead& read, const VeskSnapshot& snapshot, const VeskPaths& paths,
                  const Calendar& calendar, Instant now) {
  return MenuFacts{.read = read,
                   .snapshot = snapshot,
                   .paths = paths,
                   .calendar = calendar,
                   .now = now,
                   .locale = Locale::named("en_US"),
                   .home = "/home/me"};
}

TEST(MenuText, SaysHowTheListenerStands) {
  VeskPaths paths{.home = "/home/me/data"};
  Calendar utc = *Calendar::named("UTC");
  Instant now = Format::date(1e12);
  ListenerState live = testing::liveState();
  ListenerState dead = live;
  dead.pid = 999999;
  ListenerState quiet = live;
  quiet.apps.erase("linear.app/codex");
  struct Case {
    std::string name;
    DataRead read;
    std::string glyph;
    std::string sentence;
  };
  const Case cases[] = {
      {"no directory", DataRead{}, "✕ Can't reach",
       "Can't reach the listener: there is no ~/data yet"},
      {"no state",
       DataRead{.directory = true, .state = {}, .alive = false, .records = {}, .paused = false},
       "✕ Can't reach", "Can't reach the listener: no readable state.json"},
      {"dead",
       DataRead{.directory = true, .state = dead, .alive = false, .records = {}, .paused = false},
       "✕ Can't reach", "Can't reach the listener: process 999999 isn't running"},
      {"an app's problem",
       DataRead{.directory = true, .state = live, .alive = true, .records = {}, .paused = false},
       "✕ Can't reach", "Listening, but an app has a problem"},
      {"idle",
       DataRead{.directory = true, .state = quiet, .alive = true, .records = {}, .paused = false},
       "○ Listening", "Listening"},
      {"paused",
       DataRead{.directory = true, .state = quiet, .alive = true, .records = {}, .paused = true},
       "‖ Paused", "Listening, paused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VeskSnapshot snapshot =
        VeskSnapshot::build(c.read.state, c.read.alive, c.read.records, c.read.paused, now, utc);
    std::vector<Line> header = headerLines(factsOf(c.read, snapshot, paths, utc, now));
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0].text(), c.glyph);
    EXPECT_EQ(header[1].text(), c.sentence);
  }
  EXPECT_EQ(glyphWords(Glyph::running(3)), "Running · 3");
  EXPECT_EQ(glyphWords(Glyph::needsYou(2)), "Needs you · 2");
}

TEST(MenuText, ListsAppsProblemsAndRunsAsRowsInTheOrderOfMenuRows) {
  VeskPaths paths{.home = "/home/me/data"};
  Calendar utc = *Calendar::named("UTC");
  double nowMs = 1.8e12;
  Instant now = Format::date(nowMs);
  RunState waiting = testing::runOf("Fix the login redirect", "acme/web#42", "a", nowMs - 600'000);
  waiting.waiting = Waiting{.since = nowMs - 60'000, .what = "Approve the plan"};
  RunState running = testing::runOf("", "acme/api#7", "b", nowMs - 125 * 60'000);
  running.name.reset();
  RunRecord failed = testing::recordOf("Add rate limits", "acme/api#8", "c", nowMs - 300'000,
                                       nowMs - 180'000, Outcome::failed);
  DataRead read{.directory = true,
                .state = testing::liveState({running, waiting}),
                .alive = true,
                .records = {failed},
                .paused = false};
  VeskSnapshot snapshot =
      VeskSnapshot::build(read.state, read.alive, read.records, read.paused, now, utc);
  std::string since = Format::clock(Format::date(nowMs - 60'000), Locale::named("en_US"));
  EXPECT_THAT(
      testing::linesOf(plainText(menuLines(factsOf(read, snapshot, paths, utc, now)), false)),
      ElementsAre("Apps", "  ● github.com  connected", "  ○ linear.app", "Problems",
                  "  ! linear.app (codex): codex isn't installed", "Waiting on you",
                  "  Fix the login redirect · Approve the plan · since " + since, "Running",
                  "  acme/api#7 · for 2 h 5 min · in GitHub", "Earlier today",
                  "  ✗ Add rate limits · failed 3 min ago"));
  std::vector<RunEntry> rows = menuRows(snapshot);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, waiting.id());
  EXPECT_EQ(rows[1].id, running.id());
  EXPECT_EQ(rows[2].id, failed.id());
}

TEST(NoticeBoard, ShowsNewestFirstForAWhileAndWithdrawsAnsweredWaits) {
  using Clock = NoticeBoard::Clock;
  Clock::time_point t0{};
  NoticeBoard board(10s, 2);
  auto notice = [](std::string id) {
    return RunNotice{
        .kind = RunNotice::Kind::done, .id = std::move(id), .run = "r", .title = "t", .body = "b"};
  };
  auto ids = [&] {
    std::vector<std::string> shown;
    for (const RunNotice& n : board.shown()) shown.push_back(n.id);
    return shown;
  };
  board.add(notice(RunNotice::waitingPrefix("run·1.0") + "5.0"), t0);
  board.add(notice("ended:other·2.0"), t0 + 4s);
  EXPECT_THAT(ids(), ElementsAre("ended:other·2.0", "waiting:run·1.0:5.0"));
  EXPECT_EQ(board.nextExpiry(), t0 + 10s);
  board.withdrawWaiting("run·1.0");
  EXPECT_THAT(ids(), ElementsAre("ended:other·2.0"));
  board.add(notice("a"), t0 + 5s);
  board.add(notice("b"), t0 + 6s);  // at most two: the oldest goes
  EXPECT_THAT(ids(), ElementsAre("b", "a"));
  board.expire(t0 + 15s);
  EXPECT_THAT(ids(), ElementsAre("b"));
  board.expire(t0 + 16s);
  EXPECT_EQ(board.nextExpiry(), std::nullopt);
}

class MenuScreenModel : public ::testing::Test {
 protected:
  MenuScreenModel() {
    nowMs_ = testing::nowMilliseconds();
    RunState a = testing::runOf("Fix the login redirect", "acme/web#42", "sa", nowMs_ - 60'000);
    a.cwd = "/w/it's";
    a.url = "https://example.com/42";
    RunState b = a;
    b.ref = "acme/api#7";
    b.name = "Add rate limits";
    b.summons = "sb";
    b.startedAt = nowMs_ - 30'000;
    runs_ = {a, b};
    refresh();
    data_.write("runs/github.sa.ndjson", "{\"at\":1,\"line\":\"Reading the issue\"}\n");
  }

  void refresh() {
    read_ = DataRead{.directory = true,
                     .state = testing::liveState(runs_),
                     .alive = true,
                     .records = {},
                     .paused = false};
    snapshot_ = VeskSnapshot::build(read_.state, true, {}, false, Format::date(nowMs_), calendar_);
  }

  MenuFacts facts() const {
    return MenuFacts{.read = read_,
                     .snapshot = snapshot_,
                     .paths = paths_,
                     .calendar = calendar_,
                     .now = Format::date(nowMs_),
                     .locale = Locale::named("en_US"),
                     .home = "/home/me"};
  }

  std::vector<std::string> body() {
    std::vector<std::string> lines;
    for (const Line& l : screen_.page(facts(), {}).body) lines.push_back(l.text());
    return lines;
  }

  Screen::Reply press(Key::Kind kind, char32_t c = 0) {
    return screen_.press(Key{.kind = kind, .character = c}, facts());
  }

  TempDir data_;
  VeskPaths paths_{.home = data_.path()};
  Calendar calendar_ = *Calendar::named("UTC");
  double nowMs_ = 0;
  std::vector<RunState> runs_;
  DataRead read_;
  VeskSnapshot snapshot_;
  Screen screen_;
};

TEST_F(MenuScreenModel, KeysOpenTheHistoryAProgressAResumeAndGoBack) {
  using Kind = Key::Kind;
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  EXPECT_EQ(press(Kind::character, 'h'), Screen::Reply::redraw);
  EXPECT_EQ(screen_.view(), Screen::View::history);
  EXPECT_THAT(body(), ::testing::Contains("Going now"));

  press(Kind::escape);
  EXPECT_EQ(screen_.view(), Screen::View::menu);
  press(Kind::enter);  // the first row: the older run
  EXPECT_EQ(screen_.view(), Screen::View::steps);
  EXPECT_THAT(body(), ElementsAre("Progress of Fix the login redirect", "acme/web#42, in GitHub",
                                  "  Reading the issue"));
  press(Kind::character, 'r');
  EXPECT_EQ(screen_.view(), Screen::View::resume);
  EXPECT_THAT(body(), ElementsAre("Resume Fix the login redirect", "Paste this into a terminal:",
                                  "cd '/w/it'\\''s' && claude --resume abc",
                                  "Link:", "https://example.com/42"));
  press(Kind::escape);
  EXPECT_EQ(screen_.view(), Screen::View::menu);
  EXPECT_EQ(press(Kind::character, 's'), Screen::Reply::askSetup);
  EXPECT_THAT(body(), ElementsAre("Setup", "Asking veskctl for its setup report…"));
  EXPECT_EQ(press(Kind::character, 'q'), Screen::Reply::quit);
}

TEST_F(MenuScreenModel, TheSelectionStaysOnTopUntilMovedThenFollowsItsRun) {
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  // "Add rate limits" starts waiting and comes first: nothing was chosen, the top stays.
  runs_[1].waiting = Waiting{.since = nowMs_, .what = ""};
  refresh();
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  press(Key::Kind::down);  // "Fix the login redirect"
  EXPECT_EQ(screen_.page(facts(), {}).selected, 1u);
  // It waits longer and comes first: the selection goes with it.
  runs_[0].waiting = Waiting{.since = nowMs_ - 1, .what = ""};
  refresh();
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  // Its run is gone: the selection stays in place, on what is there now.
  runs_.erase(runs_.begin());
  refresh();
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  runs_.clear();
  refresh();
  EXPECT_EQ(screen_.page(facts(), {}).selected, std::nullopt);
  press(Key::Kind::enter);  // nothing to show
  EXPECT_EQ(screen_.view(), Screen::View::menu);
}

class MenuLoop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    uv_run(&loop_, UV_RUN_NOWAIT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }
  uv_loop_t loop_{};
  TempDir root_;
};

TEST_F(MenuLoop, TheWatchWaitsAboveAMissingDirectoryAndFollowsItThroughDeletion) {
  std::filesystem::path data = root_.path() / "a/b/data";
  int changes = 0;
  {
    DataWatch watch(
        data, [&] { ++changes; }, &loop_);
    watch.start();
    EXPECT_EQ(watch.watched(), root_.path());
    std::filesystem::create_directories(data);
    ASSERT_TRUE(testing::runUntil(&loop_, [&] { return watch.watched() == data; }));
    changes = 0;
    root_.write("a/b/data/state.json", "{}");
    EXPECT_TRUE(testing::runUntil(&loop_, [&] { return changes > 0; }));

    std::filesystem::remove_all(data);
    ASSERT_TRUE(testing::runUntil(&loop_, [&] { return watch.watched() == root_.path() / "a/b"; }));
    // Made again: a new directory at the same path.
    std::filesystem::create_directories(data);
    EXPECT_TRUE(testing::runUntil(&loop_, [&] { return watch.watched() == data; }));
    watch.stop();
  }
}

TEST_F(MenuLoop, TheSessionHandsOnEachNoticeOnceAndNoneForRunsThatEndedBeforeIt) {
  VeskPaths paths{.home = root_.path() / "data"};
  double begun = testing::nowMilliseconds();
  RunRecord old =
      testing::recordOf("Old", "#1", "o", begun - 200'000, begun - 100'000, Outcome::done);
  RunState run = testing::runOf("Fix", "#2", "f", begun);
  std::vector<std::string> notices;
  std::vector<std::string> answered;
  int refreshes = 0;
  Session session(
      paths,
      Session::Handlers{.notice = [&](const RunNotice& n) { notices.push_back(n.id); },
                        .answered = [&](const std::string& id) { answered.push_back(id); },
                        .changed = [&](bool) { ++refreshes; }},
      &loop_);
  session.start();  // the directory does not exist yet
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(session.read().directory, false);

  auto settle = [&](auto&& change, std::function<bool()> until) {
    change();
    return testing::runUntil(&loop_, until);
  };
  RunState waiting = run;
  waiting.waiting = Waiting{.since = begun + 1, .what = "Approve"};
  ASSERT_TRUE(settle(
      [&] {
        testing::replaceFile(paths.runs(), "[" + old.encode() + "]");
        testing::replaceFile(paths.state(), testing::liveState({waiting}).encode());
      },
      [&] { return session.snapshot().waiting.size() == 1; }));
  // A torn state.json, then the same wait again: nothing new to say.
  ASSERT_TRUE(settle([&] { testing::replaceFile(paths.state(), R"({"pid": 1, "runs": [)"); },
                     [&] { return !session.read().state; }));
  ASSERT_TRUE(
      settle([&] { testing::replaceFile(paths.state(), testing::liveState({waiting}).encode()); },
             [&] { return session.read().state.has_value(); }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0], ::testing::StartsWith(RunNotice::waitingPrefix(run.id())));

  RunRecord done =
      testing::recordOf("Fix", "#2", "f", begun, testing::nowMilliseconds(), Outcome::done);
  ASSERT_TRUE(settle(
      [&] {
        testing::replaceFile(paths.runs(), "[" + old.encode() + "," + done.encode() + "]");
        testing::replaceFile(paths.state(), testing::liveState().encode());
      },
      [&] { return notices.size() == 2 && !answered.empty(); }));
  EXPECT_EQ(notices[1], "ended:" + done.id());
  EXPECT_THAT(answered, ElementsAre(run.id()));
  EXPECT_THAT(notices, Not(::testing::Contains("ended:" + old.id())));
  session.stop();
}

}  // namespace
}  // namespace vesk::menu
