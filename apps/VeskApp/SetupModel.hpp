#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/DoctorInfo.hpp"
#include "VeskKit/SettingsChange.hpp"
#include "VeskKit/SetupDraft.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/SetupStep.hpp"
#include "VeskKit/StatusInfo.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "apps/VeskApp/PairVerdict.hpp"
#include "apps/VeskApp/Post.hpp"
#include "apps/VeskApp/ToolCommand.hpp"

namespace vesk::app {

// One of veskctl's reports as the model last asked for it.
template <class Info>
struct Report {
  std::optional<Info> info{};  // the last report that read; kept while asking again and after
                               // an ask that failed, so a screen never goes blank
  bool asking = false;
  // Why the last ask gave no report, for the person (control characters made visible): where
  // veskctl was looked for, "`veskctl setup` didn't answer in 20 s", "`veskctl setup` exited
  // with status 3: <its first line>", "`veskctl setup` couldn't start: …", "`veskctl setup`
  // printed nothing", "`veskctl setup` printed something that isn't its report: …". "" when
  // it gave one.
  std::string problem{};

  bool operator==(const Report&) const = default;
};

// The setup wizard and the settings, for every front end: it asks veskctl for its setup,
// status and doctor reports, keeps the wizard's draft, lists a step's or a settings edit's
// commands as a person would type them, applies them in order and reads the reports again.
//
// Threads: every member is called on one thread, the owner's (a libuv loop's, a Qt program's
// main thread). veskctl runs on background threads; what comes of it is handed back through
// `Options::post` and applied on the owner's thread, after which `Options::changed` is called
// there (a libuv front end passes LoopPost's post(); a Qt front end a function that queues the
// task on its event loop, as Post.hpp shows); what a call of a member changes is there when it
// returns, without `changed`. Nothing
// blocks the owner's thread, also when veskctl never exits: a report that has
// not come within `reportLimit` is given up (the child is ended), a command within
// `commandLimit`. The model may be destroyed at any time on the owner's thread; answers still
// on their way are then dropped, and children still running end by their own deadline (or by
// VeskCommand::endAll).
//
// Nothing runs through a shell: veskctl gets argument lists. A command is run only when the
// front end passes it to `apply`, so a front end runs only what it listed.
class SetupModel {
 public:
  struct Options {
    // veskctl; none when it is nowhere to be found, and then `missingTool` says where it was
    // looked for, and every report gives that as its problem.
    std::optional<VeskCommand> tool{};
    std::string missingTool{};
    // When given, veskctl is looked up with it again before each ask and each apply, in place
    // of `tool`: one installed, moved or linked anew while the front end runs is then found.
    // It is called on the owner's thread and should be cheap (a few file look-ups).
    std::function<std::optional<VeskCommand>()> locate{};
    std::string home{};               // the home directory: "~/" in a typed folder
    Post post{};                      // required
    std::function<void()> changed{};  // after anything below changed; on the owner's thread
    std::chrono::milliseconds reportLimit = std::chrono::seconds(20);
    std::chrono::milliseconds commandLimit = std::chrono::seconds(120);
  };

  explicit SetupModel(Options options);
  ~SetupModel();
  SetupModel(const SetupModel&) = delete;
  SetupModel& operator=(const SetupModel&) = delete;

  // --- Reports. Each ask supersedes one still running of the same report, whose answer is
  // dropped. The first setup report that reads starts the draft.
  void askSetup();
  void askStatus();
  void askDoctor();
  [[nodiscard]] const Report<SetupInfo>& setup() const { return setup_; }
  [[nodiscard]] const Report<StatusInfo>& status() const { return status_; }
  [[nodiscard]] const Report<DoctorInfo>& doctor() const { return doctor_; }

  // --- The draft: the wizard's choices not applied yet. Absent until a setup report read.
  [[nodiscard]] const std::optional<SetupDraft>& draft() const { return draft_; }
  // Edits the draft, when there is one; `edit` may change any field.
  void editDraft(const std::function<void(SetupDraft&)>& edit);
  // Puts `step`'s part of the draft back as the last setup report has it (every part without
  // a step). The pair step's part is the pairing text.
  void resetDraft(std::optional<SetupStep> step = std::nullopt);

  // Adds the folder a person typed (see folderPath) to the draft's `added` and ticks it; a
  // path already shown is ticked only. Returns the path added, or why it was refused.
  std::expected<std::string, std::string> addFolder(std::string_view typed);
  // Ticks a folder of the draft that is not ticked, or unticks one that is.
  void tickFolder(const std::string& path);
  // Approves a repository for an app, or stops approving it.
  void tickRepository(const std::string& domain, const std::string& repository);
  // The repositories to offer an app in the repositories step, sorted: the clones found, what
  // the report approves for it and what the draft does.
  [[nodiscard]] std::vector<std::string> repositoryChoices(const std::string& domain) const;
  // Picks `model` for `tool` (none: the tool's default), keeping the effort only when the new
  // model still offers it.
  void pickModel(AgentTool tool, std::optional<std::string> model);
  void pickEffort(AgentTool tool, std::optional<std::string> effort);

  // The commands that apply `step`'s part of the draft, as SetupDraft::commands lists them;
  // for the pair step, the pairing command when the draft's pairing text reads. None without
  // a draft and report, or when nothing changed.
  [[nodiscard]] std::vector<ToolCommand> commands(SetupStep step) const;
  // The verdict on the draft's pairing text.
  [[nodiscard]] PairVerdict pairVerdict() const;

  // --- Applying. Runs `commands` in order, each after the one before exited with 0; stops at
  // the first that fails (it and those after it say so), keeping the draft. Then asks for all
  // three reports again; when every command succeeded and `step` is given, that step's part of
  // the draft then follows the new setup report. Ignored while busy().
  void apply(std::vector<ToolCommand> commands, std::optional<SetupStep> step = std::nullopt);
  // The same for one settings edit; one that SettingsChange refuses runs nothing and its
  // reason is returned (the allowed range).
  std::expected<void, std::string> apply(const SettingsChange& change);
  // Whether an apply is under way (its commands, not the reports after it).
  [[nodiscard]] bool busy() const;
  // The commands of the last apply and what came of each; empty until the first.
  [[nodiscard]] const std::vector<CommandRun>& applied() const { return applied_; }
  // Forgets the last apply's commands (not while busy).
  void clearApplied();

  // The veskctl the last ask or apply ran (looked up then, with `Options::locate`), else the
  // one given in the options.
  [[nodiscard]] const std::optional<VeskCommand>& tool() const { return options_.tool; }
  // The home directory given in the options.
  [[nodiscard]] const std::string& home() const { return options_.home; }

 private:
  struct Alive;
  template <class Info>
  void ask(Report<Info>& report, std::uint64_t& asked, std::vector<std::string> arguments,
           std::function<void(Info&)> arrived);
  void lookUpTool();
  void runNext();
  void setupArrived();
  void notify();

  Options options_;
  std::shared_ptr<Alive> alive_;
  Report<SetupInfo> setup_{};
  Report<StatusInfo> status_{};
  Report<DoctorInfo> doctor_{};
  std::uint64_t setupAsked_ = 0;
  std::uint64_t statusAsked_ = 0;
  std::uint64_t doctorAsked_ = 0;
  std::optional<SetupDraft> draft_{};
  std::vector<CommandRun> applied_{};
  std::size_t next_ = 0;  // the command of applied_ running or to run next
  std::optional<SetupStep> applyingStep_{};
  std::optional<SetupStep> followStep_{};  // its part follows the next setup report
};

}  // namespace vesk::app
