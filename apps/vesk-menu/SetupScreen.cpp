/*
 * Draws the setup and settings screens and turns keys into edits of the model's draft or into
 * commands. One build makes the lines and, beside them, an action for each selectable row; view()
 * shows the lines, and press() builds afresh and calls the action under the cursor. Applying a
 * step takes two presses of ↵: the first lists the commands, the second hands them to the model
 * and shows how they go. An open prompt, a command list and a shown run take the keys in that
 * order, ahead of the rows. The login switch has no list and acts at once.
 */
#include "apps/vesk-menu/SetupScreen.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "VeskKit/Format.hpp"
#include "apps/VeskApp/Visible.hpp"
#include "apps/vesk-menu/SetupLines.hpp"

namespace vesk::menu {

using namespace app;
using namespace setupLines;

namespace {

using Kind = Key::Kind;

// Removes the last character (not byte) of `text`.
void eraseLast(std::string& text) {
  // Continuation bytes (10xxxxxx) are dropped until the byte that starts the character is gone
  // too: é is C3 A9, and both go. Stopping after one byte would leave half a character.
  while (!text.empty()) {
    auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) break;
  }
}

}  // namespace

// The model is borrowed, so it must stay alive while it is attached. It may be null: build() then
// gives a waiting line and no rows.
void SetupScreen::attach(SetupModel* model, Autostart::Places login) {
  model_ = model;
  login_ = std::move(login);
}

void SetupScreen::openSteps() {
  place_ = Place::steps;
  cursor_ = 0;
  leave();
}

void SetupScreen::openSettings() {
  place_ = Place::settings;
  cursor_ = 0;
  leave();
}

// Drops what belonged to the screen being left: field, command list, messages and the view of a
// run. The draft is the model's and stays as it is.
void SetupScreen::leave() {
  prompt_.reset();
  listed_.reset();
  refusal_.clear();
  linksSaid_.reset();
  loginSaid_.reset();
  if (showingRun_ && model_ != nullptr) model_->clearApplied();
  showingRun_ = false;
}

// Screen::press asks this before it takes ? and , for itself. The pair step needs no prompt: keys
// go straight into its line unless commands are listed or shown.
bool SetupScreen::takesText() const {
  if (prompt_) return true;
  return place_ == Place::step && step_ == SetupStep::pair && !listed_ && !showingRun_;
}

// A line's row is the index of its action, so the row is set before the action is added. The
// cursor and a click use the same number.
void SetupScreen::addRow(Built& built, Line l, Action action) {
  l.row = built.actions.size();
  built.lines.push_back(std::move(l));
  built.actions.push_back(std::move(action));
}

SetupScreen::Built SetupScreen::build() {
  Built built;
  if (model_ == nullptr) {
    built.lines.push_back(line(place_ == Place::settings ? "Settings" : "Setup", Tone::strong));
    built.lines.push_back(line("Asking veskctl for its setup report…", Tone::dim));
    return built;
  }
  switch (place_) {
    case Place::steps:
      buildSteps(built);
      break;
    case Place::step:
      buildStep(built);
      break;
    case Place::settings:
      buildSettings(built);
      break;
  }
  // Added last, so a refusal shows under whichever screen was built, a command list included.
  if (!refusal_.empty()) built.lines.push_back(wrapping(refusal_, Tone::bad));
  return built;
}

void SetupScreen::buildSteps(Built& built) {
  const Report<SetupInfo>& setup = model_->setup();
  built.lines.push_back(line("Setup", Tone::strong));
  reportState(built.lines, setup, "setup");
  for (SetupStep step : allCases<SetupStep>()) {
    Line l = line(std::to_string(number(step)) + " " + std::string(title(step)));
    // The steps are listed before the report is in; it adds the summaries.
    if (setup.info) {
      l.spans.push_back(
          {.text = " · " + visible(summary(step, *setup.info, model_->home())), .tone = Tone::dim});
    }
    // Changing the place is enough, as the next build() draws the step. The step is captured by
    // value because the action runs after this loop has ended.
    addRow(built, std::move(l), [this, step] {
      place_ = Place::step;
      step_ = step;
      cursor_ = 0;
      leave();
    });
  }
}

