/*
 * Lets a person work through the setup steps, mostly by editing a draft that the model holds. On
 * the folder, pairing, repository, run and model pages a control writes its choice to the draft
 * and calls the page's refresh(), which redraws from report and draft; the commands that follow
 * from the draft run only on Apply or Pair. The machine page only shows checks, and the login page
 * acts at once. As refresh() often runs inside a control's own signal, controls are replaced only
 * when the set on offer differs from the one built.
 */
#include "apps/vesk-settings/StepPages.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "VeskKit/LoginItem.hpp"
#include "apps/vesk-settings/ChecksView.hpp"
#include "apps/vesk-settings/CommandsBox.hpp"
#include "apps/vesk-settings/Texts.hpp"
#include "apps/VeskApp/Autostart.hpp"

namespace vesk::settings {
namespace {

// What came of the last apply `by` started, one line a command and a line for each of what
// the tool said; "" when it started none.
QString outcomeText(const Applier& applier, const void* by) {
  const std::vector<app::CommandRun>* ran = applier.ranFor(by);
  if (ran == nullptr) return {};
  QStringList lines;
  // A command whose tool said two things adds three entries: its runRow, then the two indented by
  // four spaces.
  for (const app::CommandRun& run : *ran) {
    lines << runRow(run);
    for (const std::string& line : run.said) lines << "    " + fromUtf8(line);
  }
  return lines.join('\n');
}

}  // namespace

// ---------------------------------------------------------------------------------------------

MachinePage::MachinePage(Applier& applier)
    : StepPage(SetupStep::machine, applier), checks_(new ChecksView) {
  auto* again = new QPushButton("Check &again");
  body()->addWidget(labelFor("&Checks of this computer", checks_));
  body()->addWidget(checks_, 1);
  body()->addWidget(again, 0, Qt::AlignLeft);
  connect(again, &QPushButton::clicked, this, [this] { model().askSetup(); });
}

void MachinePage::refresh() {
  StepPage::refresh();
  // Without a report the view gets an empty list, so checks from an earlier report don't stay on
  // the page.
  checks_->present(info() != nullptr ? info()->machine : std::vector<SetupInfo::Check>{},
                   "No checks reported yet");
}

// ---------------------------------------------------------------------------------------------

FoldersPage::FoldersPage(Applier& applier)
    : StepPage(SetupStep::folders, applier), folders_(new QListWidget), addProblem_(note()) {
  auto* add = new QPushButton("Add a f&older…");
  body()->addWidget(labelFor("Fol&ders searched for clones (ticked: searched)", folders_));
  body()->addWidget(folders_, 1);
  body()->addWidget(add, 0, Qt::AlignLeft);
  body()->addWidget(addProblem_);
  addProblem_->setVisible(false);
  addCommands();
  connect(add, &QPushButton::clicked, this, &FoldersPage::addFolder);
  // Only the path is passed on, not the new tick: the draft decides what is ticked, and refresh()
  // writes that back to the row.
  connect(folders_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    model().tickFolder(toUtf8(item->data(Qt::UserRole).toString()));
    refresh();  // the model says nothing of edits to the draft: the page shows them itself
  });
}

void FoldersPage::addFolder() {
  QString chosen = QFileDialog::getExistingDirectory(this, "Add a folder",
                                                     fromUtf8(model().home()));
  // The dialog gives an empty string when it is cancelled; the draft and any earlier problem then
  // stay as they are.
  if (chosen.isEmpty()) return;
  std::expected<std::string, std::string> added = model().addFolder(toUtf8(chosen));
  addProblem_->setText(added ? QString() : fromUtf8(added.error()));
  addProblem_->setVisible(!added);
  refresh();
}

