/*
 * Builds the pages of the settings window and keeps them in step with the shared model. An edit
 * goes from a control through SettingsPage::change to the Applier, with the control's address as
 * the key under which its outcome is found again. Each page's refresh copies the model's latest
 * reports into the controls and, on the pages that edit settings, ends with showResults. Signals
 * that a refresh would set off are blocked, or are of a kind only the user causes, since otherwise
 * showing a value would apply it again. The command line page instead runs its own process to
 * install two links.
 */
#include "apps/vesk-settings/SettingsPages.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "apps/VeskApp/CommandLinks.hpp"
#include "apps/vesk-settings/ChecksView.hpp"
#include "apps/vesk-settings/CommandsBox.hpp"
#include "apps/vesk-settings/Texts.hpp"

namespace vesk::settings {
namespace {

// A control with its result label beside it. A layout, not a widget: the control stays a
// sibling of its label (or a child of its group box), which is where assistive technology
// looks for what labels it; a combo box on Linux is named by nothing else.
QHBoxLayout* beside(QWidget* control, QLabel* result) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(control);
  // The label takes the spare width, so the control keeps its natural size whatever the result
  // says.
  row->addWidget(result, 1);
  return row;
}

// True only when the button named `yes` was pressed. Enter takes Cancel, the default, and Escape
// or closing the box also counts as no. Plain text keeps app names inside the question from being
// read as markup.
bool asks(QWidget* parent, const QString& title, const QString& question,
          const QString& yes) {
  QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Cancel, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* go = box.addButton(yes, QMessageBox::AcceptRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == go;
}

}  // namespace

// The path of pkexec when it and one of the known polkit daemons are installed, else an empty
// string, which hides the install button and makes install() return early.
QString elevator() {
  // pkexec alone is not enough: without polkit's daemon it can only fail.
  QString pkexec = QStandardPaths::findExecutable("pkexec");
  if (pkexec.isEmpty()) return {};
  for (const char* daemon : {"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd",
                             "/usr/lib/policykit-1/polkitd"})
    if (QFileInfo(daemon).isExecutable()) return pkexec;
  return {};
}

// ---------------------------------------------------------------------------------------------

SettingsPage::SettingsPage(Applier& applier, QWidget* parent)
    : QWidget(parent), applier_(applier) {}

// `control` must be the same pointer that is later given to change(), because results_, refused_
// and the Applier all find the outcome by it.
QLabel* SettingsPage::resultLabel(QWidget* control) {
  QLabel* result = note();
  results_[control] = result;
  return result;
}

// The old refusal goes first, so that a second try that succeeds doesn't still show it. A refused
// edit starts no run, so its reason is kept here for showResults to find.
void SettingsPage::change(QWidget* control, const SettingsChange& edit) {
  refused_.erase(control);
  std::expected<void, std::string> started = applier_.apply(control, edit);
  if (!started) refused_[control] = "✕ " + fromUtf8(started.error());
  showResults();
}

void SettingsPage::showResults() {
  // Rebuilding a page's rows destroys their labels while the map still holds entries for them.
  // They are dropped before the loop below uses the pointers.
  std::erase_if(results_, [](const auto& entry) { return entry.second.isNull(); });
  for (auto [control, result] : results_) {
    // A refusal comes before any runs: ranFor may still return an earlier successful apply of the
    // same control, because a refused one doesn't replace it.
    if (auto refused = refused_.find(control); refused != refused_.end()) {
      result->setText(refused->second);
      continue;
    }
    const std::vector<app::CommandRun>* ran = applier_.ranFor(control);
    // Another control started the last apply, or nothing has run, so an old "✓ Applied" disappears
    // here.
    if (ran == nullptr) {
      result->clear();
      continue;
    }
    QStringList lines;
    // One edit may take several commands, each with its own line. Only a failed one adds what the
    // tool said.
    for (const app::CommandRun& run : *ran) {
      if (run.state == app::CommandRun::State::running) lines << "… Applying";
      else if (run.state == app::CommandRun::State::done) lines << "✓ Applied";
      else lines << runRow(run);
      if (run.state == app::CommandRun::State::failed)
        for (const std::string& line : run.said) lines << fromUtf8(line);
    }
    result->setText(lines.join('\n'));
  }
}

// ---------------------------------------------------------------------------------------------

GeneralPage::GeneralPage(Applier& applier)
    : SettingsPage(applier),
      runs_(new QSpinBox),
      stopAfter_(new QSpinBox),
      pruneDays_(new QSpinBox),
      prune_(new QPushButton("Pr&une…")) {
  // A value is committed on Enter, on leaving the box or on a step of the arrows, not on each
  // key typed.
  for (QSpinBox* box : {runs_, stopAfter_, pruneDays_}) box->setKeyboardTracking(false);
  runs_->setRange(1, 2);
  stopAfter_->setRange(1, 1440);
  stopAfter_->setSuffix(" minutes");
  // 0 is allowed and asks to remove every run that has ended.
  pruneDays_->setRange(0, 3650);
  pruneDays_->setSuffix(" days");
  pruneDays_->setValue(90);
  auto* form = new QFormLayout(this);
  form->addRow(labelFor("&Runs at once", runs_), beside(runs_, resultLabel(runs_)));
  form->addRow(labelFor("&Stop a run after", stopAfter_),
               beside(stopAfter_, resultLabel(stopAfter_)));
  auto* pruneRow = new QHBoxLayout;
  pruneRow->addWidget(pruneDays_);
  pruneRow->addWidget(prune_);
  pruneRow->addWidget(resultLabel(prune_), 1);
  form->addRow(labelFor("&Prune history older than", pruneDays_), pruneRow);
  connect(runs_, &QSpinBox::valueChanged, this, [this](int count) {
    change(runs_, SettingsChange::runsAtOnce(count));
  });
  connect(stopAfter_, &QSpinBox::valueChanged, this, [this](int minutes) {
    change(stopAfter_, SettingsChange::stopAfter(minutes));
  });
  // Changing the number of days applies nothing; it is read when the button is pressed, and sent
  // only after the question is answered with yes.
  connect(prune_, &QPushButton::clicked, this, [this] {
    int days = pruneDays_->value();
    if (!asks(this, "Prune history",
              "Remove every run that ended more than " + QString::number(days) +
                  " days ago from the history? This can't be undone.",
              "Prune"))
      return;
    change(prune_, SettingsChange::prune(days));
  });
}

// Until a status report has come, the two boxes are disabled and keep their contents, so that a
// placeholder value can't be applied as a setting.
void GeneralPage::refresh() {
  const std::optional<StatusInfo>& status = model().status().info;
  bool known = status.has_value();
  for (QSpinBox* box : {runs_, stopAfter_}) box->setEnabled(known);
  if (known) {
    // A box being edited keeps what the person typed.
    QSignalBlocker quietRuns(runs_);
    // setValue emits valueChanged, which would send the value just read from veskctl back to it as
    // an edit.
    QSignalBlocker quietStop(stopAfter_);
    if (!runs_->hasFocus()) runs_->setValue(static_cast<int>(status->settings.maxRuns));
    if (!stopAfter_->hasFocus())
      stopAfter_->setValue(static_cast<int>(status->settings.runTimeoutMinutes));
  }
  prune_->setEnabled(!model().busy());
  showResults();
}

// ---------------------------------------------------------------------------------------------

AppsPage::AppsPage(Applier& applier)
    : SettingsPage(applier), apps_(new QVBoxLayout), none_(note("No app is paired yet.")) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(none_);
  layout->addLayout(apps_);
  layout->addStretch(1);
}