void SetupScreen::buildStep(Built& built) {
  built.lines.push_back(
      line("Step " + std::to_string(number(step_)) + " of 7 · " + std::string(title(step_)),
           Tone::strong));
  // A command list or a shown run replaces the step's content and returns without adding rows, so
  // the cursor has nothing to act on.
  if (listed_) {
    built.lines.push_back(
        line(listed_->commands.size() == 1 ? "This command will run:" : "These commands will run:",
             Tone::dim));
    for (const ToolCommand& command : listed_->commands) {
      built.lines.push_back(wrapping("  " + command.typed()));
    }
    if (!listed_->question.empty())
      built.lines.push_back(wrapping(listed_->question, Tone::attention));
    built.lines.push_back(line("↵ runs them · esc leaves them unrun", Tone::dim));
    return;
  }
  if (showingRun_) {
    for (const CommandRun& run : model_->applied()) {
      switch (run.state) {
        case CommandRun::State::waiting:
          built.lines.push_back(wrapping("  " + run.command.typed(), Tone::dim));
          break;
        case CommandRun::State::running:
          built.lines.push_back(wrapping("… " + run.command.typed(), Tone::busy));
          break;
        case CommandRun::State::done:
          built.lines.push_back(wrapping("✓ " + run.command.typed(), Tone::good));
          break;
        case CommandRun::State::failed:
          built.lines.push_back(wrapping("✕ " + run.command.typed(), Tone::bad));
          break;
        case CommandRun::State::skipped:
          built.lines.push_back(wrapping("– " + run.command.typed() + " (not run)", Tone::dim));
          break;
      }
      for (const std::string& said : run.said)
        built.lines.push_back(wrapping("    " + said, Tone::dim));
    }
    // Once the commands end, the reports may still be on their way, and the step's rows are drawn
    // from them. That is told first, though ↵ and esc go back at any time.
    if (model_->busy()) {
      built.lines.push_back(line("Running…", Tone::busy));
    } else if (model_->setup().asking || model_->status().asking || model_->doctor().asking) {
      built.lines.push_back(line("Reading veskctl's reports again…", Tone::dim));
    } else {
      built.lines.push_back(line("↵ or esc goes back", Tone::dim));
    }
    return;
  }
  // Login and machine come before the test for a draft because they need none: one works on the
  // autostart entries, the other shows the doctor report.
  if (step_ == SetupStep::login) {
    buildLogin(built);
    return;
  }
  const Report<SetupInfo>& setup = model_->setup();
  if (step_ == SetupStep::machine) {
    reportState(built.lines, model_->doctor(), "doctor");
    if (const std::optional<DoctorInfo>& doctor = model_->doctor().info) {
      checkLines(built.lines, doctor->machine);
      checkLines(built.lines, doctor->vesk);
    }
    return;
  }
  reportState(built.lines, setup, "setup");
  const std::optional<SetupDraft>& draft = model_->draft();
  // The steps below compare the draft with the report, so they need both. Until then the lines
  // from reportState() stand alone.
  if (!setup.info || !draft) return;
  const SetupInfo& info = *setup.info;
  switch (step_) {
    // Has returned above, as login has; the two cases keep the switch complete.
    case SetupStep::machine:
      break;
    case SetupStep::folders: {
      built.lines.push_back(line("The folders where your clones are:", Tone::dim));
      for (const std::string& path : draft->shownFolders(info)) {
        // The rows come from shownFolders() and the tick from the draft's own folders, so a row
        // can be listed without being ticked.
        bool on = std::ranges::find(draft->folders, path) != draft->folders.end();
        // The path is copied into the action, since the vector this loop walks is gone by the time
        // the action runs.
        addRow(built, rowLine(tick(on), visible(Format::tilde(path, model_->home()))),
               [this, path] { model_->tickFolder(path); });
      }
      if (prompt_) {
        built.lines.push_back(line(prompt_->label + fieldText(prompt_->text) + "▏"));
        if (!prompt_->error.empty()) built.lines.push_back(wrapping(prompt_->error, Tone::bad));
      }
      break;
    }
    case SetupStep::pair: {
      built.lines.push_back(line("Paste the line the app shows, then press ↵", Tone::dim));
      built.lines.push_back(line("Line: " + fieldText(draft->pairLine) + "▏"));
      PairVerdict verdict = model_->pairVerdict();
      // An empty field gets an empty line in place of the verdict, so the lines below don't move
      // when typing starts.
      built.lines.push_back(wrapping(draft->pairLine.empty() ? "" : verdict.says,
                                     verdict.line ? Tone::good : Tone::attention));
      built.lines.push_back(line("Paired apps", Tone::strong));
      reportState(built.lines, model_->status(), "status");
      if (const std::optional<StatusInfo>& status = model_->status().info) {
        if (status->apps.empty()) built.lines.push_back(line("Nothing paired yet", Tone::dim));
        for (const StatusInfo::App& app : status->apps) {
          built.lines.push_back(line("  " + visible(app.domain) + " · " + visible(app.agent.name) +
                                     " · " + visible(app.summary())));
        }
      }
      break;
    }
    case SetupStep::repositories: {
      if (info.apps.empty()) built.lines.push_back(line("Once an app is paired", Tone::dim));
      for (const SetupInfo::App& app : info.apps) {
        built.lines.push_back(line(visible(app.domain), Tone::strong));
        // A domain without an entry in the draft has nothing approved, and its repositories show
        // unticked.
        auto approved = draft->approved.find(app.domain);
        std::vector<std::string> choices = model_->repositoryChoices(app.domain);
        if (choices.empty()) built.lines.push_back(line("  No clones found", Tone::dim));
        for (const std::string& repository : choices) {
          bool on = approved != draft->approved.end() && approved->second.contains(repository);
          addRow(built, rowLine(tick(on), visible(repository)),
                 [this, domain = app.domain, repository] {
                   model_->tickRepository(domain, repository);
                 });
        }
      }
      // This only warns: ↵ still lists the step's commands.
      for (const std::string& domain : draft->largeApprovals(info)) {
        built.lines.push_back(wrapping("That approves more than " + std::to_string(info.manyRepos) +
                                           " repositories for " + visible(domain),
                                       Tone::attention));
      }
      break;
    }
    case SetupStep::runs: {
      built.lines.push_back(line("How runs open", Tone::strong));
      // A pick changes the draft and nothing else; commands are made from it when ↵ calls
      // listStep().
      for (std::string mode : {"headless", "herdr"}) {
        addRow(built,
               rowLine(pick(draft->run == mode),
                       mode == "headless" ? "In the background" : std::string("herdr")),
               [this, mode] { model_->editDraft([&](SetupDraft& d) { d.run = mode; }); });
      }
      built.lines.push_back(line("Permission mode", Tone::strong));
      for (const SetupInfo::Mode& mode : info.permissionModes) {
        Line l = rowLine(pick(draft->permissionMode == mode.mode), visible(mode.mode));
        l.spans.push_back({.text = " · " + visible(mode.means), .tone = Tone::dim});
        addRow(built, std::move(l), [this, value = mode.mode] {
          model_->editDraft([&](SetupDraft& d) { d.permissionMode = value; });
        });
      }
      break;
    }
    case SetupStep::models: {
      if (info.models.empty()) built.lines.push_back(line("Once an app is paired", Tone::dim));
      for (const SetupInfo::Models& entry : info.models) {
        built.lines.push_back(line(std::string(displayName(entry.tool)), Tone::strong));
        auto found = draft->models.find(entry.tool);
        // A tool without an entry in the draft reads as an empty choice, which shows as Default
        // for model and effort.
        SetupInfo::ToolModel picked =
            found == draft->models.end() ? SetupInfo::ToolModel{} : found->second;
        bool isDefault = !picked.model || picked.model->empty();
        addRow(built, rowLine(pick(isDefault), "Default"),
               [this, tool = entry.tool] { model_->pickModel(tool, std::nullopt); });
        for (const SetupInfo::Listed& choice : entry.choices) {
          // Without the test of isDefault, a choice with an empty value would be marked together
          // with Default.
          addRow(
              built,
              rowLine(pick(!isDefault && picked.model == choice.value), visible(choice.label)),
              [this, tool = entry.tool, value = choice.value] { model_->pickModel(tool, value); });
        }
        // The efforts depend on the picked model, so they are worked out again on each build. When
        // there are none, the tool gets no effort rows.
        std::vector<std::string> efforts = SetupDraft::effortChoices(entry, picked.model);
        if (efforts.empty()) continue;
        built.lines.push_back(line("  Effort for " + modelLabel(entry, picked.model), Tone::dim));
        bool defaultEffort = !picked.effort || picked.effort->empty();
        addRow(built, rowLine("  " + pick(defaultEffort), "Default"),
               [this, tool = entry.tool] { model_->pickEffort(tool, std::nullopt); });
        for (const std::string& effort : efforts) {
          addRow(built,
                 rowLine("  " + pick(!defaultEffort && picked.effort == effort), visible(effort)),
                 [this, tool = entry.tool, effort] { model_->pickEffort(tool, effort); });
        }
      }
      break;
    }
    case SetupStep::login:
      break;
  }
}

