/*
 * Checks how a folder is turned into a repository name, a branch and whether the folder is there.
 * The first tests call RunPlace::fromFolder with a reader and an existence test that answer from a
 * table, so odd layouts and paths near the root need no real files. The RunPlaceGit tests let git
 * make repositories and worktrees in a temporary directory and read them through the file system.
 * Two sources compete throughout: a usable "gitdir:" line in the folder's .git file, and, without
 * one, the shape of the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VeskKit/RunPlace.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// One folder with the files that can be read around it, and the place expected from them.
struct Case {
  std::string name;
  fs::path folder;
  std::map<std::string, std::string> files;  // path -> content; every other read gives nothing
  bool exists = false;                       // the existence test's answer
  // In order: the repository, the branch if one is known, and whether the folder is there.
  RunPlace place;
};

// RunPlace::fromFolder over made-up files. Where a usable "gitdir:" line shows that the
// folder is there, the cases give an existence test that says false.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  // Both ways of looking at the disk are replaced, so nothing here touches real files.
  RunPlace place = RunPlace::fromFolder(
      c.folder,
      [&](const fs::path& file) -> std::optional<std::string> {
        // Keys are compared as plain text, so a case also pins the exact path asked for: a
        // relative gitdir must be resolved before HEAD is read, or the lookup finds nothing.
        auto found = c.files.find(file.string());
        if (found == c.files.end()) return std::nullopt;
        return found->second;
      },
      [&](const fs::path&) { return c.exists; });
  EXPECT_EQ(place, c.place);
}

// By the path alone, the repository is the component before .claude, here app.
constexpr const char* kWorktree = "/Users/me/code/app/.claude/worktrees/fix-1";
// By the gitdir, the repository is the component before .git, which is app again.
constexpr const char* kGitDir = "/Users/me/code/app/.git/worktrees/fix-1";

TEST(RunPlaceFromFolder, ReadsTheGitFileAndHead) {
  std::string head = std::string(kGitDir) + "/HEAD";
  std::string git = std::string(kWorktree) + "/.git";
  std::string gitLine = "gitdir: " + std::string(kGitDir);
  // A relative gitdir is taken from the folder: ../../.git/worktrees/w in /code/app/trees/w leads
  // to /code/app/.git/worktrees/w. A branch is what follows refs/heads/, slashes included; a bare
  // hash, another ref or a blank name gives none, yet the folder still counts as there. The gitdir
  // names the repository only if its last worktrees component sits right under .git. Otherwise the
  // folder's path decides, as for /x/w, whose parent x is taken.
  for (const Case& c : {
           Case{"worktree under .claude",
                kWorktree,
                {{git, gitLine + "\n"}, {head, "ref: refs/heads/fix-1\n"}},
                false,
                {"app", "fix-1", true}},
           Case{"removed worktree", kWorktree, {}, false, {"app", std::nullopt, false}},
           Case{"relative gitdir",
                "/code/app/trees/w",
                {{"/code/app/trees/w/.git", "gitdir: ../../.git/worktrees/w"},
                 {"/code/app/.git/worktrees/w/HEAD", "ref: refs/heads/feature/x/y\n"}},
                false,
                {"app", "feature/x/y", true}},
           Case{"detached HEAD",
                kWorktree,
                {{git, gitLine}, {head, "4b825dc642cb6eb9a060e54bf8d69288fbee4904\n"}},
                false,
                {"app", std::nullopt, true}},
           Case{"unreadable HEAD", kWorktree, {{git, gitLine}}, false, {"app", std::nullopt, true}},
           Case{"symbolic ref outside refs/heads",
                kWorktree,
                {{git, gitLine}, {head, "ref: refs/remotes/origin/main\n"}},
                false,
                {"app", std::nullopt, true}},
           Case{"empty branch name",
                kWorktree,
                {{git, gitLine}, {head, "ref: refs/heads/  \n"}},
                false,
                {"app", std::nullopt, true}},
           Case{"CR LF line ends and blank lines first",
                kWorktree,
                {{git, "\r\n\r\n" + gitLine + "\r\n"}, {head, "\r\nref: refs/heads/main\r\n"}},
                false,
                {"app", "main", true}},
           Case{"U+2028 and other line breaks end the line",
                kWorktree,
                {{git, gitLine + "\u2028junk"}, {head, "\u2029\vref: refs/heads/main\u0085x"}},
                false,
                {"app", "main", true}},
           Case{"blanks and tabs trimmed",
                kWorktree,
                {{git, "gitdir:\t " + std::string(kGitDir) + " \t\n"},
                 {head, "ref: refs/heads/ \tmain\t \n"}},
                false,
                {"app", "main", true}},
           Case{"gitdir in another layout: repository from the folder",
                "/code/app/.claude/worktrees/sub",
                {{"/code/app/.claude/worktrees/sub/.git", "gitdir: /code/app/.git/modules/sub"},
                 {"/code/app/.git/modules/sub/HEAD", "ref: refs/heads/main"}},
                false,
                {"app", "main", true}},
           Case{"last worktrees component decides",
                "/x/w",
                {{"/x/w/.git", "gitdir: /repos/worktrees/lib/.git/worktrees/w"}},
                false,
                {"lib", std::nullopt, true}},
           Case{"worktrees not under .git",
                "/x/w",
                {{"/x/w/.git", "gitdir: /repos/app/.git/worktrees/w/worktrees/z"}},
                false,
                {"x", std::nullopt, true}},
       }) {
    check(c);
  }
}

// Only blanks and tabs are trimmed: other white space belongs to the directory or the branch.
// Each case offers HEAD both where the kept character leads and where trimming it would lead.
TEST(RunPlaceFromFolder, KeepsWhiteSpaceOtherThanBlanksAndTabs) {
  // Two HEAD files that differ in branch. Both lie in a repository called r, so the branch alone
  // tells which one was read.
  auto heads = [](std::string_view kept) {
    return std::map<std::string, std::string>{
        {"/r/.git/worktrees/w/HEAD", "ref: refs/heads/trimmed"},
        {"/f/" + std::string(kept) + "/r/.git/worktrees/w/HEAD", "ref: refs/heads/kept"},
    };
  };
  // Takes the map by value, so the caller's files stay as they were, and adds the .git file of /f.
  auto with = [](std::map<std::string, std::string> files, std::string gitFile) {
    files["/f/.git"] = std::move(gitFile);
    return files;
  };
  // With U+2003 or U+3000 in front, the gitdir no longer begins with a slash, so it is relative to
  // /f and leads to the kept branch. If that character were trimmed, the path would be absolute
  // and lead to the other HEAD. In the last case the blank after U+3000 goes and the U+3000 stays
  // as the branch.
  for (const Case& c : {
           Case{"gitdir: followed by U+2003",
                "/f",
                with(heads("\u2003"), "gitdir:\u2003/r/.git/worktrees/w"),
                false,
                {"r", "kept", true}},
           Case{"value beginning with U+3000",
                "/f",
                with(heads("\u3000"), "gitdir: \u3000/r/.git/worktrees/w\n"),
                false,
                {"r", "kept", true}},
           Case{"branch ending in U+00A0",
                kWorktree,
                {{std::string(kWorktree) + "/.git", "gitdir: " + std::string(kGitDir)},
                 {std::string(kGitDir) + "/HEAD", "ref: refs/heads/main\u00A0\n"}},
                false,
                {"app", "main\u00A0", true}},
           Case{"branch of U+3000 alone",
                kWorktree,
                {{std::string(kWorktree) + "/.git", "gitdir: " + std::string(kGitDir)},
                 {std::string(kGitDir) + "/HEAD", "ref: refs/heads/\u3000 "}},
                false,
                {"app", "\u3000", true}},
       }) {
    check(c);
  }
}

TEST(RunPlaceFromFolder, FallsBackToThePathAndTheExistenceTest) {
  // Without a usable gitdir line the existence test decides the last field. Only the first
  // non-empty line counts, so a valid gitdir further down is not used, and a byte order mark or a
  // missing colon spoils the line. In the path, worktrees is skipped just when .claude stands
  // before it: /code/worktrees/w gives worktrees. A trailing slash or a dot-dot is resolved first.
  for (const Case& c : {
           Case{"no .git (or a .git directory)",
                "/work/repos/app/run-7",
                {},
                true,
                {"app", std::nullopt, true}},
           Case{
               "first non-empty line is not gitdir",
               kWorktree,
               {{std::string(kWorktree) + "/.git", "# moved\ngitdir: /elsewhere/.git/worktrees/x"}},
               true,
               {"app", std::nullopt, true}},
           Case{"byte order mark before gitdir",
                kWorktree,
                {{std::string(kWorktree) + "/.git", "\uFEFFgitdir: /x/.git/worktrees/y"}},
                false,
                {"app", std::nullopt, false}},
           Case{"empty gitdir value",
                kWorktree,
                {{std::string(kWorktree) + "/.git", "gitdir: \t\n/x/.git/worktrees/y"}},
                false,
                {"app", std::nullopt, false}},
           Case{"gitdir without the colon",
                kWorktree,
                {{std::string(kWorktree) + "/.git", "gitdir /x/.git/worktrees/y"}},
                false,
                {"app", std::nullopt, false}},
           Case{"folder directly inside worktrees, not under .claude",
                "/code/worktrees/w",
                {},
                true,
                {"worktrees", std::nullopt, true}},
           Case{"trailing slash",
                "/code/app/.claude/worktrees/fix-1/",
                {},
                false,
                {"app", std::nullopt, false}},
           Case{"dot-dot in the folder",
                "/code/app/.claude/worktrees/x/../fix-1",
                {},
                false,
                {"app", std::nullopt, false}},
       }) {
    check(c);
  }
}

// Near the root there is no parent or grandparent to take the repository from: the path's
// first component stands in, and nothing reads before the start of the path.
TEST(RunPlaceFromFolder, StopsAtTheStartOfThePath) {
  // The root is named "/" however many slashes it is written with. A gitdir that climbs too far
  // stops at the root: ../../../../ from /a/b ends there, and the repository a then comes from the
  // folder. From /a, the gitdir .. also leads to the root, so HEAD is read from /HEAD. Relative
  // folders have no root to fall back on: .claude/worktrees/x gives .claude, x gives itself, and
  // an empty folder gives an empty name.
  for (const Case& c : {
           Case{"the root", "/", {}, true, {"/", std::nullopt, true}},
           Case{"the root as //", "//", {}, true, {"/", std::nullopt, true}},
           Case{"the root as ///", "///", {}, true, {"/", std::nullopt, true}},
           Case{"directly under //", "//r", {}, true, {"/", std::nullopt, true}},
           Case{"deeper under ///", "///a/b", {}, true, {"a", std::nullopt, true}},
           Case{"repository is the root written //",
                "/w",
                {{"/w/.git", "gitdir: //.git/worktrees/w"}},
                false,
                {"/", std::nullopt, true}},
           Case{"directly under the root", "/a", {}, true, {"/", std::nullopt, true}},
           Case{".claude at the root",
                "/.claude/worktrees/x",
                {},
                false,
                {"/", std::nullopt, false}},
           Case{"worktrees at the root",
                "/worktrees/x",
                {},
                false,
                {"worktrees", std::nullopt, false}},
           Case{"gitdir standardising to the root",
                "/a",
                {{"/a/.git", "gitdir: .."}, {"/HEAD", "ref: refs/heads/main"}},
                false,
                {"/", "main", true}},
           Case{"gitdir climbing past the root",
                "/a/b",
                {{"/a/b/.git", "gitdir: ../../../../"}},
                false,
                {"a", std::nullopt, true}},
           Case{"gitdir directly under the root",
                "/",
                {{"/.git", "gitdir: x"}},
                false,
                {"/", std::nullopt, true}},
           Case{"repository is the root",
                "/w",
                {{"/w/.git", "gitdir: /.git/worktrees/w"}},
                false,
                {"/", std::nullopt, true}},
           Case{"worktrees right under the root",
                "/w",
                {{"/w/.git", "gitdir: /worktrees/w"}},
                false,
                {"/", std::nullopt, true}},
           Case{".git/worktrees from the root",
                "/",
                {{"/.git", "gitdir: .git/worktrees"}},
                false,
                {"/", std::nullopt, true}},
           Case{"relative folder", "x", {}, false, {"x", std::nullopt, false}},
           Case{"relative .claude layout",
                ".claude/worktrees/x",
                {},
                false,
                {".claude", std::nullopt, false}},
           Case{"empty folder", "", {}, false, {"", std::nullopt, false}},
       }) {
    check(c);
  }
}

// Repositories and worktrees made by git itself, read through the real file system.
class RunPlaceGit : public ::testing::Test {
 protected:
  // Runs a shell command in the temporary directory; fails the test when it fails.
  std::string shell(const std::string& command) {
    // The cd makes relative paths in a command start at the temporary directory, and && keeps the
    // command from running elsewhere if the cd fails. The path stands in single quotes, so it must
    // not contain one itself.
    std::string full = "cd '" + root_.string() + "' && " + command + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot run " << command;
      return output;
    }
    // A line longer than the buffer arrives in several pieces, which are simply joined.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // Comes after reading to the end, and waits for the shell. The status is 0 only if the shell
    // exited with 0.
    int status = ::pclose(pipe);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
    // the test goes on after a failure.
    EXPECT_EQ(status, 0) << command << "\n" << output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    // Trailing line feeds are gone by now, so a one-line answer can be compared with a branch name
    // directly.
    return output;
  }

  // Runs before each test, so each has its own repository. The commit needs a name and an address,
  // which can't come from a global configuration here, and git worktree add needs a commit to
  // start from. Naming the branch main keeps git's own default out of the results.
  void SetUp() override {
    shell(
        "git init -q -b main app && git -C app config user.name Test && "
        "git -C app config user.email test@example.com && "
        "git -C app commit -q --allow-empty -m init");
  }

  // What git itself calls the worktree's branch ("HEAD" when detached).
  std::string gitBranch(const fs::path& folder) {
    return shell("git -C '" + folder.string() + "' rev-parse --abbrev-ref HEAD");
  }

  // No user or system configuration may change what git writes.
  testing::ScopedEnvironment environment_{{"GIT_CONFIG_GLOBAL", "/dev/null"},
                                          {"GIT_CONFIG_NOSYSTEM", "1"},
                                          {"GIT_DIR", nullptr},
                                          {"GIT_WORK_TREE", nullptr}};
  // Has to be declared before root_, whose initialiser uses its path: members are initialised in
  // the order of declaration.
  testing::TempDir temp_;
  // Symbolic links are resolved, so the paths used here have the same form as the real paths git
  // writes into its files.
  fs::path root_ = fs::canonical(temp_.path());
};

TEST_F(RunPlaceGit, ReadsWorktreesMadeByGit) {
  shell("git -C app worktree add -q -b fix-1 .claude/worktrees/fix-1");
  // Because of -C, the path is relative to app, so this worktree lies beside the clone, in
  // elsewhere. Its own path says nothing of app, and the repository can come only from the gitdir.
  shell("git -C app worktree add -q -b feature/deep/x ../elsewhere/w2");
  shell("git -C app worktree add -q --detach .claude/worktrees/detached");
  shell("git -C app worktree add -q -b rel ../elsewhere/rel");
  // git 2.39 writes absolute gitdirs only; a relative one (as newer git can write) by hand.
  shell("printf 'gitdir: ../../app/.git/worktrees/rel\\n' > elsewhere/rel/.git");

  struct Worktree {
    fs::path folder;
    RunPlace place;
    // What git reports for the same folder, as a check on the setup itself.
    std::string gitBranch;
  };
  // The detached worktree has no branch in its place, while git answers HEAD. The main clone also
  // has none, although git is on main there.
  for (const Worktree& c : {
           Worktree{root_ / "app/.claude/worktrees/fix-1", {"app", "fix-1", true}, "fix-1"},
           Worktree{root_ / "elsewhere/w2", {"app", "feature/deep/x", true}, "feature/deep/x"},
           Worktree{root_ / "app/.claude/worktrees/detached", {"app", std::nullopt, true}, "HEAD"},
           Worktree{root_ / "elsewhere/rel", {"app", "rel", true}, "rel"},
           // The main clone: ".git" is a directory, so the repository comes from the path.
           Worktree{root_ / "app", {root_.filename().string(), std::nullopt, true}, "main"},
       }) {
    SCOPED_TRACE(c.folder.string());
    // Called with the folder alone, so the files are read from disk.
    EXPECT_EQ(RunPlace::fromFolder(c.folder), c.place);
    EXPECT_EQ(gitBranch(c.folder), c.gitBranch);
  }
}

// Removing a worktree also removes its .git file, so the path is all that is left to go by.
TEST_F(RunPlaceGit, KeepsTheRepositoryAfterGitWorktreeRemove) {
  shell("git -C app worktree add -q -b fix-1 .claude/worktrees/fix-1");
  shell("git -C app worktree add -q -b w2 ../elsewhere/w2");
  shell("git -C app worktree remove .claude/worktrees/fix-1");
  shell("git -C app worktree remove ../elsewhere/w2");
  // The .claude layout still leads to app, and the missing folder is reported as gone.
  EXPECT_EQ(RunPlace::fromFolder(root_ / "app/.claude/worktrees/fix-1"),
            (RunPlace{"app", std::nullopt, false}));
  // Nothing in this path points to app any more, so the parent's name stands in for the
  // repository.
  EXPECT_EQ(RunPlace::fromFolder(root_ / "elsewhere/w2"),
            (RunPlace{"elsewhere", std::nullopt, false}));
}

TEST_F(RunPlaceGit, ReadsOnlyRegularFiles) {
  // A named pipe as ".git" must not block the read.
  fs::create_directories(root_ / "piped");
  // Opening a pipe for reading normally waits until something opens it for writing, and here
  // nothing does. ASSERT, because without the pipe the next check would pass without having tried
  // anything.
  ASSERT_EQ(::mkfifo((root_ / "piped/.git").c_str(), 0600), 0);
  // The pipe counts as no .git file, so the name comes from the parent folder, and the folder
  // itself is there.
  EXPECT_EQ(RunPlace::fromFolder(root_ / "piped"),
            (RunPlace{root_.filename().string(), std::nullopt, true}));
  // A NUL would cut the path short on its way to the system.
  std::string cut = (root_ / "app").string() + std::string("\0/x", 3);
  // Cut at the NUL, the path would name the clone app, which exists. The full path must be judged
  // instead, so the folder is not there and the repository keeps the NUL in its name, four
  // characters in all.
  EXPECT_EQ(RunPlace::fromFolder(cut), (RunPlace{std::string("app\0", 4), std::nullopt, false}));
  // Ill-formed UTF-8 in HEAD reads with replacement characters.
  shell("git -C app worktree add -q -b fix-1 .claude/worktrees/fix-1");
  // The shell's printf turns \377 into the single byte 0xFF, which never occurs in UTF-8.
  shell("printf 'ref: refs/heads/a\\377b\\n' > app/.git/worktrees/fix-1/HEAD");
  // One bad byte becomes one U+FFFD, and the letters on either side of it survive.
  EXPECT_EQ(RunPlace::fromFolder(root_ / "app/.claude/worktrees/fix-1").branch, "a\uFFFDb");
}

}  // namespace
}  // namespace vesk