// Works in two steps: the groups are rebuilt only when the apps, their summaries or their
// repositories have changed, and the ticks are set from the status on every call. A rebuild
// destroys the widgets, so doing it each time would take the focus away from a box in use.
void AppsPage::refresh() {
  const std::optional<StatusInfo>& status = model().status().info;
  std::vector<std::string> wanted;
  if (status) {
    for (const StatusInfo::App& app : status->apps) {
      // One string per app holds everything its group displays: domain, summary and each
      // repository on lines of their own. An app with two repositories gives at least four lines,
      // and a change in any of them makes the string differ from the one in built_.
      std::string line = app.domain + "\n" + app.summary();
      for (const std::string& repository : model().repositoryChoices(app.domain))
        line += "\n" + repository;
      wanted.push_back(line);
    }
  }
  none_->setVisible(wanted.empty());
  if (wanted != built_) {
    emptyLayout(apps_);
    rows_.clear();
    for (const StatusInfo::App& app : status->apps) {
      auto* group = new QGroupBox(shownOnButton(app.domain));
      auto* inside = new QVBoxLayout(group);
      inside->addWidget(note(shown(app.domain) + ": " + shown(app.summary())));
      // A copy for the lambdas below, which run long after this report may have been replaced by a
      // newer one.
      std::string domain = app.domain;
      for (const std::string& repository : model().repositoryChoices(domain)) {
        auto* box = new QCheckBox(shownOnButton(repository));
        // The label is altered for display, so the exact repository name is kept as a property;
        // the loop that sets the ticks compares that one with the status.
        box->setProperty("repository", fromUtf8(repository));
        inside->addLayout(beside(box, resultLabel(box)));
        connect(box, &QCheckBox::toggled, this, [this, box, domain, repository](bool on) {
          change(box, SettingsChange::repo(repository, domain, on));
        });
      }
      auto* forget = new QPushButton("Forget " + shownOnButton(domain) + "…");
      nameAfter(forget, forget->text());
      inside->addLayout(beside(forget, resultLabel(forget)));
      connect(forget, &QPushButton::clicked, this, [this, forget, domain] {
        if (!asks(this, "Forget an app",
                  "Forget " + shown(domain) +
                      "? Its agents can no longer start runs here until you pair it again.",
                  "Forget"))
          return;
        change(forget, SettingsChange::forget(domain));
      });
      rows_.emplace_back(domain, group);
      apps_->addWidget(group);
    }
    built_ = wanted;
  }
  if (status) {
    // An app without an entry in `repos` has all its boxes cleared. Because the ticks follow the
    // report and not the click, a box whose edit failed goes back to the reported state.
    for (auto& [domain, group] : rows_) {
      auto approved = status->repos.find(domain);
      for (QCheckBox* box : group->findChildren<QCheckBox*>()) {
        // Without this, setChecked would emit toggled and apply a grant or a removal nobody asked
        // for.
        QSignalBlocker quiet(box);
        std::string repository = toUtf8(box->property("repository").toString());
        box->setChecked(approved != status->repos.end() &&
                        std::find(approved->second.begin(), approved->second.end(),
                                  repository) != approved->second.end());
      }
    }
  }
  showResults();
}