// Start at login is the desktop's autostart entries, written here as vesk-tray writes them; the
// setup report tells what keeps the listener running now.
void SetupScreen::buildLogin(Built& built) {
  const Report<SetupInfo>& setup = model_->setup();
  reportState(built.lines, setup, "setup");
  if (setup.info) {
    built.lines.push_back(line(summary(SetupStep::login, *setup.info, model_->home())));
    switch (setup.info->listener) {
      case SetupInfo::Listener::vesk:
        built.lines.push_back(line("veskctl keeps the listener running", Tone::dim));
        break;
      case SetupInfo::Listener::app:
        built.lines.push_back(line("The app keeps the listener running", Tone::dim));
        break;
      case SetupInfo::Listener::none:
        built.lines.push_back(line("Nothing keeps the listener running yet", Tone::dim));
        break;
    }
  }
  // Asked for on each build, so after a switch, failed or not, the tick shows the state as it is
  // and no flag has to be kept in step.
  LoginItem now = Autostart::state(login_.autostart);
  bool byTool = std::holds_alternative<LoginItem::Veskctl>(now.kind);
  // This row is there even without a setup report. press() builds just before it acts, so the
  // captured state is the one at that key.
  addRow(built,
         rowLine(tick(now.isOn()), byTool ? "Start Vesk at login (veskctl's own entry; space "
                                            "turns it off)"
                                          : "Start Vesk at login"),
         [this, now] { switchLogin(now); });
  std::filesystem::path entry = login_.autostart / Autostart::fileName;
  if (std::holds_alternative<LoginItem::App>(now.kind) && now.isOn()) {
    built.lines.push_back(wrapping("Starts at login: " + visible(entry.string()), Tone::dim));
  }
  if (loginSaid_) built.lines.push_back(*loginSaid_);
}