void FoldersPage::refresh() {
  StepPage::refresh();
  const std::optional<SetupDraft>& draft = model().draft();
  std::vector<std::string> paths;
  if (draft && info() != nullptr) paths = draft->shownFolders(*info());
  // Writing a row's text, data or tick emits itemChanged, whose handler would call tickFolder for
  // rows nobody clicked. The view still repaints, since only the widget's own signals are held
  // back, not its model's.
  QSignalBlocker quiet(folders_);
  // Rows are rewritten in place while the count matches, so a tick doesn't lose the selection or
  // the scroll position. With 3 rows and 4 paths the list is emptied and all 4 are made anew.
  if (folders_->count() != static_cast<int>(paths.size())) folders_->clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    int row = static_cast<int>(i);
    QListWidgetItem* item = folders_->item(row);
    if (item == nullptr) {
      item = new QListWidgetItem(folders_);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    item->setText(shown(paths[i]));
    item->setData(Qt::UserRole, fromUtf8(paths[i]));
    // paths has entries only when there is a draft, so draft can be dereferenced inside this loop.
    bool ticked = std::find(draft->folders.begin(), draft->folders.end(), paths[i]) !=
                  draft->folders.end();
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
}

// ---------------------------------------------------------------------------------------------

PairPage::PairPage(Applier& applier)
    : StepPage(SetupStep::pair, applier),
      line_(new QLineEdit),
      verdict_(note()),
      pair_(new QPushButton("&Pair")),
      outcome_(note()),
      paired_(note()) {
  line_->setPlaceholderText("veskctl pair github.com ABCD-1234");
  verdict_->setObjectName("verdict");
  auto* row = new QHBoxLayout;
  row->addWidget(line_, 1);
  row->addWidget(pair_);
  body()->addWidget(
      note("Paste the line the app shows when you add this computer to it."));
  body()->addWidget(labelFor("Pairing &line", line_));
  body()->addLayout(row);
  body()->addWidget(verdict_);
  body()->addWidget(outcome_);
  body()->addWidget(paired_);
  body()->addStretch(1);
  // Each keystroke goes into the draft first, because refresh() takes the verdict from the model
  // and not from the field.
  connect(line_, &QLineEdit::textChanged, this, [this](const QString& text) {
    model().editDraft([&](SetupDraft& draft) { draft.pairLine = toUtf8(text); });
    refresh();
  });
  // Without this, eventFilter() never sees the field's keys.
  line_->installEventFilter(this);
  connect(pair_, &QPushButton::clicked, this, [this] {
    // Only a line the verdict reads gives a command; anything else runs nothing.
    applier_.apply(this, model().commands(SetupStep::pair), SetupStep::pair);
  });
}

bool PairPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == line_ && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    // Enter in the field means Pair. The key is swallowed even while the button is disabled, as it
    // would otherwise reach the wizard and press its default button, leaving the page with the
    // line unpaired.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (pair_->isEnabled()) pair_->click();
      return true;
    }
  }
  return StepPage::eventFilter(watched, event);
}

void PairPage::refresh() {
  StepPage::refresh();
  // A line that was paired is taken out of the draft: the field follows.
  const std::optional<SetupDraft>& draft = model().draft();
  // ranFor() limits the clearing to a page that has started an apply: text in the field stays when
  // the draft's line is empty for some other reason.
  if (draft && draft->pairLine.empty() && !line_->text().isEmpty() &&
      applier_.ranFor(this) != nullptr) {
    // clear() emits textChanged, which would edit the draft and enter refresh() again from within
    // itself.
    QSignalBlocker quiet(line_);
    line_->clear();
  }
  app::PairVerdict verdict = model().pairVerdict();
  // An empty field shows no verdict at all, so this has to come after the clearing above.
  verdict_->setText(line_->text().isEmpty() ? QString() : fromUtf8(verdict.says));
  // eventFilter() asks this button whether it is enabled, so the same condition governs both the
  // click and the Enter key.
  pair_->setEnabled(verdict.line.has_value() && !model().busy());
  outcome_->setText(outcomeText(applier_, this));
  // The paired apps come from the status report, not the setup report that info() gives, so either
  // can be there without the other. No status report and a report without apps read the same
  // below.
  const std::optional<StatusInfo>& status = model().status().info;
  QStringList apps;
  if (status)
    for (const StatusInfo::App& app : status->apps)
      apps << shown(app.domain) + ": " + shown(app.summary());
  paired_->setText(apps.isEmpty() ? "Nothing paired yet." : "Paired: " + apps.join("; "));
}

// ---------------------------------------------------------------------------------------------

RepositoriesPage::RepositoriesPage(Applier& applier)
    : StepPage(SetupStep::repositories, applier),
      apps_(new QVBoxLayout),
      large_(note()),
      none_(note("Once an app is paired, the repositories it may run in are chosen here.")) {
  body()->addWidget(none_);
  body()->addLayout(apps_);
  body()->addWidget(large_);
  body()->addStretch(1);
  addCommands();
}