// ---------------------------------------------------------------------------------------------

ToolsPage::ToolsPage(Applier& applier)
    : SettingsPage(applier),
      allowed_(new QListWidget),
      remove_(new QPushButton("&Remove")),
      tool_(new QLineEdit),
      add_(new QPushButton("A&dd")),
      trust_(new QCheckBox("Trust &codex worktrees")),
      models_(new QFormLayout) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(labelFor("Allowed &tools beyond the defaults", allowed_));
  layout->addWidget(allowed_, 1);
  layout->addLayout(beside(remove_, resultLabel(remove_)));
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(labelFor("Allo&w one more tool", tool_));
  addRow->addWidget(tool_, 1);
  addRow->addWidget(add_);
  layout->addLayout(addRow);
  layout->addWidget(resultLabel(add_));
  layout->addLayout(beside(trust_, resultLabel(trust_)));
  layout->addWidget(note("Models"));
  layout->addLayout(models_);
  connect(remove_, &QPushButton::clicked, this, [this] {
    QListWidgetItem* item = allowed_->currentItem();
    if (item == nullptr) return;
    // The name comes from the item's data, since its text was changed for display.
    change(remove_, SettingsChange::allow(toUtf8(item->data(Qt::UserRole).toString()), false));
  });
  // Shared by the button and the Enter key, with both outcomes shown at the Add button's label. An
  // unacceptable text isn't caught here; a refusal by the Applier is what appears there.
  auto addTool = [this] {
    change(add_, SettingsChange::allow(toUtf8(tool_->text()), true));
  };
  connect(add_, &QPushButton::clicked, this, addTool);
  connect(tool_, &QLineEdit::returnPressed, this, addTool);
  connect(trust_, &QCheckBox::toggled, this, [this](bool on) {
    change(trust_, SettingsChange::trustCodex(on));
  });
}

