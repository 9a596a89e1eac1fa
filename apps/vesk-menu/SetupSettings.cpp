// The settings screen: the edits the wizard does not cover, the command links and the checks.

#include <charconv>

#include "apps/VeskApp/CommandLinks.hpp"
#include "apps/VeskApp/SettingsEdit.hpp"
#include "apps/VeskApp/Visible.hpp"
#include "apps/vesk-menu/SetupLines.hpp"
#include "apps/vesk-menu/SetupScreen.hpp"

namespace vesk::menu {

using namespace app;
using namespace setupLines;

// Four bodies share this screen and the first that applies wins: a command list waiting for Enter,
// the results of a run, a text prompt, then the settings themselves. The first and third return
// before any addRow, so they leave no selectable rows. A new branch has to keep this order, or a
// waiting list could be hidden behind a prompt.
void SetupScreen::buildSettings(Built& built) {
  built.lines.push_back(line("Settings", Tone::strong));
  if (listed_) {
    built.lines.push_back(
        line(listed_->commands.size() == 1 ? "This command will run:" : "These commands will run:",
             Tone::dim));
    for (const ToolCommand& command : listed_->commands) {
      // The links' steps run sudo, not veskctl: shown without the tool's name.
      std::string typed = command.typed();
      if (listed_->links) typed.erase(0, std::string_view("veskctl ").size());
      built.lines.push_back(wrapping("  " + typed));
    }
    if (!listed_->question.empty())
      built.lines.push_back(wrapping(listed_->question, Tone::attention));
    built.lines.push_back(line("↵ runs them · esc leaves them unrun", Tone::dim));
    return;
  }
  if (showingRun_) {
    // buildStep is borrowed to draw the results, so place_ is changed only around the call.
    // Without setting it back, the screen would stay on a wizard step after this draw.
    place_ = Place::step;  // the results read the same
    buildStep(built);
    place_ = Place::settings;
    // Index 0 is the "Settings" heading pushed above, so index 1 is the first line buildStep
    // added. The erase relies on buildStep always adding at least that line.
    built.lines.erase(built.lines.begin() + 1);  // the step's title
    return;
  }
  const Report<StatusInfo>& status = model_->status();
  reportState(built.lines, status, "status");
  if (prompt_) {
    built.lines.push_back(line(prompt_->label + fieldText(prompt_->text) + "▏"));
    if (!prompt_->error.empty()) built.lines.push_back(wrapping(prompt_->error, Tone::bad));
    return;
  }
  // Without a status there are no values to show or edit, so these rows are left out, while the
  // links and checks below are still built.
  if (status.info) {
    const StatusInfo& info = *status.info;
    const StatusInfo::Settings& settings = info.settings;
    built.lines.push_back(line(std::string("Listener: ") +
                                   (info.listener.running ? "running" : "not running") +
                                   (info.paused ? " · paused" : ""),
                               info.listener.running ? Tone::good : Tone::attention));
    // The row only opens a prompt. The typed number passes through askNumber into a listed
    // command, and the value shown here comes from the status, not from what was typed.
    addRow(built, rowLine("", "Runs at once: " + std::to_string(settings.maxRuns)), [this] {
      askNumber("Runs at once (1–2): ",
                [](std::int64_t n) { return SettingsChange::runsAtOnce(n); });
    });
    addRow(
        built,
        rowLine("", "Stop a run after: " + std::to_string(settings.runTimeoutMinutes) + " minutes"),
        [this] {
          askNumber("Stop a run after, in minutes (1–1440): ",
                    [](std::int64_t n) { return SettingsChange::stopAfter(n); });
        });
    addRow(built, rowLine("", "Prune history older than…"), [this] {
      askNumber(
          "Prune history older than, in days: ",
          [](std::int64_t n) { return SettingsChange::prune(n); },
          "This removes from the history every run that ended before then.");
    });
    // The action keeps its own copy of the setting as drawn and asks for the opposite: a ticked
    // row lists the command that turns trust off. The tick itself follows the status, so choosing
    // the row does not change it.
    addRow(built, rowLine(tick(settings.trustCodexWorktrees), "Trust codex worktrees"),
           [this, on = settings.trustCodexWorktrees] {
             std::expected<ToolCommand, std::string> command =
                 settingsCommand(SettingsChange::trustCodex(!on));
             if (command) list({*command}, std::nullopt);
           });
    built.lines.push_back(line("Allowed tools", Tone::strong));
    for (const std::string& tool : settings.extraAllowedTools) {
      // The tool name is captured by value because the action runs after this loop has ended.
      // visible() is applied only to the text on screen, and the command gets the name as the
      // status gave it.
      addRow(built, rowLine("− ", visible(tool)), [this, tool] {
        std::expected<ToolCommand, std::string> command =
            settingsCommand(SettingsChange::allow(tool, false));
        if (command) list({*command}, std::nullopt, "Stop allowing " + visible(tool) + "?");
      });
    }
    addRow(built, rowLine("+ ", "Allow a tool…"), [this] {
      prompt_ = Prompt{.label = "Tool to allow: ",
                       .text = {},
                       .submit = [this](const std::string& text) -> std::string {
                         // The text goes to settingsCommand as typed. An error comes back as the
                         // reason for refusal, and an empty string means the command was listed.
                         std::expected<ToolCommand, std::string> command =
                             settingsCommand(SettingsChange::allow(text, true));
                         if (!command) return command.error();
                         list({*command}, std::nullopt);
                         return "";
                       },
                       .error = {}};
    });
    built.lines.push_back(line("Paired apps", Tone::strong));
    if (info.apps.empty()) built.lines.push_back(line("  Nothing paired yet", Tone::dim));
    for (const StatusInfo::App& app : info.apps) {
      addRow(built,
             rowLine("Forget ", visible(app.domain) + " · " + visible(app.agent.name) + " · " +
                                    visible(app.summary())),
             [this, domain = app.domain] {
               std::expected<ToolCommand, std::string> command =
                   settingsCommand(SettingsChange::forget(domain));
               if (command) {
                 list({*command}, std::nullopt,
                      "Forget " + visible(domain) + "? It has to be paired again to summon runs.");
               }
             });
      // An app with no entry and one with an empty list both read "none yet". Otherwise the names
      // are joined in order, so "a/x" and "b/y" become "a/x, b/y". This is a plain line, not a
      // row, so the cursor has nothing to act on here.
      auto repos = info.repos.find(app.domain);
      std::string approved;
      if (repos != info.repos.end()) {
        for (const std::string& repo : repos->second)
          approved += (approved.empty() ? "" : ", ") + repo;
      }
      built.lines.push_back(wrapping(
          "    Repositories: " + (approved.empty() ? std::string("none yet") : visible(approved)),
          Tone::dim));
    }
  }
  buildLinks(built);
  built.lines.push_back(line("Checks", Tone::strong));
  reportState(built.lines, model_->doctor(), "doctor");
  if (const std::optional<DoctorInfo>& doctor = model_->doctor().info) {
    checkLines(built.lines, doctor->machine);
    checkLines(built.lines, doctor->vesk);
  }
}

// Shows the state of the links and offers to install them only while they are not installed. The
// state is asked for again at each build, and what the last installation said is shown in either
// case.
void SetupScreen::buildLinks(Built& built) {
  built.lines.push_back(line("Command links", Tone::strong));
  if (!model_->tool()) {
    built.lines.push_back(line("  Without veskctl there is nothing to link to", Tone::dim));
    return;
  }
  CommandLinks links = CommandLinks::read(model_->tool()->executable);
  built.lines.push_back(wrapping(
      "  " + std::string(CommandLink::directory) + "/veskctl and /vesk: " + links.says,
      std::holds_alternative<CommandLink::State::Installed>(links.state.kind) ? Tone::good
                                                                              : Tone::attention));
  if (linksSaid_) {
    for (const std::string& said : *linksSaid_)
      built.lines.push_back(wrapping("    " + said, Tone::dim));
  }
  if (std::holds_alternative<CommandLink::State::Installed>(links.state.kind)) return;
  built.lines.push_back(line("  To install them, paste this into a terminal:", Tone::dim));
  built.lines.push_back(wrapping("  " + links.command));
  addRow(built, rowLine("", "Install them in this terminal (sudo asks for your password)"),
         [this, steps = links.steps] {
           // listed_ is filled directly because list() has no parameter for the links flag. That
           // flag makes buildSettings drop the tool's name from each shown command.
           Listed listed{.commands = {},
                         .step = std::nullopt,
                         .question = "sudo asks for your password in this terminal.",
                         .links = true};
           for (const std::vector<std::string>& step : steps) {
             listed.commands.push_back(ToolCommand{.arguments = step});
           }
           listed_ = std::move(listed);
         });
}

// Gives no steps when there is no model or no tool, since the links are worked out from the tool's
// executable. The steps are read anew here, not taken from listed_.
std::vector<std::vector<std::string>> SetupScreen::linkSteps() const {
  if (model_ == nullptr || !model_->tool()) return {};
  return CommandLinks::read(model_->tool()->executable).steps;
}

// Dropping the list lets buildSettings get past its first branch, so the next build reaches
// buildLinks, where these lines are shown.
void SetupScreen::linksInstalled(std::vector<std::string> said) {
  listed_.reset();
  linksSaid_ = std::move(said);
}

// Opens a prompt whose submit turns text into a number, the number into a change through `make`,
// and the change into a listed command. Nothing runs from here.
void SetupScreen::askNumber(std::string label,
                            std::function<std::optional<SettingsChange>(std::int64_t)> make,
                            std::string question) {
  prompt_ =
      Prompt{.label = std::move(label),
             .text = {},
             .submit = [this, make = std::move(make),
                        question = std::move(question)](const std::string& text) -> std::string {
               std::int64_t value = 0;
               auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
               // The whole text has to be one number that fits 64 bits. "12x" stops at the x and
               // is refused, as are "1.5", " 5" and "+5", because from_chars skips no spaces and
               // takes no plus sign. "-5" does parse, so limits on the value are left to `make`.
               if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
                 return "Type a whole number: " + fieldText(text);
               }
               std::optional<SettingsChange> change = make(value);
               if (!change) return "";
               std::expected<ToolCommand, std::string> command = settingsCommand(*change);
               if (!command) return command.error();
               // The question is copied, not moved, since submit can be called again on the same
               // prompt after a refusal.
               list({*command}, std::nullopt, question.empty() ? std::string() : question);
               return "";
             },
             .error = {}};
}

}  // namespace vesk::menu