void RepositoriesPage::refresh() {
  StepPage::refresh();
  // Stays empty until there are both a report and a draft; the page then shows only its note about
  // pairing.
  std::map<std::string, std::vector<std::string>> wanted;
  if (info() != nullptr && model().draft())
    for (const SetupInfo::App& app : info()->apps)
      wanted[app.domain] = model().repositoryChoices(app.domain);
  none_->setVisible(wanted.empty());
  // Ticking a box calls refresh() from that box's own signal. Comparing with built_ leaves the
  // boxes alone then, as a tick changes the draft and not necessarily the choices.
  if (wanted != built_) {
    emptyLayout(apps_);
    // boxes_ points into the layout just emptied, so the two are cleared together; otherwise the
    // loop further down would write to boxes that are no longer on the page.
    boxes_.clear();
    for (const auto& [domain, repositories] : wanted) {
      auto* group = new QGroupBox(shownOnButton(domain));
      auto* inside = new QVBoxLayout(group);
      for (const std::string& repository : repositories) {
        auto* box = new QCheckBox(shownOnButton(repository));
        // The label went through shownOnButton and may differ from the name, so the name itself is
        // kept here for the lookup in the draft.
        box->setProperty("repository", fromUtf8(repository));
        inside->addWidget(box);
        boxes_.emplace_back(domain, box);
        // Domain and repository are captured as copies, because wanted is gone once refresh()
        // returns while the box lives on.
        connect(box, &QCheckBox::toggled, this, [this, domain, repository] {
          model().tickRepository(domain, repository);
          refresh();
        });
      }
      if (repositories.empty()) inside->addWidget(note("No clones found for this app."));
      apps_->addWidget(group);
    }
    built_ = wanted;
  }
  const std::optional<SetupDraft>& draft = model().draft();
  for (auto& [domain, box] : boxes_) {
    // setChecked emits toggled on a change, and its handler would pass the page's own update to
    // tickRepository as if a person had clicked.
    QSignalBlocker quiet(box);
    bool on = false;
    if (draft) {
      // A domain the draft has no entry for counts as nothing approved, so all its boxes are
      // unticked.
      auto approved = draft->approved.find(domain);
      on = approved != draft->approved.end() &&
           approved->second.contains(toUtf8(box->property("repository").toString()));
    }
    box->setChecked(on);
  }
  QStringList large;
  if (draft && info() != nullptr)
    for (const std::string& domain : draft->largeApprovals(*info())) large << shown(domain);
  large_->setText(large.isEmpty() ? QString()
                                  : "Many repositories for " + large.join(", ") +
                                        ": each of them may be worked in by anyone who can "
                                        "summon an agent there.");
}

// ---------------------------------------------------------------------------------------------

RunsPage::RunsPage(Applier& applier)
    : StepPage(SetupStep::runs, applier),
      runs_(new QVBoxLayout),
      modes_(new QVBoxLayout),
      runGroup_(new QButtonGroup(this)),
      modeGroup_(new QButtonGroup(this)) {
  auto* runBox = new QGroupBox("How runs &open");
  runBox->setLayout(runs_);
  auto* modeBox = new QGroupBox("Permission mo&de");
  modeBox->setLayout(modes_);
  body()->addWidget(runBox);
  body()->addWidget(modeBox);
  body()->addStretch(1);
  addCommands();
  // Picking another radio button toggles two of them, the old one off and the new one on. Only the
  // one going on carries the value to store.
  connect(runGroup_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
    if (!on) return;
    std::string run = toUtf8(b->property("value").toString());
    model().editDraft([&](SetupDraft& draft) { draft.run = run; });
    refresh();
  });
  connect(modeGroup_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
    if (!on) return;
    std::string mode = toUtf8(b->property("value").toString());
    model().editDraft([&](SetupDraft& draft) { draft.permissionMode = mode; });
    refresh();
  });
}