// Draws on two reports that may arrive separately: the status gives the allowed tools and the
// trust setting, the setup report the models. The list and the form rows are rebuilt only on a
// change, while the contents of the model and effort boxes are filled anew on each call.
void ToolsPage::refresh() {
  const std::optional<StatusInfo>& status = model().status().info;
  const std::optional<SetupInfo>& setup = model().setup().info;
  QStringList tools;
  if (status)
    for (const std::string& tool : status->settings.extraAllowedTools) tools << fromUtf8(tool);
  // Compares the exact names stored with the rows, not their displayed text. An unchanged list
  // isn't touched, so the row selected for removal stays selected.
  QStringList had;
  for (int i = 0; i < allowed_->count(); ++i) had << allowed_->item(i)->data(Qt::UserRole).toString();
  if (had != tools) {
    allowed_->clear();
    for (const QString& tool : tools) {
      auto* item = new QListWidgetItem(shown(toUtf8(tool)), allowed_);
      item->setData(Qt::UserRole, tool);
    }
    // This row stands for no tool and carries no data; the Remove button is disabled while it is
    // shown.
    if (tools.isEmpty()) allowed_->addItem("None");
  }
  remove_->setEnabled(!tools.isEmpty());
  {
    QSignalBlocker quiet(trust_);
    trust_->setEnabled(status.has_value());
    if (status) trust_->setChecked(status->settings.trustCodexWorktrees);
  }
  // The models, as the setup report offers them.
  std::vector<AgentTool> present;
  if (setup)
    for (const SetupInfo::Models& entry : setup->models) present.push_back(entry.tool);
  // Tools are compared in order, because the boxes are later matched to the report's entries by
  // position alone.
  if (present != builtTools_) {
    while (models_->rowCount() > 0) models_->removeRow(0);
    modelBoxes_.clear();
    effortBoxes_.clear();
    for (const SetupInfo::Models& entry : setup->models) {
      QString name = fromUtf8(displayName(entry.tool));
      auto* modelBox = new QComboBox;
      auto* effortBox = new QComboBox;
      models_->addRow(labelFor(name + " model", modelBox), beside(modelBox, resultLabel(modelBox)));
      models_->addRow(labelFor(name + " effort", effortBox),
                      beside(effortBox, resultLabel(effortBox)));
      AgentTool tool = entry.tool;
      // Sends the model and the effort together, whichever box was used; `control` only decides
      // which label shows the outcome. The entry is looked up at the time of the choice, because
      // the report present when the boxes were built may have been replaced, and a tool no longer
      // in it is ignored.
      auto commit = [this, tool, modelBox, effortBox](QWidget* control) {
        const std::optional<SetupInfo>& report = model().setup().info;
        if (!report) return;
        auto entryOf = std::find_if(report->models.begin(), report->models.end(),
                                    [&](const SetupInfo::Models& m) { return m.tool == tool; });
        if (entryOf == report->models.end()) return;
        // The first row of each box has no data, so choosing a default leaves that field unset.
        SetupInfo::ToolModel choice;
        if (!modelBox->currentData().isNull()) choice.model = toUtf8(modelBox->currentData().toString());
        if (!effortBox->currentData().isNull()) choice.effort = toUtf8(effortBox->currentData().toString());
        change(control, SettingsChange::model(tool, choice, !entryOf->efforts.empty()));
      };
      // `activated` comes only from a choice by the user, also when the same row is chosen again,
      // and not from the filling done in refresh.
      connect(modelBox, &QComboBox::activated, this, [commit, modelBox](int) { commit(modelBox); });
      connect(effortBox, &QComboBox::activated, this, [commit, effortBox](int) { commit(effortBox); });
      modelBoxes_.emplace_back(tool, modelBox);
      effortBoxes_.emplace_back(tool, effortBox);
    }
    builtTools_ = present;
  }
  // Entry i belongs to the boxes at i, which holds because both follow the order of setup->models.
  // The bounds also make this loop do nothing without a report.
  for (std::size_t i = 0; setup && i < setup->models.size() && i < modelBoxes_.size(); ++i) {
    const SetupInfo::Models& entry = setup->models[i];
    QComboBox* modelBox = modelBoxes_[i].second;
    QComboBox* effortBox = effortBoxes_[i].second;
    QSignalBlocker quietModel(modelBox);
    QSignalBlocker quietEffort(effortBox);
    modelBox->clear();
    modelBox->addItem(fromUtf8(displayName(entry.tool)) + "'s default");
    for (const SetupInfo::Listed& choice : entry.choices)
      modelBox->addItem(shown(choice.label), fromUtf8(choice.value));
    // Row 0 is the tool's default. A model in use that isn't among the choices gives -1 and gets a
    // row of its own: with two choices the rows are 0 to 2, so it becomes row 3 and `at` is 4 - 1.
    int at = entry.now.model ? modelBox->findData(fromUtf8(*entry.now.model)) : 0;
    if (at < 0) {
      modelBox->addItem(shown(*entry.now.model), fromUtf8(*entry.now.model));
      at = modelBox->count() - 1;
    }
    modelBox->setCurrentIndex(at);
    // The efforts on offer depend on the model in use, so they are worked out afresh when the
    // report changes it.
    std::vector<std::string> efforts = SetupDraft::effortChoices(entry, entry.now.model);
    effortBox->clear();
    effortBox->addItem("Default");
    for (const std::string& effort : efforts) effortBox->addItem(shown(effort), fromUtf8(effort));
    int effortAt = entry.now.effort ? effortBox->findData(fromUtf8(*entry.now.effort)) : 0;
    // An effort that isn't on offer gives -1, which is raised to row 0, "Default".
    effortBox->setCurrentIndex(std::max(effortAt, 0));
    // Each tool has two rows, its model's and then its effort's.
    models_->setRowVisible(static_cast<int>(2 * i + 1), !entry.efforts.empty());
  }
  showResults();
}