void SetupScreen::switchLogin(const LoginItem& now) {
  // The target is the opposite of the state passed in; switchTo() picks the action that leads
  // there from the kind of entry present.
  LoginAction action = Autostart::switchTo(now, !now.isOn());
  std::expected<void, std::string> done =
      Autostart::carryOut(action, login_.autostart, login_.launcher, login_.tray);
  if (!done) {
    loginSaid_ = wrapping("✕ " + visible(done.error()), Tone::bad);
  } else {
    loginSaid_ =
        line(action == LoginAction::turnOff ? "✓ Doesn't start at login" : "✓ Starts at login",
             Tone::good);
  }
}

void SetupScreen::list(std::vector<ToolCommand> commands, std::optional<SetupStep> step,
                       std::string question) {
  // An empty list would be a screen whose ↵ has nothing to run, so it becomes a refusal and the
  // step stays in view.
  if (commands.empty()) {
    refusal_ = "Nothing to change: the step is as veskctl has it";
    return;
  }
  listed_ = Listed{.commands = std::move(commands),
                   .step = step,
                   .question = std::move(question),
                   .links = false};
}

void SetupScreen::listStep() {
  if (model_ == nullptr) return;
  // Without an accepted line there is nothing to pair. The verdict's own words become the refusal,
  // and no commands are listed.
  if (step_ == SetupStep::pair && !model_->pairVerdict().line) {
    refusal_ = model_->pairVerdict().says;
    return;
  }
  list(model_->commands(step_), step_);
}

void SetupScreen::run() {
  if (!listed_ || model_ == nullptr) return;
  // Esc closes the view of a run without waiting for its end, so earlier commands can still be
  // under way here. The list is kept, and ↵ can be pressed again later.
  if (model_->busy()) {
    refusal_ = "Wait for the commands under way to finish";
    return;
  }
  model_->apply(std::move(listed_->commands), listed_->step);
  listed_.reset();
  // From here build() shows the model's record of the run in place of the list.
  showingRun_ = true;
}

// Shared by the prompt and the pairing line. Text is edited at its end, and other keys, the arrows
// among them, leave it alone.
void SetupScreen::typeInto(std::string& text, const Key& key) {
  if (key.kind == Kind::character) {
    appendCodePoint(text, key.character);
  } else if (key.kind == Kind::backspace) {
    eraseLast(text);
  } else if (key.kind == Kind::clearLine) {
    text.clear();
  }
}