void RunsPage::refresh() {
  StepPage::refresh();
  const SetupInfo* report = info();
  const std::optional<SetupDraft>& draft = model().draft();
  // "headless" always; "herdr" where the report has it or it is in use; any other mode in use.
  std::vector<std::string> runs{"headless"};
  if (report != nullptr && (report->herdr || report->run == "herdr")) runs.push_back("herdr");
  // Keeps the mode in use on offer even when it is neither of the known two: a report without
  // herdr whose run is "other" gives "headless", "other".
  if (report != nullptr && std::find(runs.begin(), runs.end(), report->run) == runs.end())
    runs.push_back(report->run);
  std::vector<std::string> modes;
  if (report != nullptr)
    for (const SetupInfo::Mode& mode : report->permissionModes) modes.push_back(mode.mode);
  if (runs != builtRuns_) {
    emptyLayout(runs_);
    // The group keeps its own list of buttons apart from the layout. Old ones have to leave it
    // too, or they would still take part in the exclusive choice and in the loop that sets the
    // checks.
    for (QAbstractButton* b : runGroup_->buttons()) runGroup_->removeButton(b);
    for (const std::string& run : runs) {
      QString text = run == "headless" ? "In the background"
                     : run == "herdr"  ? "In herdr, where you can watch each run"
                                       : shownOnButton(run);
      auto* radio = new QRadioButton(text);
      // The text is wording for people; this property holds the value that is written to the draft
      // and compared with it.
      radio->setProperty("value", fromUtf8(run));
      runGroup_->addButton(radio);
      runs_->addWidget(radio);
    }
    builtRuns_ = runs;
  }
  // Without a report modes is empty, which says nothing about the modes there are, so the buttons
  // already built stay.
  if (report != nullptr && modes != builtModes_) {
    emptyLayout(modes_);
    for (QAbstractButton* b : modeGroup_->buttons()) modeGroup_->removeButton(b);
    for (const SetupInfo::Mode& mode : report->permissionModes) {
      auto* radio = new QRadioButton(shownOnButton(mode.mode));
      radio->setProperty("value", fromUtf8(mode.mode));
      // The explanation is a separate label below the button; repeating it here lets a screen
      // reader give it along with the button.
      radio->setAccessibleDescription(shown(mode.means));
      QLabel* means = note(shown(mode.means));
      means->setIndent(24);
      modeGroup_->addButton(radio);
      modes_->addWidget(radio);
      modes_->addWidget(means);
    }
    builtModes_ = modes;
  }
  for (QAbstractButton* b : runGroup_->buttons()) {
    QSignalBlocker quiet(b);
    // Compared with the draft and not the report, so a choice that hasn't been applied yet stays
    // selected.
    b->setChecked(draft && toUtf8(b->property("value").toString()) == draft->run);
  }
  for (QAbstractButton* b : modeGroup_->buttons()) {
    QSignalBlocker quiet(b);
    b->setChecked(draft && toUtf8(b->property("value").toString()) == draft->permissionMode);
  }
}

// ---------------------------------------------------------------------------------------------

ModelsPage::ModelsPage(Applier& applier)
    : StepPage(SetupStep::models, applier),
      form_(new QFormLayout),
      none_(note("Once an app is paired, each agent tool's model is chosen here.")) {
  body()->addWidget(none_);
  body()->addLayout(form_);
  body()->addStretch(1);
  addCommands();
}