// ---------------------------------------------------------------------------------------------

HealthPage::HealthPage(Applier& applier)
    : SettingsPage(applier), machine_(new ChecksView), vesk_(new ChecksView), problem_(note()) {
  auto* again = new QPushButton("Check &again");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(problem_);
  layout->addWidget(labelFor("This &computer", machine_));
  layout->addWidget(machine_, 1);
  layout->addWidget(labelFor("&Vesk itself", vesk_));
  layout->addWidget(vesk_, 1);
  layout->addWidget(again, 0, Qt::AlignLeft);
  connect(again, &QPushButton::clicked, this, [this] { model().askDoctor(); });
}

// Both tables come from one doctor report. Without one they get empty lists, and so show `waiting`
// as their only row. An earlier report stays on show while a new one is asked for, with a problem
// displayed above it.
void HealthPage::refresh() {
  const app::Report<DoctorInfo>& doctor = model().doctor();
  QString waiting = doctor.asking ? "Asking veskctl…" : "No report yet";
  machine_->present(doctor.info ? doctor.info->machine : std::vector<SetupInfo::Check>{}, waiting);
  vesk_->present(doctor.info ? doctor.info->vesk : std::vector<SetupInfo::Check>{}, waiting);
  problem_->setText(fromUtf8(doctor.problem));
  problem_->setVisible(!doctor.problem.empty());
}

// ---------------------------------------------------------------------------------------------

