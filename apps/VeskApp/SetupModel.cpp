/*
 * Runs veskctl for reports and for queued commands, and keeps the wizard's draft between them.
 * Both ways go through launch, which waits on a background thread and posts the answer to the
 * owner's thread, where the model's state is changed. Each report has a counter that drops
 * superseded answers, while commands run one at a time, with next_ marking the place in applied_.
 * When the queue ends after running, all three reports are asked for again, and the setup report
 * that arrives starts the draft or refreshes the part just applied.
 */
#include "apps/VeskApp/SetupModel.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "apps/VeskApp/FolderPath.hpp"
#include "apps/VeskApp/SettingsEdit.hpp"
#include "apps/VeskApp/Visible.hpp"

namespace vesk::app {

// Answers that come back check it on the owner's thread, where the model is destroyed: while
// they can lock it, the model is there.
struct SetupModel::Alive {};

namespace {

using Clock = std::chrono::steady_clock;

// What came of one run of veskctl.
struct Ran {
  std::expected<VeskCommand::Result, std::string> outcome{};  // or why it couldn't start
  bool timedOut = false;
};

// Runs veskctl on a background thread and posts `done` to the owner once the child is over.
void launch(const VeskCommand& tool, std::vector<std::string> arguments,
            std::chrono::milliseconds limit, const Post& post, std::weak_ptr<void> alive,
            std::function<void(const Ran&)> done) {
  // Taken before the child starts, so that a child ended at its deadline is seen with at least
  // `limit` gone by.
  Clock::time_point begun = Clock::now();
  std::future<VeskCommand::Result> future = tool.run(std::move(arguments), limit);
  // The future gives no call back: a thread of its own waits for it.
  std::thread([future = std::move(future), post, alive = std::move(alive), done = std::move(done),
               limit, begun]() mutable {
    Ran ran;
    try {
      // get() throws here what kept the run from giving a result; caught below, it becomes the
      // reason shown to the person instead of ending the program from this thread.
      ran.outcome = future.get();
    } catch (const std::exception& error) {
      ran.outcome = std::unexpected(std::string(error.what()));
    }
    // A child ended at its deadline exits by a signal, which is not 0.
    ran.timedOut = ran.outcome && ran.outcome->status != 0 && Clock::now() - begun >= limit;
    post([alive = std::move(alive), done = std::move(done), ran = std::move(ran)] {
      // `done` uses the model through a plain pointer, so the test belongs here, on the thread
      // that destroys the model: made on the waiting thread, it would leave a gap before the call
      // in which the model could go.
      if (alive.lock()) done(ran);
    });
  }).detach();
}

std::string seconds(std::chrono::milliseconds limit) {
  // Rounds up to whole seconds: 20000 ms gives 20 s, and 1500 ms gives (1500 + 999) / 1000 = 2 s.
  auto whole = (limit.count() + 999) / 1000;
  return std::to_string(whole) + " s";
}

std::string shown(const std::vector<std::string>& arguments) {
  return "`" + ToolCommand{.arguments = arguments}.typed() + "`";
}

// How a run went wrong ("exited with status 2", "didn't answer in 20 s"); "" when it exited
// with 0 in time.
std::string runFailure(const Ran& ran, std::chrono::milliseconds limit) {
  if (!ran.outcome) return "couldn't start: " + visible(ran.outcome.error());
  // Tested before the status, because a run counted as timed out has a status other than 0 as well
  // and would otherwise be told as a plain exit.
  if (ran.timedOut) return "didn't answer in " + seconds(limit);
  if (ran.outcome->status != 0) return "exited with status " + std::to_string(ran.outcome->status);
  return "";
}

// Sorts out the answer in the order in which things can fail: the run itself, then blank output,
// then decoding. A run of `setup` that exits with 3 after printing "no file" gives "`veskctl
// setup` exited with status 3: no file".
template <class Info>
std::expected<Info, std::string> readReport(const std::vector<std::string>& arguments,
                                            const Ran& ran, std::chrono::milliseconds limit) {
  if (std::string failure = runFailure(ran, limit); !failure.empty()) {
    std::string problem = shown(arguments) + " " + failure;
    // Output is quoted only for a child that ended by itself; after a timeout the message stays at
    // the time limit.
    std::vector<std::string> said = ran.outcome && !ran.timedOut
                                        ? visibleLines(ran.outcome->output, 1)
                                        : std::vector<std::string>{};
    if (!said.empty()) problem += ": " + said.front();
    return std::unexpected(problem);
  }
  const std::string& output = ran.outcome->output;
  if (output.find_first_not_of(" \t\r\n") == std::string::npos) {
    return std::unexpected(shown(arguments) + " printed nothing");
  }
  std::expected<Info, DecodeError> info = Info::decode(output);
  if (!info) {
    return std::unexpected(shown(arguments) + " printed something that isn't its report: " +
                           visible(info.error().describe()));
  }
  return std::move(*info);
}

}  // namespace

SetupModel::SetupModel(Options options)
    : options_(std::move(options)), alive_(std::make_shared<Alive>()) {}

SetupModel::~SetupModel() = default;

void SetupModel::notify() {
  if (options_.changed) options_.changed();
}

void SetupModel::lookUpTool() {
  // With a `locate`, an empty result replaces the tool known before, so a veskctl that was removed
  // is no longer run.
  if (options_.locate) options_.tool = options_.locate();
}

// `report` and `asked` are kept by reference until the answer comes, so they must be members of
// this model, whose life the answer checks first.
template <class Info>
void SetupModel::ask(Report<Info>& report, std::uint64_t& asked, std::vector<std::string> arguments,
                     std::function<void(Info&)> arrived) {
  // Counted up even when no tool is found, so an answer still on its way is dropped too. With asks
  // 1 and 2 both running, answer 1 finds `asked` at 2 and leaves the report, its `asking`
  // included, to answer 2.
  std::uint64_t number = ++asked;
  lookUpTool();
  if (!options_.tool) {
    report.asking = false;
    report.problem = visible(options_.missingTool);
    return;
  }
  report.asking = true;
  launch(*options_.tool, arguments, options_.reportLimit, options_.post, alive_,
         [this, &report, &asked, number, arguments, arrived = std::move(arrived)](const Ran& ran) {
           if (number != asked) return;  // a later ask supersedes this one
           report.asking = false;
           std::expected<Info, std::string> read =
               readReport<Info>(arguments, ran, options_.reportLimit);
           if (read) {
             report.info = std::move(*read);
             report.problem.clear();
             // Called once the report is stored, since setupArrived reads it from there, and
             // before notify, so that the front end sees report and draft together.
             if (arrived) arrived(*report.info);
           } else {
             report.problem = std::move(read.error());
           }
           notify();
         });
}

void SetupModel::askSetup() {
  ask<SetupInfo>(setup_, setupAsked_, {"setup"}, [this](SetupInfo&) { setupArrived(); });
}

void SetupModel::askStatus() { ask<StatusInfo>(status_, statusAsked_, {"status"}, {}); }

void SetupModel::askDoctor() { ask<DoctorInfo>(doctor_, doctorAsked_, {"doctor"}, {}); }

// Leaves an existing draft alone except for the step just applied, so a new report does not
// overwrite choices still being made. followStep_ is used up by the first report that reads; an
// ask that fails leaves it for the next one.
void SetupModel::setupArrived() {
  if (!draft_) {
    draft_ = SetupDraft::fromReport(*setup_.info);
  } else if (followStep_) {
    resetDraft(*followStep_);
  }
  followStep_.reset();
}

void SetupModel::editDraft(const std::function<void(SetupDraft&)>& edit) {
  if (draft_) edit(*draft_);
}

void SetupModel::resetDraft(std::optional<SetupStep> step) {
  if (!draft_ || !setup_.info) return;
  // A whole draft is built from the report even for one step; only that step's fields are then
  // moved over.
  SetupDraft fresh = SetupDraft::fromReport(*setup_.info);
  if (!step) {
    draft_ = std::move(fresh);
    return;
  }
  switch (*step) {
    case SetupStep::folders:
      draft_->folders = std::move(fresh.folders);
      break;
    case SetupStep::pair:
      draft_->pairLine.clear();
      break;
    case SetupStep::repositories:
      draft_->approved = std::move(fresh.approved);
      break;
    case SetupStep::runs:
      draft_->run = std::move(fresh.run);
      draft_->permissionMode = std::move(fresh.permissionMode);
      break;
    case SetupStep::models:
      draft_->models = std::move(fresh.models);
      break;
    // These two steps have nothing in the draft to put back.
    case SetupStep::machine:
    case SetupStep::login:
      break;
  }
}

std::expected<std::string, std::string> SetupModel::addFolder(std::string_view typed) {
  std::expected<std::string, std::string> path = folderPath(typed, options_.home);
  if (!path) return path;
  // Comes after the path check, so a mistyped folder is reported even while there is no report
  // yet.
  if (!draft_ || !setup_.info) return std::unexpected("Wait for veskctl's setup report");
  std::vector<std::string> shownFolders = draft_->shownFolders(*setup_.info);
  // `added` and `folders` are checked separately: a folder shown but not ticked only goes into
  // `folders`, and one typed twice changes nothing the second time.
  if (std::ranges::find(shownFolders, *path) == shownFolders.end()) draft_->added.push_back(*path);
  if (std::ranges::find(draft_->folders, *path) == draft_->folders.end()) {
    draft_->folders.push_back(*path);
  }
  return path;
}

void SetupModel::tickFolder(const std::string& path) {
  if (!draft_) return;
  // erase gives the number removed; 0 means the folder was not ticked, so it is ticked now.
  if (std::erase(draft_->folders, path) == 0) draft_->folders.push_back(path);
}

void SetupModel::tickRepository(const std::string& domain, const std::string& repository) {
  if (!draft_) return;
  // Makes an empty set for an app not in the draft yet; unticking its last repository leaves the
  // empty set in place, not a missing entry.
  std::set<std::string>& approved = draft_->approved[domain];
  if (approved.erase(repository) == 0) approved.insert(repository);
}

std::vector<std::string> SetupModel::repositoryChoices(const std::string& domain) const {
  // The set sorts the names and drops repeats: clones b and a with b and c approved give a, b, c.
  std::set<std::string> choices;
  if (setup_.info) {
    for (const SetupInfo::Clone& clone : setup_.info->clones) choices.insert(clone.repo);
    if (auto found = setup_.info->repos.find(domain); found != setup_.info->repos.end()) {
      choices.insert(found->second.begin(), found->second.end());
    }
  }
  if (draft_) {
    if (auto found = draft_->approved.find(domain); found != draft_->approved.end()) {
      choices.insert(found->second.begin(), found->second.end());
    }
  }
  return {choices.begin(), choices.end()};
}

void SetupModel::pickModel(AgentTool tool, std::optional<std::string> model) {
  if (!draft_) return;
  SetupInfo::ToolModel& picked = draft_->models[tool];
  picked.model = std::move(model);
  // The effort is checked only when there is a report to check it against; without one, or without
  // an entry for the tool, it stays as picked.
  if (!setup_.info || !picked.effort) return;
  auto entry = std::ranges::find(setup_.info->models, tool, &SetupInfo::Models::tool);
  if (entry == setup_.info->models.end()) return;
  std::vector<std::string> efforts = SetupDraft::effortChoices(*entry, picked.model);
  if (std::ranges::find(efforts, *picked.effort) == efforts.end()) picked.effort.reset();
}

void SetupModel::pickEffort(AgentTool tool, std::optional<std::string> effort) {
  if (draft_) draft_->models[tool].effort = std::move(effort);
}

PairVerdict SetupModel::pairVerdict() const {
  return PairVerdict::of(draft_ ? std::string_view(draft_->pairLine) : std::string_view());
}

std::vector<ToolCommand> SetupModel::commands(SetupStep step) const {
  std::vector<ToolCommand> listed;
  if (!draft_ || !setup_.info) return listed;
  if (step == SetupStep::pair) {
    if (std::optional<ToolCommand> pair = pairVerdict().command()) listed.push_back(*pair);
    return listed;
  }
  for (std::vector<std::string>& arguments : draft_->commands(step, *setup_.info)) {
    listed.push_back(ToolCommand{.arguments = std::move(arguments)});
  }
  return listed;
}

// next_ equal to the size means that nothing is under way. Of three commands, a failure of the
// second moves next_ from 1 straight to 3, which ends the apply.
bool SetupModel::busy() const { return next_ < applied_.size(); }

void SetupModel::clearApplied() {
  // The answer of a running command looks up its entry by next_, so the list must not be emptied
  // under it.
  if (busy()) return;
  applied_.clear();
  next_ = 0;
}

void SetupModel::apply(std::vector<ToolCommand> commands, std::optional<SetupStep> step) {
  if (busy()) return;
  applied_.clear();
  for (ToolCommand& command : commands) {
    applied_.push_back(CommandRun{.command = std::move(command), .state = {}, .said = {}});
  }
  next_ = 0;
  applyingStep_ = step;
  lookUpTool();
  // An empty list goes straight to the reports, and `step` then counts as fully applied.
  runNext();
}

std::expected<void, std::string> SetupModel::apply(const SettingsChange& change) {
  // Checked before busy(), so a refused value gets its range as the reason even while other
  // commands run.
  std::expected<ToolCommand, std::string> command = settingsCommand(change);
  if (!command) return std::unexpected(command.error());
  if (busy()) return std::unexpected("Wait for the commands under way to finish");
  apply({std::move(*command)});
  return {};
}

// Takes the queue one step on: it gives up without a tool, asks for the reports at the end, or
// starts the command at next_. Called by apply and again by each command's answer, it keeps a
// single child of the queue running.
void SetupModel::runNext() {
  // Tested before each command, not just the first: an ask made between two commands looks the
  // tool up again and may find none.
  if (next_ < applied_.size() && !options_.tool) {
    applied_[next_].state = CommandRun::State::failed;
    applied_[next_].said = {visible(options_.missingTool)};
    for (std::size_t after = next_ + 1; after < applied_.size(); ++after) {
      applied_[after].state = CommandRun::State::skipped;
    }
    next_ = applied_.size();
    return;
  }
  if (next_ >= applied_.size()) {
    bool allDone = std::ranges::all_of(
        applied_, [](const CommandRun& run) { return run.state == CommandRun::State::done; });
    // Set before the setup report is asked for, as its arrival reads it. One failed or skipped
    // command is enough to leave the draft as it is.
    followStep_ = allDone ? applyingStep_ : std::nullopt;
    askSetup();
    askStatus();
    askDoctor();
    return;
  }
  CommandRun& run = applied_[next_];
  run.state = CommandRun::State::running;
  launch(*options_.tool, run.command.arguments, options_.commandLimit, options_.post, alive_,
         [this](const Ran& ran) {
           // next_ still points at this command: apply and clearApplied do nothing while busy, and
           // only this answer moves it on.
           CommandRun& ended = applied_[next_];
           std::string failure = runFailure(ran, options_.commandLimit);
           std::vector<std::string> said =
               ran.outcome ? visibleLines(ran.outcome->output) : std::vector<std::string>{};
           if (failure.empty()) {
             ended.state = CommandRun::State::done;
             ended.said = std::move(said);
             ++next_;
           } else {
             ended.state = CommandRun::State::failed;
             // The reason goes first and the command's own output after it: exit status 2 with
             // "bad path" printed gives "exited with status 2", then "bad path".
             said.insert(said.begin(), std::move(failure));
             ended.said = std::move(said);
             for (std::size_t after = next_ + 1; after < applied_.size(); ++after) {
               applied_[after].state = CommandRun::State::skipped;
             }
             // Skips past the rest of the queue, so the runNext below goes on to the reports.
             next_ = applied_.size();
           }
           // Runs before notify, so that the front end finds the next command already marked as
           // running, or the new asks already made.
           runNext();
           notify();
         });
}

}  // namespace vesk::app
