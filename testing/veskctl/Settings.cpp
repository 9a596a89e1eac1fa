/*
 * Turns the settings structs into JSON and back, and builds the values used when no settings file
 * exists yet. Settings::load reads the file's bytes and decodes them through the read overloads,
 * where Settings hands each nested list to the overload of its element type. Settings::encode goes
 * the other way with the write overloads and returns text, leaving the saving to the caller. The
 * two directions share nothing but the member names, so a name changed on one side must change on
 * the other.
 */
#include "testing/veskctl/Settings.hpp"

#include <system_error>

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/JsonRead.hpp"
#include "VeskKit/internal/JsonWrite.hpp"

namespace vesk::standin {

// Both calls feed one Members object, and ok() gives the verdict on them together. An entry
// without "tool" or "missing" still reads.
bool read(const json::Value& value, PairedApp& out) {
  json::Members m(value);
  m.required("domain", out.domain).required("agent", out.agent).optional("tool", out.tool);
  m.required("connection", out.connection).optional("missing", out.missing);
  return m.ok();
}

// The level is taken as plain text and not matched against a list of words, so a new level needs
// no change here.
bool read(const json::Value& value, Check& out) {
  json::Members m(value);
  m.required("level", out.level).required("what", out.what);
  m.optional("detail", out.detail).optional("fix", out.fix);
  return m.ok();
}

bool read(const json::Value& value, Folder& out) {
  return json::Members(value).required("path", out.path).required("chosen", out.chosen).ok();
}

// "askedBy" must be present even for a clone that no app asked for: such an entry carries an empty
// array, as acme/docs does in the defaults.
bool read(const json::Value& value, Clone& out) {
  json::Members m(value);
  m.required("repo", out.repo).required("path", out.path).required("askedBy", out.askedBy);
  return m.ok();
}

bool read(const json::Value& value, PermissionMode& out) {
  return json::Members(value).required("mode", out.mode).required("means", out.means).ok();
}

// "efforts" is optional because absence and an empty list differ: without it the tool's own list
// applies, while an empty list means this model accepts no effort.
bool read(const json::Value& value, ModelChoice& out) {
  json::Members m(value);
  m.required("value", out.value).required("label", out.label).optional("efforts", out.efforts);
  return m.ok();
}

// A tool without a chosen model or effort leaves those two out, but both lists must be there even
// when empty, as the efforts of "cursor" are in the defaults.
bool read(const json::Value& value, ToolModels& out) {
  json::Members m(value);
  m.required("tool", out.tool).optional("model", out.model).optional("effort", out.effort);
  m.required("choices", out.choices).required("efforts", out.efforts);
  return m.ok();
}

// No member is optional here, and the initial values in the struct do not stand in for one that is
// absent. Adding a required member therefore makes load refuse the settings files written before
// it, unless they are rewritten or the member is read as optional.
bool read(const json::Value& value, Settings& out) {
  json::Members m(value);
  m.required("apps", out.apps).required("repos", out.repos).required("folders", out.folders);
  m.required("clones", out.clones).required("run", out.run);
  m.required("permissionMode", out.permissionMode);
  m.required("permissionModes", out.permissionModes).required("models", out.models);
  m.required("extraAllowedTools", out.extraAllowedTools).required("maxRuns", out.maxRuns);
  m.required("runTimeoutMinutes", out.runTimeoutMinutes);
  m.required("trustCodexWorktrees", out.trustCodexWorktrees);
  m.required("manyRepos", out.manyRepos).required("herdr", out.herdr);
  m.required("blocked", out.blocked).required("listener", out.listener);
  m.required("machine", out.machine).required("checks", out.checks);
  return m.ok();
}

// The header does not declare this overload or the one for ToolModels, unlike the five that the
// reports share.
void write(json::Writer& w, const PairedApp& app) {
  w.beginObject();
  json::member(w, "domain", app.domain);
  json::member(w, "agent", app.agent);
  json::member(w, "tool", app.tool);
  json::member(w, "connection", app.connection);
  json::member(w, "missing", app.missing);
  w.endObject();
}

// The reports use this form as well, so renaming a member changes their output along with the
// settings file.
void write(json::Writer& w, const Check& check) {
  w.beginObject();
  json::member(w, "level", check.level);
  json::member(w, "what", check.what);
  json::member(w, "detail", check.detail);
  json::member(w, "fix", check.fix);
  w.endObject();
}

void write(json::Writer& w, const Folder& folder) {
  w.beginObject();
  json::member(w, "path", folder.path);
  json::member(w, "chosen", folder.chosen);
  w.endObject();
}

void write(json::Writer& w, const Clone& clone) {
  w.beginObject();
  json::member(w, "repo", clone.repo);
  json::member(w, "path", clone.path);
  json::member(w, "askedBy", clone.askedBy);
  w.endObject();
}

void write(json::Writer& w, const PermissionMode& mode) {
  w.beginObject();
  json::member(w, "mode", mode.mode);
  json::member(w, "means", mode.means);
  w.endObject();
}

void write(json::Writer& w, const ModelChoice& choice) {
  w.beginObject();
  json::member(w, "value", choice.value);
  json::member(w, "label", choice.label);
  json::member(w, "efforts", choice.efforts);
  w.endObject();
}

void write(json::Writer& w, const ToolModels& models) {
  w.beginObject();
  json::member(w, "tool", models.tool);
  json::member(w, "model", models.model);
  json::member(w, "effort", models.effort);
  json::member(w, "choices", models.choices);
  json::member(w, "efforts", models.efforts);
  w.endObject();
}

// Each name written here is one that the read overload for Settings requires, so leaving one out
// produces a file that load turns down. The text is taken after endObject, once the object is
// closed.
std::string Settings::encode() const {
  json::Writer w;
  w.beginObject();
  json::member(w, "apps", apps);
  json::member(w, "repos", repos);
  json::member(w, "folders", folders);
  json::member(w, "clones", clones);
  json::member(w, "run", run);
  json::member(w, "permissionMode", permissionMode);
  json::member(w, "permissionModes", permissionModes);
  json::member(w, "models", models);
  json::member(w, "extraAllowedTools", extraAllowedTools);
  json::member(w, "maxRuns", maxRuns);
  json::member(w, "runTimeoutMinutes", runTimeoutMinutes);
  json::member(w, "trustCodexWorktrees", trustCodexWorktrees);
  json::member(w, "manyRepos", manyRepos);
  json::member(w, "herdr", herdr);
  json::member(w, "blocked", blocked);
  json::member(w, "listener", listener);
  json::member(w, "machine", machine);
  json::member(w, "checks", checks);
  w.endObject();
  return w.take();
}

std::optional<Settings> Settings::load(const std::filesystem::path& file, const std::string& home) {
  std::error_code error;
  // The error_code overload reports trouble instead of throwing. A missing file is no error and
  // gives the defaults. When the check itself fails, for example because a parent directory may
  // not be searched, the code goes on to the read, so that defaults do not pass for settings that
  // may exist.
  if (!std::filesystem::exists(file, error) && !error) return defaults(home);
  std::optional<PaddedBytes> bytes = PaddedBytes::read(file);
  if (!bytes) return std::nullopt;
  // The view points into bytes, which must stay alive until decoding is done. The reason for a
  // decoding error is dropped here: callers learn only that there are no settings.
  std::expected<Settings, DecodeError> settings = json::decode<Settings>(bytes->view());
  if (!settings) return std::nullopt;
  return *settings;
}

// Fields not assigned here keep the initial values from the struct, such as run "headless" and
// maxRuns 2. Nothing is written to disk: the file first appears when a settings command saves its
// result.
Settings Settings::defaults(const std::string& home) {
  Settings s;
  // The second app's missing "codex" goes with the failed "codex" check in machine below; change
  // both together, or the reports contradict each other.
  s.apps = {
      {.domain = "github.com",
       .agent = "claude",
       .tool = "claude",
       .connection = "listening",
       .missing = std::nullopt},
      {.domain = "linear.app",
       .agent = "codex",
       .tool = "codex",
       .connection = "tool-missing",
       .missing = "codex"},
  };
  // The keys are the domains of the two apps above. Each list must be in sorted order, since the
  // repos command finds its insertion place by binary search.
  s.repos = {{"github.com", {"acme/api", "acme/web"}}, {"linear.app", {"acme/web"}}};
  // The paths are joined as text, so a home of "/Users/me" gives "/Users/me/code". One folder is
  // chosen and one is not, which gives the reports both states.
  s.folders = {{.path = home + "/code", .chosen = true}, {.path = home + "/work", .chosen = false}};
  // The askedBy lists mirror repos: acme/web is approved for both domains, acme/api for github.com
  // alone, and acme/docs for neither.
  s.clones = {
      {.repo = "acme/web", .path = home + "/code/web", .askedBy = {"github.com", "linear.app"}},
      {.repo = "acme/api", .path = home + "/code/api", .askedBy = {"github.com"}},
      {.repo = "acme/docs", .path = home + "/work/docs", .askedBy = {}},
  };
  // The permissions command accepts just the modes in this list, so it has to contain the initial
  // permissionMode, "acceptEdits".
  s.permissionModes = {
      {.mode = "default", .means = "Asks before every edit and command"},
      {.mode = "acceptEdits", .means = "Edits files without asking; asks before commands"},
      {.mode = "plan", .means = "Plans only; changes nothing"},
      {.mode = "bypassPermissions", .means = "Never asks"},
  };
  // The entries cover the ways an effort is looked up. "sonnet" has no list and falls back to low,
  // medium and high; "haiku" has an empty list and accepts none; "gpt-5" brings its own list, so
  // "minimal" is valid there but not for "gpt-5-codex". "cursor" offers no efforts at all.
  s.models = {
      {.tool = "claude",
       .model = "sonnet",
       .effort = std::nullopt,
       .choices = {{.value = "sonnet", .label = "Sonnet", .efforts = std::nullopt},
                   {.value = "opus", .label = "Opus", .efforts = std::nullopt},
                   {.value = "haiku", .label = "Haiku", .efforts = std::vector<std::string>{}}},
       .efforts = {"low", "medium", "high"}},
      {.tool = "codex",
       .model = "gpt-5-codex",
       .effort = "medium",
       .choices = {{.value = "gpt-5-codex", .label = "GPT-5 Codex", .efforts = std::nullopt},
                   {.value = "gpt-5",
                    .label = "GPT-5",
                    .efforts = std::vector<std::string>{"minimal", "low", "medium", "high"}}},
       .efforts = {"low", "medium", "high"}},
      {.tool = "cursor",
       .model = std::nullopt,
       .effort = std::nullopt,
       .choices = {{.value = "auto", .label = "Auto", .efforts = std::nullopt}},
       .efforts = {}},
  };
  // One entry is the whole text, brackets included, and "allow --remove" has to give exactly that
  // text to match it.
  s.extraAllowedTools = {"Bash(npm test:*)"};
  // Fixed texts, not findings about the host: no program is run and no permission is looked up.
  // Each of the four levels occurs, so a report shows them all.
  s.machine = {
      {.level = "ok", .what = "git", .detail = "git version 2.39.5", .fix = std::nullopt},
      {.level = "ok", .what = "claude", .detail = "installed", .fix = std::nullopt},
      {.level = "fail",
       .what = "codex",
       .detail = "not found on PATH",
       .fix = "Install codex, then run veskctl doctor again"},
      {.level = "warn",
       .what = "Full Disk Access",
       .detail = "not granted",
       .fix = "Allow it in System Settings, Privacy & Security"},
      {.level = "info", .what = "macOS", .detail = "15.1", .fix = std::nullopt},
  };
  // The checks of the paired apps and of the listener follow them: the doctor report adds them.
  s.checks = {};
  return s;
}

}  // namespace vesk::standin