CommandLinePage::CommandLinePage(Applier& applier, std::filesystem::path folder)
    : SettingsPage(applier),
      folder_(std::move(folder)),
      state_(note()),
      command_(new QLineEdit),
      copy_(new QPushButton("Cop&y")),
      install_(new QPushButton("&Install…")),
      result_(note()) {
  command_->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note("veskctl and vesk as commands in your terminal: two links in " +
                         fromUtf8(folder_.string()) + " to the control tool."));
  layout->addWidget(state_);
  layout->addWidget(labelFor("Co&mmand that installs them, to run as root", command_));
  auto* row = new QHBoxLayout;
  row->addWidget(command_, 1);
  row->addWidget(copy_);
  layout->addLayout(row);
  layout->addWidget(install_, 0, Qt::AlignLeft);
  layout->addWidget(result_);
  layout->addStretch(1);
  // Copying needs no pkexec, so the command can be run by hand on a system where the install
  // button is hidden.
  connect(copy_, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(command_->text()); });
  connect(install_, &QPushButton::clicked, this, &CommandLinePage::install);
}

// The path of the control tool the model found, which both links will point to; nothing when it
// found none.
std::optional<std::filesystem::path> CommandLinePage::target() const {
  const std::optional<VeskCommand>& tool = model().tool();
  if (!tool) return std::nullopt;
  return tool->executable;
}

void CommandLinePage::refresh() {
  std::optional<std::filesystem::path> target = this->target();
  if (!target) {
    state_->setText("veskctl wasn't found, so there is nothing to link to.");
    for (QWidget* w : std::initializer_list<QWidget*>{command_, copy_, install_}) w->setEnabled(false);
    return;
  }
  // The links are read from the folder on every refresh, so what the page says also follows
  // changes made outside it.
  app::CommandLinks links = app::CommandLinks::read(*target, folder_);
  state_->setText(fromUtf8(links.says));
  command_->setText(fromUtf8(links.command));
  bool installed = std::holds_alternative<CommandLink::State::Installed>(links.state.kind);
  install_->setVisible(!elevator().isEmpty());
  // running_ doubles as the sign that an installation is under way; the button stays off until its
  // handler has cleared it.
  install_->setEnabled(!installed && running_ == nullptr);
}

// Runs a small shell script as root through pkexec without blocking the window. After "-c" and the
// script, "sh" fills $0, so the folder is $1 and the target $2. The quotes keep blanks in a path
// together, "--" keeps a leading "-" from being read as an option, and "&&" stops at the first
// step that fails.
void CommandLinePage::install() {
  QString pkexec = elevator();
  std::optional<std::filesystem::path> target = this->target();
  // Checked again here, because the tool or pkexec may have gone since the button was last
  // enabled.
  if (pkexec.isEmpty() || !target || running_ != nullptr) return;
  // A fixed script; the folder and the target are its arguments, never part of it.
  QStringList arguments{"/bin/sh", "-c",
                        "mkdir -p -- \"$1\" && ln -sf -- \"$2\" \"$1/veskctl\" && "
                        "ln -sf -- \"$2\" \"$1/vesk\"",
                        "sh", fromUtf8(folder_.string()), fromUtf8(target->string())};
  running_ = new QProcess(this);
  // Error messages arrive in the same stream as the output, so the one readAll below has the
  // reason for a failure.
  running_->setProcessChannelMode(QProcess::MergedChannels);
  result_->setText("… Waiting for the administrator's password");
  install_->setEnabled(false);
  connect(running_, &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
    // Made printable and trimmed, so that output of only blanks counts as empty and the exit
    // status is shown instead.
    QString said = shown(running_->readAll().toStdString()).trimmed();
    if (how == QProcess::NormalExit && status == 0) result_->setText("✓ Installed");
    else if (status == 126 || status == 127) result_->setText("✕ Not authorised: nothing was changed");
    else result_->setText("✕ " + (said.isEmpty() ? "pkexec exited with status " + QString::number(status) : said));
    // deleteLater, because the process is still sending this signal. running_ must be null before
    // refresh(), or the install button would stay disabled.
    running_->deleteLater();
    running_ = nullptr;
    refresh();
  });
  connect(running_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A process that never started doesn't emit finished, so this case cleans up here. Other
    // errors are left to the handler above, which keeps the object from being released twice.
    if (error != QProcess::FailedToStart) return;
    result_->setText("✕ pkexec didn't start");
    running_->deleteLater();
    running_ = nullptr;
    refresh();
  });
  // Started last, with both handlers connected, so that a failure to start is reported too.
  running_->start(pkexec, arguments);
}

}  // namespace vesk::settings
