#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "apps/VeskApp/SetupModel.hpp"
#include "apps/vesk-settings/Applier.hpp"
#include "apps/vesk-settings/QtPost.hpp"
#include "apps/vesk-settings/SetupWizard.hpp"

namespace vesk::settings {

class SettingsWindow;

// The program's two windows over one model: what a page shows comes from it, and every change
// of it reaches both windows.
class Windows : public QObject {
  Q_OBJECT

 public:
  // `tool`: veskctl, or none with `missingTool` saying where it was looked for; `locate`, when
  // set, looks it up again before each ask and apply, so one installed meanwhile is found. The
  // limits are the model's (a report not back in time is given up).
  struct Setup {
    std::optional<VeskCommand> tool{};
    std::function<std::optional<VeskCommand>()> locate{};
    std::string missingTool{};
    std::string home{};
    LoginPlaces login{};
    std::chrono::milliseconds reportLimit = std::chrono::seconds(20);
    std::chrono::milliseconds commandLimit = std::chrono::seconds(20);
  };

  explicit Windows(const Setup& setup, QObject* parent = nullptr);
  ~Windows() override;

  // Opens `page`: 0 the Settings window, 1-7 that step of the setup wizard; brings it forward.
  void open(int page);

  [[nodiscard]] app::SetupModel& model() const { return *model_; }
  [[nodiscard]] SetupWizard* wizard() const { return wizard_.get(); }
  [[nodiscard]] SettingsWindow* settings() const { return settings_.get(); }

 private:
  void changed();

  QtPost post_;
  std::unique_ptr<app::SetupModel> model_;
  Applier applier_;
  std::unique_ptr<SetupWizard> wizard_;
  std::unique_ptr<SettingsWindow> settings_;
};

}  // namespace vesk::settings
