#pragma once

// What the stand-in keeps in its settings file (settings.json in the data directory): the
// paired apps, the choices the settings sub-commands change, and the fixed facts its three
// reports describe (checks, folders, clones, the models on offer).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::json {
class Writer;
}

namespace vesk::standin {

struct PairedApp {
  std::string domain{};
  std::string agent{};                   // the app's agent; the app key is domain + "/" + agent
  std::optional<std::string> tool{};     // "claude", "codex" or "cursor"
  std::string connection{};              // "listening", "connecting", "refused", "tool-missing"
  std::optional<std::string> missing{};  // with "tool-missing": the tool, or "no tool"

  [[nodiscard]] std::string key() const { return domain + "/" + agent; }
};

struct Check {
  std::string level{};  // "ok", "warn", "fail", "info"
  std::string what{};
  std::optional<std::string> detail{};
  std::optional<std::string> fix{};
};

struct Folder {
  std::string path{};
  bool chosen = false;  // one of the roots searched for clones
};

struct Clone {
  std::string repo{};
  std::string path{};
  std::vector<std::string> askedBy{};
};

struct PermissionMode {
  std::string mode{};
  std::string means{};
};

struct ModelChoice {
  std::string value{};
  std::string label{};
  std::optional<std::vector<std::string>> efforts{};
};

// One agent tool's model setting and what it offers.
struct ToolModels {
  std::string tool{};
  std::optional<std::string> model{};   // none: the tool's default
  std::optional<std::string> effort{};  // none: the default
  std::vector<ModelChoice> choices{};
  std::vector<std::string> efforts{};  // empty: the tool takes no effort setting
};

struct Settings {
  std::vector<PairedApp> apps{};
  std::map<std::string, std::vector<std::string>> repos{};  // approved repositories by domain
  std::vector<Folder> folders{};
  std::vector<Clone> clones{};
  std::string run = "headless";
  std::string permissionMode = "acceptEdits";
  std::vector<PermissionMode> permissionModes{};
  std::vector<ToolModels> models{};
  std::vector<std::string> extraAllowedTools{};
  std::int64_t maxRuns = 2;
  std::int64_t runTimeoutMinutes = 60;
  bool trustCodexWorktrees = false;
  std::int64_t manyRepos = 5;
  bool herdr = false;
  bool blocked = false;
  std::string listener = "vesk";  // what keeps the listener running: "vesk", "app", "none"
  std::vector<Check> machine{};
  std::vector<Check> checks{};  // about the control tool and its setup

  // A realistic first setup for the user whose home directory is `home`: two paired apps,
  // one of them waiting for a tool that is not installed.
  [[nodiscard]] static Settings defaults(const std::string& home);

  // The file's settings; the defaults when it does not exist; nothing when it cannot be
  // read as settings.
  [[nodiscard]] static std::optional<Settings> load(const std::filesystem::path& file,
                                                    const std::string& home);
  [[nodiscard]] std::string encode() const;
};

// The pieces that the settings file and the reports write alike.
void write(json::Writer& w, const Check& check);
void write(json::Writer& w, const Folder& folder);
void write(json::Writer& w, const Clone& clone);
void write(json::Writer& w, const PermissionMode& mode);
void write(json::Writer& w, const ModelChoice& choice);

}  // namespace vesk::standin
