// The display texts of paths and names, and the resume command: split into words as a POSIX
// shell splits it, the command gives back the folder and the session id byte for byte, with
// nothing a shell would expand.

#include <algorithm>

#include "VeskKit/Format.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

namespace {

struct Word {
  std::string text{};
  bool isOperator = false;  // "&&", ";", "|", a line break and the like
  bool expands = false;     // holds a character an interactive shell would act on
};

// Characters that mean nothing to sh, bash or zsh anywhere in an unquoted word ('=' only
// after its start: "=cmd" expands in zsh).
bool isInert(char c, bool atStart) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '=') return !atStart;
  return c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == ',' || c == '+' ||
         c == '@' || c == '%';
}

// One command line split as a POSIX shell splits it: blanks separate, single quotes keep
// everything, a backslash keeps the next character (and drops a line break), double quotes keep
// all but $, ` and \ (marked as expanding), and operators stand alone.
std::vector<Word> shellWords(std::string_view line) {
  std::vector<Word> words;
  Word word;
  bool inWord = false;
  auto finish = [&] {
    if (inWord) words.push_back(std::move(word));
    word = {};
    inWord = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      finish();
    } else if (c == '\'') {
      std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return {{.text = "unclosed '", .expands = true}};
      word.text += line.substr(i + 1, close - i - 1);
      inWord = true;
      i = close;
    } else if (c == '\\') {
      if (i + 1 == line.size()) return {{.text = "trailing \\", .expands = true}};
      if (line[++i] != '\n') word.text += line[i];
      inWord = true;
    } else if (c == '"') {
      std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return {{.text = "unclosed \"", .expands = true}};
      std::string_view inside = line.substr(i + 1, close - i - 1);
      word.expands |= inside.find_first_of("$`\\!") != std::string_view::npos;
      word.text += inside;
      inWord = true;
      i = close;
    } else if (std::string_view("&|;<>()\n").find(c) != std::string_view::npos) {
      finish();
      std::size_t length = i + 1 < line.size() && line[i + 1] == c && c != '\n' ? 2 : 1;
      words.push_back({.text = std::string(line.substr(i, length)), .isOperator = true});
      i += length - 1;
    } else {
      word.expands |= !isInert(c, !inWord);
      word.text += c;
      inWord = true;
    }
  }
  finish();
  return words;
}

void checkResumeCommand(AgentTool tool, std::string_view session, std::string_view folder) {
  std::string command = Format::resumeCommand(tool, session, folder);
  // A shell word cannot hold NUL: such a folder or id has no command to give it back.
  if (command.find('\0') != std::string::npos) return;
  std::vector<Word> words = shellWords(command);
  std::vector<std::string> prefix;
  switch (tool) {
    case AgentTool::claude:
      prefix = {"claude", "--resume"};
      break;
    case AgentTool::codex:
      prefix = {"codex", "resume"};
      break;
    case AgentTool::cursor:
      prefix = {"cursor-agent", "--resume"};
      break;
  }
  // cd takes a word beginning with "-" as an option unless "--" ends its options first.
  const std::size_t at = folder.starts_with('-') ? 2 : 1;
  FUZZ_CHECK(words.size() == at + 3 + prefix.size());
  for (const Word& word : words) FUZZ_CHECK(!word.expands);
  FUZZ_CHECK(words[0].text == "cd" && !words[0].isOperator);
  if (at == 2) FUZZ_CHECK(words[1].text == "--" && !words[1].isOperator);
  FUZZ_CHECK(words[at].text == folder && !words[at].isOperator);
  FUZZ_CHECK(words[at + 1].text == "&&" && words[at + 1].isOperator);
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    FUZZ_CHECK(words[at + 2 + i].text == prefix[i]);
  }
  FUZZ_CHECK(words.back().text == session && !words.back().isOperator);
}

}  // namespace

// Input: a tool byte, the session id, the folder, a home directory, cut as fuzz::pieces cuts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> piece = fuzz::pieces(fuzz::text(data, size), 4);
  static const AgentTool tools[] = {AgentTool::claude, AgentTool::codex, AgentTool::cursor};
  fuzz::Numbers numbers(piece[0]);
  checkResumeCommand(numbers.pick(tools), piece[1], piece[2]);

  std::string shortened = Format::tilde(piece[2], piece[3]);
  if (shortened != piece[2]) FUZZ_CHECK(!piece[3].empty() && shortened.starts_with('~'));
  if (!piece[3].empty() && piece[2] == piece[3]) FUZZ_CHECK(shortened == "~");

  std::string name = Format::appName(piece[1]);
  FUZZ_CHECK(name.empty() == piece[1].empty());
  return 0;
}
