// The parts of vesk-menu on made-up inputs: terminal texts, keys, the drawn frame, the menu's
// texts, the notice board and the screen's moves; and, on a real folder and a libuv loop, the
// watch that follows the data directory and the session that hands on notices.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/DataWatch.hpp"
#include "apps/VeskApp/DetailText.hpp"
#include "apps/VeskApp/HistoryText.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/VeskApp/Session.hpp"
#include "apps/vesk-menu/Frame.hpp"
#include "apps/vesk-menu/Keys.hpp"
#include "apps/vesk-menu/NoticeBoard.hpp"
#include "apps/vesk-menu/Screen.hpp"
#include "apps/vesk-menu/TerminalText.hpp"
#include "apps/vesk-menu/Terminfo.hpp"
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
  // Only these two codes are taken out. A colour code would stay in the text and count as columns,
  // hence the frames without colour.
  for (std::string_view code : {"\x1b[H", "\x1b[K"}) {
    for (std::size_t at; (at = text.find(code)) != std::string::npos;) text.erase(at, code.size());
  }
  std::vector<std::string> rows;
  std::size_t begin = 0;
  // A break ends a row, so n breaks give n + 1 rows, and empty input gives one empty row. A line
  // the terminal wraps by itself holds no break and comes back as one long row.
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
  // Only the control character is replaced: ESC turns into U+FFFD and the "[2J" behind it stays as
  // plain text. The bytes C2 9B are one character, the single-character form of CSI, and give one
  // mark, while the two stray bytes FF and C3 give one each.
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

TEST(TerminalText, MeasuresByUserPerceivedCharacter) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::size_t columns;
  };
  // Widths belong to the whole character, not to its code points: the family is four emoji and
  // three joiners in 2 columns. A variation selector changes the width, VS16 from 1 to 2 and VS15
  // back to 1. The mixed text is 4 + 2 + 4 + 4 = 14.
  const Case cases[] = {
      {"ascii", "abc", 3},
      {"wide", "日本", 4},
      {"combining accent", "e\u0301", 1},
      {"hangul jamo", "\u1100\u1161\u11A8", 2},
      {"emoji", "🚀", 2},
      {"family (ZWJ sequence)", "👩\u200D👩\u200D👧\u200D👦", 2},
      {"skin tone", "👍🏽", 2},
      {"flag", "🇩🇪", 2},
      {"two flags", "🇩🇪🇫🇷", 4},
      {"keycap", "1\uFE0F\u20E3", 2},
      {"text plus VS16", "\u2764\uFE0F", 2},
      {"text", "\u2764", 1},
      {"emoji plus VS15", "\u2708\uFE0E", 1},
      {"tag sequence", "🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", 2},
      {"lone joiner", "\u200D", 0},
      {"mixed", "Fix 👩\u200D💻 in 日本", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(columns(c.text), c.columns);
    // Never split: the whole character or nothing.
    EXPECT_EQ(cut(c.text, c.columns), c.text);
    // The entries of exactly two columns are single characters, so one column has room for none of
    // them and the cut must be empty, not a stray part.
    if (c.columns == 2 && c.text.size() > 1) {
      EXPECT_EQ(cut(c.text, 1), "");
    }
  }
  // "Fix " takes 4 columns, the family 2 and the ellipsis 1, which fills the 7 exactly.
  EXPECT_EQ(fitted("Fix 👩\u200D👩\u200D👧\u200D👦 now", 7), "Fix 👩\u200D👩\u200D👧\u200D👦…");
  // Two flags take 4 of the 5 columns and a third would need 6, so it goes to the next line whole.
  EXPECT_THAT(wrapped("🇩🇪🇫🇷🇮🇹", 5), ElementsAre("🇩🇪🇫🇷", "🇮🇹"));
}

TEST(TerminalText, MeasuresCutsAndWrapsByColumns) {
  struct Case {
    std::string_view text;
    std::size_t width;
    std::string_view fitted;
  };
  // The ellipsis has to fit within the width as well. At width 4 a second wide character would
  // make 2 + 2 + 1 = 5, so the result is only 3 columns wide. Width 0 has no room even for the
  // ellipsis.
  for (const Case& c : {Case{"Fix the login", 13, "Fix the login"},
                        Case{"Fix the login", 5, "Fix …"}, Case{"日本語", 5, "日本…"},
                        Case{"日本語", 4, "日…"}, Case{"abc", 1, "…"}, Case{"abc", 0, ""}}) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    EXPECT_EQ(fitted(c.text, c.width), c.fitted);
    EXPECT_LE(columns(fitted(c.text, c.width)), c.width);
  }
  EXPECT_THAT(wrapped("abcdef", 4), ElementsAre("abcd", "ef"));
  EXPECT_THAT(wrapped("日本語", 3), ElementsAre("日", "本", "語"));
  // Empty text still gives one empty line, so it takes up a row like other text.
  EXPECT_THAT(wrapped("", 4), ElementsAre(""));
}