// Pasted text is appended and never submits by itself, whatever it contains; that takes ↵. Outside
// a text field it is dropped.
void SetupScreen::paste(std::string_view text) {
  refusal_.clear();
  if (prompt_) {
    prompt_->text += text;
    prompt_->error.clear();
  } else if (takesText() && model_ != nullptr) {
    model_->editDraft([&](SetupDraft& d) { d.pairLine += text; });
  }
}

void SetupScreen::select(std::size_t row) {
  // In these states the keys don't go to the rows, so a click must not move the cursor behind
  // them.
  if (prompt_ || listed_ || showingRun_) return;
  // Not checked against the number of rows: view() clamps the cursor, and press() tests it before
  // calling an action.
  cursor_ = row;
}

SetupScreen::Reply SetupScreen::press(const Key& key) {
  // A refusal is shown until the next key or paste.
  refusal_.clear();
  if (prompt_) {
    if (key.kind == Kind::escape) {
      prompt_.reset();
    } else if (key.kind == Kind::enter) {
      // Submitting may list commands or refuse; the field stays only when refused.
      Prompt field = std::move(*prompt_);
      // The field is a local by now, so its submit function stays alive whatever the call does to
      // prompt_. An empty answer means accepted; otherwise the field returns with its text and the
      // error.
      prompt_.reset();
      if (std::string error = field.submit(field.text); !error.empty()) {
        field.error = std::move(error);
        prompt_ = std::move(field);
      }
    } else {
      typeInto(prompt_->text, key);
      if (prompt_) prompt_->error.clear();
    }
    return Reply::redraw;
  }
  if (listed_) {
    if (key.kind == Kind::enter) {
      // The owner installs links in the terminal, so this list isn't handed to the model and stays
      // up.
      if (listed_->links) return Reply::installLinks;
      run();
    } else if (key.kind == Kind::escape || key.kind == Kind::backspace || key.kind == Kind::left) {
      listed_.reset();
    } else if (key.kind == Kind::character && (key.character == 'q' || key.character == 'Q')) {
      return Reply::quit;
    }
    return Reply::redraw;
  }
  if (showingRun_) {
    if (key.kind == Kind::character && (key.character == 'q' || key.character == 'Q')) {
      return Reply::quit;
    }
    // There is no test for busy commands: the view can be closed while they run, and run() then
    // refuses a new set until they finish.
    if (key.kind == Kind::enter || key.kind == Kind::escape) {
      showingRun_ = false;
      if (model_ != nullptr) model_->clearApplied();
    }
    return Reply::redraw;
  }
  if (takesText()) {
    if (key.kind == Kind::escape) {
      place_ = Place::steps;
      // Puts the cursor on the step just left. This needs the raw values to count from 0 in the
      // order in which buildSteps() lists the steps.
      cursor_ = static_cast<std::size_t>(rawValue(step_));
    } else if (key.kind == Kind::enter) {
      listStep();
    } else if (model_ != nullptr) {
      model_->editDraft([&](SetupDraft& d) { typeInto(d.pairLine, key); });
    }
    return Reply::redraw;
  }
  // Built again rather than kept from view(), so the actions match the model at this key, not at
  // the last frame.
  Built built = build();
  rows_ = built.actions.size();
  auto act = [&] {
    // The rows may have become fewer since the cursor was set; a cursor past the end does nothing.
    if (cursor_ < built.actions.size()) built.actions[cursor_]();
  };
  auto move = [&](std::ptrdiff_t by) {
    // With no rows the upper bound below would be -1, under the lower one, which std::clamp
    // doesn't allow.
    if (rows_ == 0) return;
    // From row 2 of 7, a move by -10 gives 0 and one by 10 gives 6. Home and End use 2^30 and stop
    // at the ends the same way.
    auto to = std::clamp(static_cast<std::ptrdiff_t>(cursor_) + by, std::ptrdiff_t{0},
                         static_cast<std::ptrdiff_t>(rows_) - 1);
    cursor_ = static_cast<std::size_t>(to);
  };
  switch (key.kind) {
    case Kind::up:
    case Kind::wheelUp:
      move(-1);
      return Reply::redraw;
    case Kind::down:
    case Kind::wheelDown:
      move(1);
      return Reply::redraw;
    case Kind::pageUp:
      move(-10);
      return Reply::redraw;
    case Kind::pageDown:
      move(10);
      return Reply::redraw;
    case Kind::home:
      move(-(std::ptrdiff_t{1} << 30));
      return Reply::redraw;
    case Kind::end:
      move(std::ptrdiff_t{1} << 30);
      return Reply::redraw;
    case Kind::escape:
    case Kind::backspace:
    case Kind::left:
      // Back goes one level at a time: from a step to the list of steps, and from there or from
      // settings to the owner, which opens the menu.
      if (place_ == Place::step) {
        place_ = Place::steps;
        cursor_ = static_cast<std::size_t>(rawValue(step_));
        return Reply::redraw;
      }
      return Reply::back;
    case Kind::enter:
      // In a step, ↵ lists the commands and space acts on the row. Login has no commands to list,
      // so there both act on the row.
      if (place_ == Place::step && step_ != SetupStep::login) {
        listStep();
      } else {
        act();
      }
      return Reply::redraw;
    case Kind::character:
      break;
    case Kind::right:
    case Kind::click:
    case Kind::paste:
    case Kind::clearLine:
    case Kind::other:
      return Reply::redraw;
  }
  char32_t c = key.character;
  if (c == 'q' || c == 'Q') return Reply::quit;
  if (c == 'k') move(-1);
  if (c == 'j') move(1);
  if (c == ' ') act();
  // The key 3 moves the cursor to row 2 and opens the third step. The test of the place comes
  // first because in a step the same row numbers mean other things.
  if (place_ == Place::steps && c >= '1' && c <= '7') {
    cursor_ = static_cast<std::size_t>(c - '1');
    act();
  }
  // Opens a field that stays until ↵ or esc. Its submit function gives the model's error, or an
  // empty string once the folder is added, which closes the field.
  if (place_ == Place::step && step_ == SetupStep::folders && c == 'a') {
    prompt_ = Prompt{.label = "Folder: ",
                     .text = {},
                     .submit = [this](const std::string& text) -> std::string {
                       std::expected<std::string, std::string> added = model_->addFolder(text);
                       if (!added) return added.error();
                       return "";
                     },
                     .error = {}};
  }
  if (place_ == Place::step && step_ == SetupStep::machine && c == 'r') model_->askDoctor();
  return Reply::redraw;
}