void ModelsPage::refresh() {
  StepPage::refresh();
  const SetupInfo* report = info();
  const std::optional<SetupDraft>& draft = model().draft();
  // Left empty when the report or the draft is missing, which removes all rows below.
  std::vector<SetupInfo::Models> entries;
  if (report != nullptr && draft) entries = report->models;
  none_->setVisible(entries.empty());
  bool same = entries.size() == rows_.size();
  // Rows are kept only for the same tools in the same order. Testing same first also keeps the
  // index within rows_ when the sizes differ.
  for (std::size_t i = 0; same && i < entries.size(); ++i) same = entries[i].tool == rows_[i].tool;
  if (!same) {
    while (form_->rowCount() > 0) form_->removeRow(0);
    // removeRow deletes the widgets of the row, so the pointers kept in rows_ have to go with
    // them.
    rows_.clear();
    for (const SetupInfo::Models& entry : entries) {
      Row row{.tool = entry.tool, .model = new QComboBox, .effortLabel = nullptr,
              .effort = new QComboBox};
      QString tool = fromUtf8(displayName(entry.tool));
      form_->addRow(labelFor(tool + " model", row.model), row.model);
      row.effortLabel = labelFor(tool + " effort", row.effort);
      form_->addRow(row.effortLabel, row.effort);
      AgentTool which = entry.tool;
      // activated comes only from a person's choice and not from setCurrentIndex, so the
      // selections refresh() makes don't come back as edits.
      connect(row.model, &QComboBox::activated, this, [this, which, combo = row.model](int) {
        // The first item is added without data, so its value is null and the pick becomes nullopt,
        // the tool's own default.
        QVariant value = combo->currentData();
        model().pickModel(which, value.isNull() ? std::nullopt
                                                : std::optional(toUtf8(value.toString())));
        refresh();
      });
      connect(row.effort, &QComboBox::activated, this, [this, which, combo = row.effort](int) {
        QVariant value = combo->currentData();
        model().pickEffort(which, value.isNull() ? std::nullopt
                                                 : std::optional(toUtf8(value.toString())));
        refresh();
      });
      rows_.push_back(row);
    }
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // rows_ now matches entries one to one, either found the same or just rebuilt, so one index
    // serves both. Having entries also means there is a draft, which the lookup below
    // dereferences.
    const SetupInfo::Models& entry = entries[i];
    Row& row = rows_[i];
    // Stays without model and effort when the draft has nothing for this tool; both boxes then
    // show their first item.
    SetupInfo::ToolModel picked;
    if (auto at = draft->models.find(entry.tool); at != draft->models.end()) picked = at->second;
    // Each list is written again only when what it offers changed, keeping the open popup.
    QStringList offered{fromUtf8(displayName(entry.tool)) + "'s default"};
    for (const SetupInfo::Listed& choice : entry.choices) offered << shown(choice.label);
    QStringList had;
    for (int k = 0; k < row.model->count(); ++k) had << row.model->itemText(k);
    QSignalBlocker quietModel(row.model);
    // had also counts an item added below for an unlisted model. The lists then differ, so that
    // item is dropped here and added again only if it is still picked.
    if (had != offered) {
      row.model->clear();
      row.model->addItem(offered[0]);
      for (const SetupInfo::Listed& choice : entry.choices)
        row.model->addItem(shown(choice.label), fromUtf8(choice.value));
    }
    // Index 0 is the default. findData gives -1 only for a picked model that isn't listed: with
    // two choices the box holds 3 items, the model becomes the fourth, and at is 3.
    int at = picked.model ? row.model->findData(fromUtf8(*picked.model)) : 0;
    if (at < 0) {  // a model the report does not list: shown as it is
      row.model->addItem(shown(*picked.model), fromUtf8(*picked.model));
      at = row.model->count() - 1;
    }
    row.model->setCurrentIndex(at);
    // Which efforts there are depends on the model picked, so this list is filled anew on each
    // refresh.
    std::vector<std::string> efforts = SetupDraft::effortChoices(entry, picked.model);
    QSignalBlocker quietEffort(row.effort);
    row.effort->clear();
    row.effort->addItem("Default");
    for (const std::string& effort : efforts) row.effort->addItem(shown(effort), fromUtf8(effort));
    int effortAt = picked.effort ? row.effort->findData(fromUtf8(*picked.effort)) : 0;
    // An effort that isn't offered for this model is found at -1, which becomes 0 and shows as
    // "Default".
    row.effort->setCurrentIndex(std::max(effortAt, 0));
    // With no efforts to choose from, the whole row goes, label included.
    form_->setRowVisible(row.effort, !efforts.empty());
  }
}

// ---------------------------------------------------------------------------------------------

LoginPage::LoginPage(Applier& applier, std::filesystem::path autostart,
                     std::filesystem::path launcher, std::filesystem::path tray)
    : StepPage(SetupStep::login, applier),
      login_(new QCheckBox("&Start Vesk at login")),
      byTool_(note("veskctl's own login entry starts the listener now; unticking turns it off "
                   "too.")),
      outcome_(note()),
      autostart_(std::move(autostart)),
      launcher_(std::move(launcher)),
      tray_(std::move(tray)) {
  body()->addWidget(note(
      "When on, the listener starts when you log in, and the tray icon with it, so that the "
      "apps you paired can reach this computer. When off, nothing of Vesk starts at login."));
  body()->addWidget(login_);
  body()->addWidget(byTool_);
  body()->addWidget(outcome_);
  body()->addStretch(1);
  // This switch takes effect at once: the page adds no command list, so there is no Apply to wait
  // for.
  connect(login_, &QCheckBox::toggled, this, [this](bool on) {
    // The state is read again at the moment of the click, as the action depends on what starts
    // Vesk at login now and not on what the page last showed.
    LoginAction action = app::Autostart::switchTo(app::Autostart::state(autostart_), on);
    std::expected<void, std::string> done =
        app::Autostart::carryOut(action, autostart_, launcher_, tray_);
    outcome_->setText(done ? QString(on ? "✓ Starts at login" : "✓ Doesn't start at login")
                           : "✕ " + shown(done.error()));
    // Sets the box from the state that really came about, so a switch that failed doesn't leave
    // its tick standing.
    refresh();
  });
}

void LoginPage::refresh() {
  StepPage::refresh();
  LoginItem now = app::Autostart::state(autostart_);
  // Without this, setting the box would emit toggled and carry out a login change just because the
  // page was redrawn.
  QSignalBlocker quiet(login_);
  login_->setChecked(now.isOn());
  byTool_->setVisible(std::holds_alternative<LoginItem::Veskctl>(now.kind));
}

}  // namespace vesk::settings
