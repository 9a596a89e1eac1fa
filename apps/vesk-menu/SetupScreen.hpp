#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/SetupStep.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/VeskApp/Lines.hpp"
#include "apps/VeskApp/SetupModel.hpp"
#include "apps/vesk-menu/Keys.hpp"

namespace vesk::menu {

// The setup wizard's screens (the seven steps and each step) and the settings screen, on the
// setup model. It turns keys into edits of the model's draft and into listed commands, which
// run only after the person saw them and pressed Enter again.
class SetupScreen {
 public:
  // What the owner has to do after a key.
  enum class Reply { redraw, back, quit, installLinks };

  // The model the screens show and edit; none until the owner has one (the screens then say
  // so). `login` is where start at login writes its entries and what they start.
  void attach(app::SetupModel* model, app::Autostart::Places login);

  // Shows the seven steps, or the settings.
  void openSteps();
  void openSettings();

  [[nodiscard]] Reply press(const Key& key);
  // Text pasted with the terminal's bracketed paste, as it came.
  void paste(std::string_view text);
  // Selects row `row` of the body, as a click on it does.
  void select(std::size_t row);

  // Whether keys that are characters go into a text field (q included) rather than being
  // commands.
  [[nodiscard]] bool takesText() const;

  struct View {
    std::vector<app::Line> body{};
    std::optional<std::size_t> selected{};
    std::string keys{};  // the footer's keys
  };
  [[nodiscard]] View view();

  // The argument lists that install the command links, to run in the terminal after Reply::
  // installLinks; and what came of them, for the screen.
  [[nodiscard]] std::vector<std::vector<std::string>> linkSteps() const;
  void linksInstalled(std::vector<std::string> said);

 private:
  enum class Place { steps, step, settings };

  // A text field the person types into; `submit` returns why the text was refused, or "".
  struct Prompt {
    std::string label{};
    std::string text{};
    std::function<std::string(const std::string&)> submit{};
    std::string error{};
  };

  // Commands listed, waiting for Enter; `links` for the command links' steps.
  struct Listed {
    std::vector<app::ToolCommand> commands{};
    std::optional<SetupStep> step{};
    std::string question{};
    bool links = false;
  };

  // One selectable row: what Space or Enter does on it.
  using Action = std::function<void()>;

  // The body and the rows' actions of the place shown.
  struct Built {
    std::vector<app::Line> lines{};
    std::vector<Action> actions{};  // by row
  };
  Built build();
  void buildSteps(Built& built);
  void buildStep(Built& built);
  void buildLogin(Built& built);
  void switchLogin(const LoginItem& now);
  void buildSettings(Built& built);
  void buildLinks(Built& built);
  void addRow(Built& built, app::Line line, Action action);

  void typeInto(std::string& text, const Key& key);
  void listStep();
  void list(std::vector<app::ToolCommand> commands, std::optional<SetupStep> step,
            std::string question = {});
  void askNumber(std::string label, std::function<std::optional<SettingsChange>(std::int64_t)> make,
                 std::string question = {});
  void run();
  void leave();

  app::SetupModel* model_ = nullptr;
  app::Autostart::Places login_{};
  Place place_ = Place::steps;
  SetupStep step_ = SetupStep::machine;
  std::size_t cursor_ = 0;
  std::size_t rows_ = 0;  // rows of the last body built
  std::optional<Prompt> prompt_{};
  std::optional<Listed> listed_{};
  bool showingRun_ = false;  // the results of the last apply are shown
  std::string refusal_{};    // why the last edit ran nothing
  std::optional<std::vector<std::string>> linksSaid_{};
  std::optional<app::Line> loginSaid_{};  // what came of the last switch of start at login
};

}  // namespace vesk::menu