SetupScreen::View SetupScreen::view() {
  Built built = build();
  rows_ = built.actions.size();
  // A shorter list pulls the cursor back: 6 becomes 2 when 3 rows are left. With no rows it is
  // kept, so it outlasts a wait for a report.
  if (rows_ > 0) cursor_ = std::min(cursor_, rows_ - 1);
  View shown{.body = std::move(built.lines), .selected = {}, .keys = {}};
  // The folders step still draws its rows above an open prompt, but none is marked, since the keys
  // go to the prompt.
  bool hasRows = rows_ > 0 && !prompt_ && !listed_ && !showingRun_;
  if (hasRows) shown.selected = cursor_;
  // These tests follow the order of press(), so the help names the keys of the state that will
  // receive them. A new state has to be added in both.
  if (prompt_) {
    shown.keys = "type or paste  ↵ done  esc cancel";
  } else if (listed_) {
    shown.keys = "↵ run  esc don't run  q quit";
  } else if (showingRun_) {
    shown.keys = "↵ esc back  q quit";
  } else if (place_ == Place::steps) {
    shown.keys = "↑↓ move  1-7 ↵ open  , settings  esc back  ? keys  q quit";
  } else if (place_ == Place::settings) {
    shown.keys = "↑↓ move  ↵ change  esc back  ? keys  q quit";
  } else {
    switch (step_) {
      case SetupStep::machine:
        shown.keys = "r check again  esc back  ? keys  q quit";
        break;
      case SetupStep::folders:
        shown.keys = "↑↓ move  space tick  a add  ↵ apply  esc back  ? keys  q quit";
        break;
      case SetupStep::pair:
        // Leaves out ? and q, which on this step are typed into the line.
        shown.keys = "type or paste  ↵ pair  esc back";
        break;
      case SetupStep::repositories:
        shown.keys = "↑↓ move  space tick  ↵ apply  esc back  ? keys  q quit";
        break;
      case SetupStep::runs:
      case SetupStep::models:
        shown.keys = "↑↓ move  space pick  ↵ apply  esc back  ? keys  q quit";
        break;
      case SetupStep::login:
        shown.keys = "space ↵ start at login on/off  esc back  ? keys  q quit";
        break;
    }
  }
  return shown;
}

}  // namespace vesk::menu