// A compiled terminfo entry for `name`: one boolean and one number, and the string
// capabilities `strings` in order (-1 absent, -2 cancelled, else the text); `extended` writes
// numbers of 32 bits.
std::string terminfoEntry(std::string_view name, const std::vector<std::string>& strings,
                          bool extended) {
  std::string out;
  // Low byte first, as the format demands: 0432 is 282 and becomes 1A 01. The markers go the same
  // way, -1 as FF FF and -2 as FE FF.
  auto put16 = [&](int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  std::string names = std::string(name) + "|a terminal for tests";
  // The ending null belongs to the names section and is counted in its size in the header.
  names += '\0';
  std::string table;
  std::vector<int> offsets;
  for (const std::string& text : strings) {
    // The texts "-1" and "-2" are markers: they go into the offsets as numbers and add nothing to
    // the table.
    if (text == "-1" || text == "-2") {
      offsets.push_back(std::stoi(text));
    } else {
      // The offset is taken before the text is added, so it points at the text's first byte. For
      // {"\a", "\r"} the offsets are 0 and 2 and the table is 4 bytes long.
      offsets.push_back(static_cast<int>(table.size()));
      table += text;
      table += '\0';
    }
  }
  // The six header fields in their fixed order: magic number, size of the names, counts of
  // booleans, numbers and strings, size of the string table. A reader finds the sections by these
  // alone, so they must match what is appended below.
  for (int value : {extended ? 01036 : 0432, static_cast<int>(names.size()), 1, 1,
                    static_cast<int>(strings.size()), static_cast<int>(table.size())}) {
    put16(value);
  }
  out += names;
  out += '\1';
  // The numbers have to begin at an even offset. For "term-cup" the header, names and boolean take
  // 12 + 30 + 1 = 43 bytes, so one null is added.
  if (out.size() % 2 == 1) out += '\0';
  put16(80);
  // The high half of a 32-bit number follows its low half. The string offsets stay at 16 bits in
  // both forms.
  if (extended) put16(0);
  for (int offset : offsets) put16(offset);
  return out + table;
}

TEST(Terminfo, AFullScreenNeedsATerminalThatAddressesItsCursor) {
  TempDir root;
  // Capabilities are found by position, and cursor addressing is the eleventh string, index 10.
  // The ten before it are marked absent.
  std::vector<std::string> withCup(11, "-1");
  withCup[10] = "\x1b[%i%p1%d;%p2%dH";
  std::vector<std::string> cancelled = withCup;
  cancelled[10] = "-2";
  root.write("own/t/term-cup", terminfoEntry("term-cup", withCup, false));
  // Two strings only: index 10 lies beyond the count, which has to mean absent and not a read into
  // the bytes that follow.
  root.write("own/t/term-short", terminfoEntry("term-short", {"\a", "\r"}, false));
  root.write("own/t/term-cancelled", terminfoEntry("term-cancelled", cancelled, false));
  // The second folder layout, named by the first letter's code in hexadecimal: 74 is "t".
  root.write("own/74/term-hex", terminfoEntry("term-hex", {"\a"}, true));
  root.write("own/74/term-hex-cup", terminfoEntry("term-hex-cup", withCup, true));
  // Thirty bytes are the header and 18 bytes of the names. The sections the header promises are
  // not there.
  root.write("own/t/term-torn", terminfoEntry("term-torn", withCup, false).substr(0, 30));
  // The first folder's entry has no cursor addressing and the second's has. The first one found
  // must decide, so the answer below is false.
  root.write("own/t/term-both", terminfoEntry("term-both", {"\a"}, false));
  root.write("system/t/term-both", terminfoEntry("term-both", withCup, false));
  // Entries the system's terminfo compiler wrote, where they are installed.
  for (std::string_view installed : {"d/dumb", "x/xterm-256color", "s/screen"}) {
    std::filesystem::path file = std::filesystem::path("/lib/terminfo") / installed;
    if (!std::filesystem::exists(file)) continue;
    std::filesystem::create_directories(root.path() / "own/c");
    // += appends without a separator, so the entry dumb becomes own/c/copy-of-dumb, in the folder
    // of its new first letter.
    std::filesystem::copy_file(file, root.path() / "own/c/copy-of-" += file.filename());
  }
  const std::vector<std::filesystem::path> folders = {root.path() / "own", root.path() / "system"};
  struct Case {
    std::optional<std::string_view> term;
    bool addresses;
  };
  // An entry that can be read decides. Without one the answer is true, except for a TERM that is
  // unset, empty or "dumb". The name with slashes must not be used as a path: it would lead to
  // term-short, whose answer is false.
  for (const Case& c :
       {Case{std::nullopt, false}, Case{"", false}, Case{"dumb", false}, Case{"term-cup", true},
        Case{"term-short", false}, Case{"term-cancelled", false}, Case{"term-hex", false},
        Case{"term-hex-cup", true}, Case{"term-both", false}, Case{"copy-of-dumb", false},
        Case{"copy-of-xterm-256color", true}, Case{"copy-of-screen", true},
        // Not read: taken for the terminals nearly everyone uses.
        Case{"term-torn", true}, Case{"term-not-installed", true},
        Case{"../own/t/term-short", true}}) {
    SCOPED_TRACE(std::string(c.term.value_or("(none)")));
    EXPECT_EQ(addressesCursor(c.term, folders), c.addresses);
  }
}

TEST(KeyReader, ReadsTheKeysTerminalsSend) {
  using Kind = Key::Kind;
  auto character = [](char32_t c) {
    return Key{.kind = Kind::character, .character = c, .row = 0, .column = 0};
  };
  auto key = [](Kind kind) { return Key{.kind = kind, .character = 0, .row = 0, .column = 0}; };
  auto pasted = [](std::string text) {
    return Key{.kind = Kind::paste, .character = 0, .row = 0, .column = 0, .text = std::move(text)};
  };
  // Rows and columns count from 0 here, while the terminal's reports count from 1 and put the
  // column first.
  auto mouse = [](Kind kind, std::size_t row, std::size_t column) {
    return Key{.kind = kind, .character = 0, .row = row, .column = column};
  };
  struct Case {
    std::string_view bytes;
    std::vector<Key> keys;
  };
  // In an SGR report "0;10;5M" is column 10 and row 5, so row 4 and column 9 here; a small m is
  // the release. In the button number, 4 is shift, 32 motion and 64 the wheel. The X10 form adds
  // 32 to each value, so "!" (33) is position 1, or 0 here. A report with a zero or missing number
  // is a key of kind other.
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
      {"\x01\x1b[3~", {key(Kind::other), key(Kind::other)}},
      // A bracketed paste is one key holding the bytes as they came.
      {"\x1b[200~pair \x1b[31m\t\r\x1b[201~q", {pasted("pair \x1b[31m\t\r"), character('q')}},
      // SGR mouse reports: press, release, wheel, with shift, motion, a far column.
      {"\x1b[<0;10;5M\x1b[<0;10;5m", {mouse(Kind::click, 4, 9), key(Kind::other)}},
      {"\x1b[<64;1;1M\x1b[<65;3;2M", {mouse(Kind::wheelUp, 0, 0), mouse(Kind::wheelDown, 1, 2)}},
      {"\x1b[<4;2;3M\x1b[<32;2;3M\x1b[<2;2;3M",
       {mouse(Kind::click, 2, 1), key(Kind::other), key(Kind::other)}},
      {"\x1b[<0;300;2Mq", {mouse(Kind::click, 1, 299), character('q')}},
      {"\x1b[<0;0;2M\x1b[<0;;2M\x1b[<0;2M", {key(Kind::other), key(Kind::other), key(Kind::other)}},
      // The X10 form: its three bytes are never taken for typed keys.
      {"\x1b[M !!\x1b[M#qq\x1b[M`!\"j",
       {mouse(Kind::click, 0, 0), key(Kind::other), mouse(Kind::wheelUp, 1, 0), character('j')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    // A new reader for each case, as a sequence left unfinished by one would be joined to the
    // next.
    KeyReader reader;
    EXPECT_EQ(reader.read(c.bytes), c.keys);
  }
  // One reader across several reads: an unfinished sequence gives no key and is held until the
  // rest arrives. A lone ESC differs, being the escape key when nothing follows it in the same
  // read.
  KeyReader split;
  EXPECT_TRUE(split.read("\x1b[").empty());
  EXPECT_EQ(split.read("Bq"), (std::vector<Key>{key(Kind::down), character('q')}));
  EXPECT_TRUE(split.read("\x1b[<64;1").empty());
  EXPECT_EQ(split.read(";1M"), (std::vector<Key>{mouse(Kind::wheelUp, 0, 0)}));
  EXPECT_TRUE(split.read("\x1b[M q").empty());
  // The byte "q" is 113, less 33 gives 80. It completes the mouse report as its row and must not
  // come out as a typed key.
  EXPECT_EQ(split.read("q"), (std::vector<Key>{mouse(Kind::click, 80, 80)}));
  // The paste breaks off inside what could be its end marker. The x's that follow show it was
  // none, so those four bytes belong to the text, and only the full marker in the last read ends
  // the paste.
  EXPECT_TRUE(split.read("\x1b[200~a b\x1b[20").empty());
  EXPECT_TRUE(split.read(std::string(100'000, 'x')).empty());
  std::vector<Key> paste = split.read("\x1b[201~");
  ASSERT_EQ(paste.size(), 1u);
  EXPECT_EQ(paste[0].text, "a b\x1b[20" + std::string(100'000, 'x'));
}

// The header's first line is 54 columns wide, so it is cut on the screens of 20 and 40 columns but
// fits on 80. Each body line is its own row, which makes line numbers and row numbers equal.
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
  // The sizes run down to nothing. At 20x3 the two header lines and the footer would fill the
  // screen, yet the selected row must be in sight, so the header's second line has to give way.
  for (const Case& c :
       {Case{{20, 10}}, Case{{80, 24}}, Case{{20, 3}}, Case{{5, 2}}, Case{{1, 1}}, Case{{0, 0}}}) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    Page page = pageOf(30);
    page.selected = 12;
    Frame frame = drawFrame(page, c.size, false, 0);
    std::vector<std::string> rows = screenRows(frame.bytes);
    // A screen of no rows still counts as one here, because screenRows gives one empty row for
    // empty bytes.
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

TEST(DrawFrame, TellsWhichRowEachLineOfTheScreenShows) {
  Page page = pageOf(30);
  page.selected = 7;
  // The body has 8 - 2 - 1 = 5 lines, and row 7 is in sight only from scroll 7 - 5 + 1 = 3. Header
  // and footer lines belong to no row.
  Frame frame = drawFrame(page, Size{.columns = 40, .rows = 8}, false, 0);
  // 2 header, rows 3 to 7, 1 footer.
  EXPECT_THAT(frame.rows,
              ElementsAre(std::nullopt, std::nullopt, 3u, 4u, 5u, 6u, 7u, std::nullopt));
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
  // Row 1 lies above the first line in sight, so the page moves up just far enough to make it the
  // top line.
  EXPECT_EQ(drawFrame(page, size, false, 3).scroll, 1u);
  // The last argument asks for the end: 30 lines less the 5 in sight give 25, even though row 1 is
  // selected and out of sight.
  EXPECT_EQ(drawFrame(page, size, false, 0, true).scroll, 25u);
}

TEST(DrawFrame, TheHeadingStaysAboveTheBodyWhileItFollowsItsEnd) {
  Page page = pageOf(30);
  // The heading is kept apart from the body, so it doesn't scroll away when the body shows its
  // last lines.
  page.heading = {line("Progress of Fix the login redirect"), line("acme/web#42, in GitHub")};
  std::string first = fitted("▲ Needs you · 2 and a header far wider than the screen", 40);
  // 2 header, 2 heading, 3 body, 1 footer.
  EXPECT_THAT(screenRows(drawFrame(page, Size{.columns = 40, .rows = 8}, false, 0, true).bytes),
              ElementsAre(first, "Listening", "Progress of Fix the login redirect",
                          "acme/web#42, in GitHub", "  run 27 with a long name",
                          "  run 28 with a long name", "  run 29 with a long name",
                          "↑↓ move  ↵ progress  q quit"));
  // Short of room, the heading stays before the header's second line.
  EXPECT_THAT(screenRows(drawFrame(page, Size{.columns = 40, .rows = 6}, false, 0, true).bytes),
              ElementsAre(first, "Progress of Fix the login redirect", "acme/web#42, in GitHub",
                          "  run 28 with a long name", "  run 29 with a long name",
                          "↑↓ move  ↵ progress  q quit"));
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
  // The row's two lines are cut to ten columns, the mark's two included, and the mark stands on
  // the first only. The command is 30 columns and must not be cut or broken, so that it can be
  // copied whole: it fills three screen rows, and 2 + 3 leaves one blank.
  Frame frame = drawFrame(page, Size{.columns = 10, .rows = 6}, false, 0);
  EXPECT_THAT(screenRows(frame.bytes),
              // Three rows of ten columns without a line break between them, then one blank row.
              ElementsAre("› Done: a…", "    Done …", "cd '/a' && claude --resume abc", ""));
  Frame coloured = drawFrame(page, Size{.columns = 10, .rows = 6}, true, 0);
  // 32 is the good tone's green and 7 reverse video: selection is added to a line's colour and
  // doesn't replace it.
  EXPECT_THAT(coloured.bytes, HasSubstr("\x1b[32;7m"));
}

// Locale and home folder are fixed so that the expected texts don't depend on the machine. The
// home folder is also what shortens /home/me/data to ~/data.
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
  // 1e12 ms is 2001-09-09 01:46:40 UTC. An hour earlier is still the same day and 24 hours earlier
  // is the day before, which the two idle cases below rely on.
  Instant now = Format::date(1e12);
  ListenerState live = testing::liveState();
  ListenerState dead = live;
  dead.pid = 999999;
  ListenerState quiet = live;
  // This app is the one with a problem in the made-up state. Without it the listener is merely
  // idle, so the other sentences can show.
  quiet.apps.erase("linear.app/codex");
  ListenerState quietToday = quiet;
  quietToday.startedAt = 1e12 - 3'600'000;
  ListenerState quietYesterday = quiet;
  quietYesterday.startedAt = 1e12 - 86'400'000;
  struct Case {
    std::string name;
    DataRead read;
    std::string glyph;
    std::string sentence;
  };
  // Whether the process runs is given in the data and not looked up, so the made-up id 999999 only
  // has to appear in the text.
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
      // The glyph says "Listening"; the sentence says since when, not the same again.
      {"idle since today",
       DataRead{
           .directory = true, .state = quietToday, .alive = true, .records = {}, .paused = false},
       "○ Listening",
       "Listening since " +
           Format::clock(Format::date(quietToday.startedAt), Locale::named("en_US"), utc)},
      {"idle since yesterday",
       DataRead{.directory = true,
                .state = quietYesterday,
                .alive = true,
                .records = {},
                .paused = false},
       "○ Listening", "Listening since yesterday"},
      {"idle since long ago",
       DataRead{.directory = true, .state = quiet, .alive = true, .records = {}, .paused = false},
       "○ Listening", "Listening since Thursday, January 1"},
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
  // The waiting run started ten minutes ago and asked one minute ago; its line tells the time of
  // the asking. The state lists it after the running one, yet it must come out first.
  RunState waiting = testing::runOf("Fix the login redirect", "acme/web#42", "a", nowMs - 600'000);
  waiting.waiting = Waiting{.since = nowMs - 60'000, .what = "Approve the plan"};
  RunState running = testing::runOf("", "acme/api#7", "b", nowMs - 125 * 60'000);
  // Without a name the run goes by its ref, so its line begins with acme/api#7. Its 125 minutes
  // read as 2 h 5 min.
  running.name.reset();
  RunRecord failed = testing::recordOf("Add rate limits", "acme/api#8", "c", nowMs - 300'000,
                                       nowMs - 180'000, Outcome::failed);
  std::vector<RunRecord> records{failed};
  DataRead read{.directory = true,
                .state = testing::liveState({running, waiting}),
                .alive = true,
                .records = records,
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
  // The rows carry no section titles, apps or problems. Their order must be that of the drawn
  // runs, or a selected row would open a different run from the one on the screen.
  std::vector<RunEntry> rows = menuRows(snapshot);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, waiting.id());
  EXPECT_EQ(rows[1].id, running.id());
  EXPECT_EQ(rows[2].id, failed.id());
}

TEST(DetailText, SaysWhetherProgressMayStillCome) {
  double nowMs = 1.8e12;
  RunEntry live = RunEntry::fromRun(testing::runOf("Fix", "acme/web#42", "a", nowMs));
  RunRecord record =
      testing::recordOf("Fix", "acme/web#42", "a", nowMs - 1000, nowMs, Outcome::done);
  RunEntry done = RunEntry::fromRecord(record);
  // The outcome is taken away only after `done` was made, so one record serves for a finished run
  // and for one that ended without an outcome.
  record.outcome.reset();
  RunEntry unfinished = RunEntry::fromRecord(record);
  struct Case {
    std::string name;
    const RunEntry& entry;
    bool hasFile;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  };
  // Only a run still going may say "yet". Without a progress file the text says so, whether or not
  // the run is over, since no line can be expected.
  const Case cases[] = {
      {"running, nothing yet", live, true, {}, {"No progress yet"}},
      {"done without a line", done, true, {}, {"No progress was recorded"}},
      {"ended unfinished without a line", unfinished, true, {}, {"No progress was recorded"}},
      {"no progress file", done, false, {}, {"This run has no progress lines"}},
      {"lines", done, true, {Step{.at = 1, .line = "Reading the issue"}}, {"  Reading the issue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::linesOf(plainText(stepsLines(c.entry, c.hasFile, c.steps), false)), c.lines);
  }
}

TEST(DetailText, ALogLineWritesEveryLineBreakOfANoticeTheSameWay) {
  // The breaks used are LF, CR LF, CR and U+2028. Each becomes one " · ", CR LF included, so that
  // a notice stays on a single line of the log.
  RunState run = testing::runOf("Fix the\nlogin", "acme/web\n#42", "s", 1000);
  run.waiting = Waiting{.since = 2000, .what = "Approve\r\nthe plan"};
  std::optional<RunNotice> waiting = RunNotice::forEvent(RunEvent::waiting(run));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(noticeLogLine(*waiting),
            "WAITING: Fix the · login is waiting on you · Approve · the plan · acme/web · #42, in "
            "GitHub");
  RunRecord record =
      testing::recordOf("Tidy\u2028the footer", "acme/web\r#38", "t", 1000, 2000, Outcome::done);
  std::optional<RunNotice> done = RunNotice::forEvent(RunEvent::done(record));
  ASSERT_TRUE(done);
  EXPECT_EQ(noticeLogLine(*done),
            "DONE: Tidy · the footer is done · Done: acme/web · #38, in GitHub");
}

TEST(HistoryText, AYearLineComesBeforeTheFirstDayOfEachOtherYear) {
  Calendar utc = *Calendar::named("UTC");
  // Tuesday 2026-01-06 12:00 UTC.
  double nowMs = 1'767'700'800'000;
  auto day = [&](std::string title, double finishedMs) {
    // The title doubles as the summons, which keeps the records apart. The finishing time, not the
    // title, has to decide the year.
    RunRecord record = testing::recordOf("Fix", "acme/web#42", title, finishedMs - 1000, finishedMs,
                                         Outcome::done);
    return RunDay{.title = std::move(title), .runs = {RunEntry::fromRecord(record)}};
  };
  RunState live = testing::runOf("Live", "acme/web#1", "l", nowMs - 1000);
  // Days are subtracted as doubles, since 372 days in milliseconds go far beyond a 32-bit int.
  // From 6 January 2026, 5 days back is still 2026, 6 days is 31 December 2025, and 372 days (365
  // + 7) is 30 December 2024.
  const std::vector<RunDay> days = {
      RunDay{.title = "Going now", .runs = {RunEntry::fromRun(live)}},
      day("Today", nowMs - 3'600'000),
      day("Thursday, January 1", nowMs - 5 * 86'400'000.0),
      day("Wednesday, December 31", nowMs - 6 * 86'400'000.0),  // 2025
      day("Tuesday, December 30", nowMs - 7 * 86'400'000.0),
      day("Monday, December 30", nowMs - 372 * 86'400'000.0),  // 2024
  };
  std::vector<std::string> titles;
  // The place lookup is replaced by one that gives an empty place, so no folder on the disk is
  // looked at.
  for (const Line& l : historyLines(days, Format::date(nowMs), utc,
                                    [](const std::filesystem::path&) { return RunPlace{}; })) {
    // Lines without a row number are the day titles and year lines; the runs' own lines have one
    // and are left out.
    if (!l.row) titles.push_back(l.text());
  }
  EXPECT_THAT(titles, ElementsAre("Going now", "Today", "Thursday, January 1", "2025",
                                  "Wednesday, December 31", "Tuesday, December 30", "2024",
                                  "Monday, December 30"));
}

TEST(NoticeBoard, ShowsNewestFirstForAWhileAndWithdrawsAnsweredWaits) {
  using Clock = NoticeBoard::Clock;
  // Times are handed to the board, so the test moves the clock by adding to t0 and doesn't have to
  // wait.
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
  // The id is the run's waiting prefix and then the time of the wait. Withdrawing knows only the
  // run, so the prefix has to be enough to find the notice.
  board.add(notice(RunNotice::waitingPrefix("run·1.0") + "5.0"), t0);
  board.add(notice("ended:other·2.0"), t0 + 4s);
  EXPECT_THAT(ids(), ElementsAre("ended:other·2.0", "waiting:run·1.0:5.0"));
  // The earliest end counts: the first notice runs out at 10 s, the second at 14 s.
  EXPECT_EQ(board.nextExpiry(), t0 + 10s);
  board.withdrawWaiting("run·1.0");
  EXPECT_THAT(ids(), ElementsAre("ended:other·2.0"));
  board.add(notice("a"), t0 + 5s);
  board.add(notice("b"), t0 + 6s);  // at most two: the oldest goes
  EXPECT_THAT(ids(), ElementsAre("b", "a"));
  // A notice is gone at the very moment its time is up: "a" came at 5 s and ends at 15 s, while
  // "b" has one second left.
  board.expire(t0 + 15s);
  EXPECT_THAT(ids(), ElementsAre("b"));
  board.expire(t0 + 16s);
  EXPECT_EQ(board.nextExpiry(), std::nullopt);
}

// Drives a Screen with keys and made-up data, without a terminal. Tests change runs_ or records_
// and then call refresh(), which rebuilds what facts() hands to the screen; a change of nowMs_
// alone reaches the screen through the next facts().
class MenuScreenModel : public ::testing::Test {
 protected:
  MenuScreenModel() {
    nowMs_ = testing::nowMilliseconds();
    // This run started 30 seconds before the other and so takes row 0. The quote in its folder,
    // set below, tests the quoting of the resume command.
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
    // The file name is made of the app and the run's summons, here github and sa, so only the
    // older run has progress to show.
    data_.write("runs/github.sa.ndjson", "{\"at\":1,\"line\":\"Reading the issue\"}\n");
  }

  void refresh() {
    // The screen keeps a built history until it is told of a change. Without this call it would go
    // on showing the old one.
    screen_.dataChanged();
    read_ = DataRead{.directory = true,
                     .state = testing::liveState(runs_),
                     .alive = true,
                     .records = records_,
                     .paused = false};
    snapshot_ =
        VeskSnapshot::build(read_.state, true, records_, false, Format::date(nowMs_), calendar_);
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

  // No notices and no limit of rows, so the page holds its whole body and not just the part in
  // sight.
  std::vector<std::string> body() {
    std::vector<std::string> lines;
    for (const Line& l : screen_.page(facts(), {}).body) lines.push_back(l.text());
    return lines;
  }

  Screen::Reply press(Key::Kind kind, char32_t c = 0) {
    return screen_.press(Key{.kind = kind, .character = c, .row = 0, .column = 0}, facts());
  }

  TempDir data_;
  // Members are set up in the order they are declared, so data_ has to stay above this line that
  // uses its path.
  VeskPaths paths_{.home = data_.path()};
  Calendar calendar_ = *Calendar::named("UTC");
  double nowMs_ = 0;
  std::vector<RunState> runs_;
  std::vector<RunRecord> records_;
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
  EXPECT_EQ(screen_.page(facts(), {}).heading,
            (std::vector<Line>{line("Progress of Fix the login redirect", Tone::strong),
                               line("acme/web#42, in GitHub", Tone::dim)}));
  EXPECT_THAT(body(), ElementsAre("  Reading the issue"));
  press(Kind::character, 'r');
  EXPECT_EQ(screen_.view(), Screen::View::resume);
  // Within single quotes a shell has no escape, so the quote in the path is written by closing the
  // quotes, adding an escaped quote and opening them again.
  EXPECT_THAT(body(), ElementsAre("Resume Fix the login redirect", "Paste this into a terminal:",
                                  "cd '/w/it'\\''s' && claude --resume abc",
                                  "Link:", "https://example.com/42"));
  // Although the resume was opened from the progress, escape leads straight to the menu and not
  // one view back.
  press(Kind::escape);
  EXPECT_EQ(screen_.view(), Screen::View::menu);
  // The screen doesn't run veskctl; it replies that its caller has to, and shows the waiting text
  // until there is a report.
  EXPECT_EQ(press(Kind::character, 's'), Screen::Reply::askSetup);
  EXPECT_THAT(body(), ElementsAre("Setup", "Asking veskctl for its setup report…"));
  EXPECT_EQ(press(Kind::character, 'q'), Screen::Reply::quit);
}

TEST_F(MenuScreenModel, QuestionMarkShowsTheKeysAndGoesBackWhereItWas) {
  using Kind = Key::Kind;
  press(Kind::character, 'h');
  press(Kind::character, '?');
  EXPECT_EQ(screen_.view(), Screen::View::keys);
  EXPECT_THAT(body(), ::testing::Contains("  ?             these keys, and back"));
  EXPECT_THAT(screen_.page(facts(), {}).footer.front().text(), HasSubstr("esc back"));
  press(Kind::character, '?');
  EXPECT_EQ(screen_.view(), Screen::View::history);
  // Both "?" and escape leave the keys for the view they were opened from. A second escape then
  // leaves the history for the menu.
  press(Kind::character, '?');
  press(Kind::escape);
  EXPECT_EQ(screen_.view(), Screen::View::history);
  press(Kind::escape);
  EXPECT_THAT(screen_.page(facts(), {}).footer.front().text(), HasSubstr("? keys"));
}

TEST_F(MenuScreenModel, TheWheelMovesAndAClickSelects) {
  using Kind = Key::Kind;
  screen_.select(1, facts());
  EXPECT_EQ(screen_.page(facts(), {}).selected, 1u);
  // There are rows 0 and 1 only. A number beyond them is ignored and not brought down to the last
  // row.
  screen_.select(5, facts());  // no such row
  EXPECT_EQ(screen_.page(facts(), {}).selected, 1u);
  press(Kind::wheelUp);
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  press(Kind::wheelDown);
  EXPECT_EQ(screen_.page(facts(), {}).selected, 1u);
  press(Kind::enter);  // the run clicked on
  EXPECT_EQ(screen_.page(facts(), {}).heading.front().text(), "Progress of Add rate limits");
  press(Kind::wheelDown);  // over text: scrolls it
  // One turn of the wheel moves text by three lines, where over a list it moves the selection by
  // one row. After that the page must not ask for its end, or the next drawing would undo the
  // scroll.
  EXPECT_EQ(screen_.scroll, 3u);
  EXPECT_FALSE(screen_.toEnd());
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
  // Row 0 now holds "Add rate limits", the one run left.
  EXPECT_EQ(screen_.page(facts(), {}).selected, 0u);
  runs_.clear();
  refresh();
  EXPECT_EQ(screen_.page(facts(), {}).selected, std::nullopt);
  press(Key::Kind::enter);  // nothing to show
  EXPECT_EQ(screen_.view(), Screen::View::menu);
}

TEST_F(MenuScreenModel, TheHistoryIsBuiltOncePerChangeOfTheDataOrTheDayAndKeysBuildNothing) {
  press(Key::Kind::character, 'h');
  // The history is built when a page is asked for, so the page has to be made before the count
  // means anything.
  std::ignore = screen_.page(facts(), {}, 24);
  EXPECT_EQ(screen_.historyBuilds(), 1u);
  for (Key::Kind kind : {Key::Kind::down, Key::Kind::up, Key::Kind::end, Key::Kind::home}) {
    press(kind);
    std::ignore = screen_.page(facts(), {}, 24);
  }
  std::ignore = screen_.page(
      facts(),
      {RunNotice{
          .kind = RunNotice::Kind::done, .id = "ended:x", .run = "x", .title = "Done", .body = {}}},
      40);  // a notice, a resize
  EXPECT_EQ(screen_.historyBuilds(), 1u);
  refresh();
  std::ignore = screen_.page(facts(), {}, 24);
  EXPECT_EQ(screen_.historyBuilds(), 2u);
  // Only the clock moves and no change of data is announced. The screen has to notice by itself
  // that the day is another one, as the day titles depend on it.
  nowMs_ += 86'400'000;  // the next day: "Today" becomes "Yesterday"
  std::ignore = screen_.page(facts(), {}, 24);
  EXPECT_EQ(screen_.historyBuilds(), 3u);
}

// The history's page holds only the lines around the selected row; the screen must be the one
// the whole history would give, whatever the keys did to the selection and the scroll.
TEST_F(MenuScreenModel, AHistoryPageOfTheLinesShownDrawsAsTheWholeHistory) {
  for (int i = 0; i < 150; ++i) {
    double finished = nowMs_ - i * 3'600'000.0;  // a run an hour, over six days
    records_.push_back(testing::recordOf(
        "Run " + std::to_string(i), "acme/web#" + std::to_string(i), "s" + std::to_string(i),
        finished - 60'000, finished, i % 3 == 0 ? Outcome::failed : Outcome::done));
  }
  refresh();
  Size size{.columns = 60, .rows = 12};
  // Two screens get the same keys: one hands over its whole history, the other only the lines a
  // screen of twelve rows can need.
  Screen whole;
  Screen shown;
  using Kind = Key::Kind;
  // The first key opens the history. The others go past both ends and turn round in the middle,
  // where a part cut at the wrong place would show.
  std::vector<Key> keys{{.kind = Kind::character, .character = 'h'}};
  for (Kind kind : {Kind::down, Kind::down, Kind::pageDown, Kind::pageDown, Kind::pageDown,
                    Kind::up, Kind::end, Kind::pageUp, Kind::up, Kind::home, Kind::pageDown}) {
    keys.push_back(Key{.kind = kind, .character = 0});
  }
  for (std::size_t step = 0; step < keys.size(); ++step) {
    SCOPED_TRACE(step);
    std::ignore = whole.press(keys[step], facts());
    std::ignore = shown.press(keys[step], facts());
    Page all = whole.page(facts(), {});
    Page part = shown.page(facts(), {}, size.rows);
    // Fewer than 3 * 12 + 2 = 38 lines, however long the history, here of 150 runs and their day
    // titles.
    EXPECT_LT(part.body.size(), 3 * size.rows + 2);
    Frame expected = drawFrame(all, size, false, whole.scroll);
    Frame got = drawFrame(part, size, false, shown.scroll);
    EXPECT_EQ(got.bytes, expected.bytes);
    // The scroll counts lines of the whole history in both cases, though the part begins somewhere
    // within it.
    EXPECT_EQ(got.scroll, expected.scroll);
    // Each frame's scroll goes back into its screen before the next key, so a difference in one
    // step would carry on into those after it.
    whole.scroll = expected.scroll;
    shown.scroll = got.scroll;
  }
}

// Adds a temporary folder to the libuv loop that LoopTest supplies. Nothing from a watch arrives
// unless that loop runs, so the tests change a file and then call runUntil.
class MenuLoop : public testing::LoopTest {
 protected:
  TempDir root_;
};

TEST_F(MenuLoop, TheWatchWaitsAboveAMissingDirectoryAndFollowsItThroughDeletion) {
  std::filesystem::path data = root_.path() / "a/b/data";
  int changes = 0;
  {
    DataWatch watch(
        data, [&] { ++changes; }, &loop_);
    watch.start();
    // None of a, b and data exists yet, so the watch sits on the nearest folder that does.
    EXPECT_EQ(watch.watched(), root_.path());
    std::filesystem::create_directories(data);
    ASSERT_TRUE(testing::runUntil(&loop_, [&] { return watch.watched() == data; }));
    // Making the folders may already have been reported, so the count starts anew and stands for
    // the file alone.
    changes = 0;
    root_.write("a/b/data/state.json", "{}");
    EXPECT_TRUE(testing::runUntil(&loop_, [&] { return changes > 0; }));

    std::filesystem::remove_all(data);
    ASSERT_TRUE(testing::runUntil(&loop_, [&] { return watch.watched() == root_.path() / "a/b"; }));
    // Made again: a new directory at the same path.
    std::filesystem::create_directories(data);
    // A watch belongs to the directory and not to its path, so the one on the deleted directory
    // would stay silent here. The watch has to notice the new one from a/b and move back down.
    EXPECT_TRUE(testing::runUntil(&loop_, [&] { return watch.watched() == data; }));
    watch.stop();
  }
}

TEST_F(MenuLoop, AWatchThatCannotBeSetUpSaysWhyOnTheScreenAndIsTriedAgain) {
  std::filesystem::path data = root_.path() / "data";
  std::filesystem::create_directories(data);
  DataWatch watch(
      data, [] {}, &loop_);
  {
    // No descriptor left for the watch's own.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup gives the lowest free number, so the numbers below it are in use. With the limit set to
    // it, no new descriptor can be had: if it is 9, the numbers 0 to 8 are open and 9 is refused.
    int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = before;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back.
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    watch.start();
    // Put back before anything is checked, as the code after this needs descriptors again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  }
  EXPECT_EQ(watch.error(), std::errc::too_many_files_open);
  EXPECT_TRUE(watch.watched().empty());

  VeskPaths paths{.home = data};
  DataRead read{.directory = true, .state = {}, .alive = false, .records = {}, .paused = false};
  VeskSnapshot snapshot =
      VeskSnapshot::build(std::nullopt, false, {}, false, Instant{}, *Calendar::named("UTC"));
  MenuFacts facts = factsOf(read, snapshot, paths, *Calendar::named("UTC"), Instant{});
  facts.watchError = watch.error();
  EXPECT_THAT(headerLines(facts).back().text(),
              "Not following changes (too many open files); read again each minute");

  // Starting again without a stop is allowed after a failure; success clears the error.
  watch.start();
  EXPECT_FALSE(watch.error());
  EXPECT_EQ(watch.watched(), data);
  watch.stop();
}

TEST_F(MenuLoop, TheSessionHandsOnEachNoticeOnceAndNoneForRunsThatEndedBeforeIt) {
  VeskPaths paths{.home = root_.path() / "data"};
  double begun = testing::nowMilliseconds();
  // This run ended 100 seconds before the session starts, so its record must not lead to a notice
  // when it is first read.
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
  // The start itself reports one refresh, before the loop has run and even though there is nothing
  // to read.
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
        // The records go first, so that the old one is already on the disk when the wait shows up.
        // It has then had its chance to be announced by mistake.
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
        // The record is there before the run leaves the state, so at no moment is the run missing
        // from both files.
        testing::replaceFile(paths.runs(), "[" + old.encode() + "," + done.encode() + "]");
        testing::replaceFile(paths.state(), testing::liveState().encode());
      },
      [&] { return notices.size() == 2 && !answered.empty(); }));
  EXPECT_EQ(notices[1], "ended:" + done.id());
  // Answered once only: the torn state, in which the run couldn't be seen, must not have counted
  // as an answer.
  EXPECT_THAT(answered, ElementsAre(run.id()));
  EXPECT_THAT(notices, Not(::testing::Contains("ended:" + old.id())));
  session.stop();
}

// A run that looks answered for one read and then waits again with the same since is not
// announced twice; what the session keeps of its wait goes once the data no longer holds it.
TEST_F(MenuLoop, TheSessionKeepsAWaitHandedOnWhileTheDataHoldsItsRun) {
  VeskPaths paths{.home = root_.path() / "data"};
  std::filesystem::create_directories(paths.home);
  double begun = testing::nowMilliseconds();
  RunState run = testing::runOf("Fix", "#2", "f", begun);
  RunState waiting = run;
  waiting.waiting = Waiting{.since = begun + 1, .what = "Approve"};
  std::vector<std::string> notices;
  std::vector<std::string> answered;
  Session session(
      paths,
      Session::Handlers{.notice = [&](const RunNotice& n) { notices.push_back(n.id); },
                        .answered = [&](const std::string& id) { answered.push_back(id); },
                        .changed = {}},
      &loop_);
  session.start();
  auto write = [&](const std::vector<RunState>& runs, std::function<bool()> until) {
    testing::replaceFile(paths.state(), testing::liveState(runs).encode());
    return testing::runUntil(&loop_, until);
  };
  auto shows = [&](std::size_t waits, std::size_t running) {
    // The two counts are copied because they are parameters of the outer lambda and gone when the
    // returned one is called. The session is captured by reference, so its current snapshot is
    // looked at each time.
    return [&, waits, running] {
      return session.snapshot().waiting.size() == waits &&
             session.snapshot().running.size() == running;
    };
  };
  ASSERT_TRUE(write({waiting}, shows(1, 0)));
  ASSERT_TRUE(write({run}, shows(0, 1)));
  ASSERT_TRUE(write({waiting}, shows(1, 0)));
  // The wait came back with the same since, so it is the one already handed on. The answer in
  // between is reported all the same.
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_THAT(answered, ElementsAre(run.id()));

  // With the run gone from the data its wait is forgotten, so the same run with the same since
  // counts as new afterwards.
  ASSERT_TRUE(write({}, shows(0, 0)));
  ASSERT_TRUE(write({waiting}, shows(1, 0)));
  EXPECT_EQ(notices.size(), 2u) << "nothing of a run gone from the data is kept";
  session.stop();
}

// Waits until `file` was written long enough ago that its stamp tells all: until then a
// session reads it on every change, in case a write in the same tick hid behind the stamp.
void waitUntilSettled(const std::filesystem::path& file) {
  // A missing file has no stamp and ends the loop at once.
  for (std::optional<FileStamp> stamp; (stamp = FileStamp::of(file)) && stamp->racyNow();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Counts the opens of one file of a folder, as the system reports them.
class Opens {
 public:
  // Without IN_NONBLOCK, take() would wait for the next event once the queue is empty, and not
  // return its count.
  Opens(const std::filesystem::path& folder, std::string name)
      : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    ::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN);
  }
  ~Opens() { ::close(descriptor_); }
  // A copy would share the descriptor and close it a second time.
  Opens(const Opens&) = delete;
  Opens& operator=(const Opens&) = delete;

  // The opens since the last call.
  int take() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event{};
        // Copied out, because an event's place in the buffer depends on the lengths of the names
        // before it.
        std::memcpy(&event, buffer + at, sizeof event);
        std::string name(buffer + at + sizeof event);
        if (name == name_) ++opens;
        // An event is a fixed head and a name field of event.len bytes, padding included. The step
        // has to use that length and not the name's own, or the next head would be read from the
        // wrong place.
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return opens;
  }

 private:
  int descriptor_;
  std::string name_;
};

TEST_F(MenuLoop, EachFileIsReadOnlyWhenItsEntryChangedAndATemporaryFileReadsNothing) {
  VeskPaths paths{.home = root_.path() / "data"};
  double begun = testing::nowMilliseconds();
  RunRecord first =
      testing::recordOf("First", "#1", "a", begun - 200'000, begun - 100'000, Outcome::done);
  RunRecord second =
      testing::recordOf("Second", "#2", "b", begun - 90'000, begun - 10'000, Outcome::failed);
  testing::replaceFile(paths.runs(), "[" + first.encode() + "]");
  testing::replaceFile(paths.state(), testing::liveState().encode());
  // A stamp too fresh to rely on makes the session read the file at every change, and the counts
  // below would not hold.
  waitUntilSettled(paths.runs());
  // Set up after the files are written and before the session starts, so the first count is the
  // session's one read.
  Opens runsOpens(paths.home, "runs.json");
  int refreshes = 0;
  Session session(paths, Session::Handlers{.changed = [&](bool) { ++refreshes; }}, &loop_);
  session.start();
  EXPECT_EQ(runsOpens.take(), 1);
  std::uint64_t generation = session.generation();

  // The control tool writes its temporary file: a change of the directory, not of runs.json.
  std::filesystem::path temporary = paths.home / "runs.json.tmp";
  root_.write("data/runs.json.tmp", "[" + first.encode() + "," + second.encode() + "]");
  ASSERT_TRUE(testing::runUntil(&loop_, [&] { return refreshes > 1; }));
  EXPECT_EQ(runsOpens.take(), 0);
  // The generation stays as it was, because no data changed although the directory did.
  EXPECT_EQ(session.generation(), generation);

  // Then renames it over runs.json: read once.
  int before = refreshes;
  // A rename opens nothing, so the one open counted below is the session's own read of the new
  // file.
  std::filesystem::rename(temporary, paths.runs());
  ASSERT_TRUE(testing::runUntil(&loop_, [&] { return refreshes > before; }));
  EXPECT_EQ(session.read().records.size(), 2u);
  EXPECT_EQ(runsOpens.take(), 1);
  EXPECT_EQ(session.runsChanges(), 2u);
  EXPECT_NE(session.generation(), generation);

  // state.json and the pause flag change alone: runs.json is not read. (Once settled, a file
  // read while it was fresh is read once more, in case a write hid behind its stamp.)
  waitUntilSettled(paths.runs());
  RunState running = testing::runOf("Third", "#3", "c", begun);
  testing::replaceFile(paths.state(), testing::liveState({running}).encode());
  ASSERT_TRUE(testing::runUntil(&loop_, [&] { return session.snapshot().running.size() == 1; }));
  // The change above may have brought the one extra read after settling. Its count is thrown away,
  // so that the next one starts from zero.
  runsOpens.take();
  testing::replaceFile(paths.state(), testing::liveState().encode());
  ASSERT_TRUE(testing::runUntil(&loop_, [&] { return session.snapshot().running.empty(); }));
  root_.write("data/paused", "");
  ASSERT_TRUE(testing::runUntil(&loop_, [&] { return session.read().paused; }));
  EXPECT_EQ(runsOpens.take(), 0);
  // Still the first read and the rename: reading the same content once more doesn't count as a
  // change of the runs.
  EXPECT_EQ(session.runsChanges(), 2u);
  session.stop();
}

}  // namespace
}  // namespace vesk::menu
