#include "apps/vesk-tray/Tray.hpp"

#include <uv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "VeskKit/Format.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunPlace.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/SetupStep.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/VeskApp/HistoryText.hpp"
#include "apps/VeskApp/Home.hpp"
#include "apps/VeskApp/ListenerStart.hpp"
#include "apps/VeskApp/LoopPost.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/VeskApp/Programs.hpp"
#include "apps/VeskApp/Session.hpp"
#include "apps/VeskApp/SetupModel.hpp"
#include "apps/VeskApp/Uv.hpp"
#include "apps/VeskApp/Visible.hpp"
#include "apps/vesk-tray/Bus.hpp"
#include "apps/vesk-tray/DbusMenu.hpp"
#include "apps/vesk-tray/Launch.hpp"
#include "apps/vesk-tray/NoticeChoice.hpp"
#include "apps/vesk-tray/Notices.hpp"
#include "apps/vesk-tray/TrayItem.hpp"

namespace vesk::tray {
namespace {

// How long the icon may go without a tray host before the person is told why they see none.
constexpr std::uint64_t kHostWaitMs = 10'000;

// kHostWaitMs, or less when VESK_TRAY_HOST_WAIT_MS says so: a test hook, so that the tests need
// not wait the whole time. It can only shorten the wait.
std::uint64_t hostWaitMs() {
  const char* hook = std::getenv("VESK_TRAY_HOST_WAIT_MS");
  if (hook == nullptr || *hook == '\0') return kHostWaitMs;
  char* end = nullptr;
  unsigned long long ms = std::strtoull(hook, &end, 10);
  if (*end != '\0' || ms == 0 || ms > kHostWaitMs) return kHostWaitMs;
  return ms;
}

constexpr const char* kNoHostTitle = "Vesk can't show its icon";
constexpr const char* kNoHostText =
    "No icon can be shown: no tray host (StatusNotifierWatcher) runs in this session. On GNOME, "
    "an AppIndicator extension gives one; with other trays, a StatusNotifierItem host such as "
    "snixembed. Notices still come.";

constexpr const char* kNoTerminalTitle = "Vesk found no terminal";
constexpr const char* kNoTerminalText =
    "Vesk opens its menu in a terminal, and none was found. Set $TERMINAL to your terminal "
    "program, or install a terminal (one that provides x-terminal-emulator or "
    "xdg-terminal-exec).";

// The loop's owner on the desktop: the session's changes go to the icon, the menu and the
// notices; the menu's clicks and the notices' buttons come back here.
class Tray {
 public:
  Tray(uv_loop_t* loop, Bus& bus, VeskPaths paths, TrayPlaces places)
      : loop_(loop),
        bus_(bus),
        places_(std::move(places)),
        locale_(Locale::current()),
        home_(app::homeDirectory()),
        session_(std::move(paths),
                 app::Session::Handlers{
                     .notice = [this](const RunNotice& n) { notice(n); },
                     .answered = [this](const std::string& run) { notices_.answered(run); },
                     .changed = [this](bool) { changed(); }},
                 loop),
        item_(bus, std::string(DbusMenu::path), places_.iconTheme.string(),
              [this] { openMenuInTerminal({}); }),
        menu_(bus, DbusMenu::Handlers{.clicked = [this](const MenuAction& a) { act(a); },
                                      .opening = [this](const std::string& k) { opening(k); }}),
        notices_(
            bus,
            (places_.iconTheme / "hicolor/scalable/status/vesk-listening-symbolic.svg").string(),
            [this](const MenuAction& a) { act(a); }),
        post_(loop),
        // veskctl is looked up again at each ask: the person may install it, or link it anew,
        // while the tray runs.
        setup_({.tool = std::nullopt,
                .missingTool = app::toolNotFound(places_.bundle),
                .locate = [bundle = places_.bundle] { return VeskCommand::locate(bundle); },
                .home = home_,
                .post = post_.post(),
                .changed = [this] { show(); }}),
        listenerStart_(loop, places_.launcher, app::launcherLog(home_),
                       [this](const std::string& why) { listenerFailed(why); }),
        hostWait_(loop, [this] { noHost(); }) {}

  int run() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      signals_.push_back(std::make_unique<app::uv::Signal>(loop_, signal, [this] { quit(); }));
    }
    bus_.onClosed([this] {
      std::fprintf(stderr, "vesk-tray: the session bus went away\n");
      // Nothing can be withdrawn without the bus, and no reply will come.
      stop();
    });
    login_ = app::Autostart::state(places_.autostart);
    noticeChoice_ = TraySettings::notices(places_.settings);
    item_.onHost([this](bool shown) { hostChanged(shown); });
    notices_.onServerBack([this] { showWaitingAgain(); });
    hostWait_.start(hostWaitMs());
    menu_.start();
    item_.start();
    notices_.start();
    // Before the session's first look, which shows the menu: a veskctl that is nowhere to be
    // found says so from the first menu on.
    setup_.askSetup();
    session_.start();
    uv_run(loop_, UV_RUN_DEFAULT);
    return 0;
  }

 private:
  void changed() {
    if (session_.read().alive) listenerStart_.listening();
    // What was read changed only when the session's generation moved; an event that read
    // nothing new leaves the history as it is.
    if (session_.generation() != historyGeneration_ || historyMoves()) rebuildHistory();
    notices_.settle();
    notices_.forget([this](const std::string& run) { return session_.holds(run); });
    show();
  }

  // Whether the minute changed the history's texts: a run going now counts its minutes, and
  // at midnight "Today" becomes "Yesterday". Recorded runs' texts stay as they are otherwise.
  bool historyMoves() const {
    if (session_.calendar().startOfDay(session_.now()) != historyDay_) return true;
    return std::ranges::any_of(history_.rows, [](const RunEntry& e) { return e.isLive(); });
  }

  void rebuildHistory() {
    const app::DataRead& read = session_.read();
    std::vector<RunDay> days = recentDays(read.state, read.alive, read.records, session_.days(),
                                          session_.now(), session_.calendar(), locale_);
    // The places kept are those of the runs shown: the others go with the history they were in.
    std::map<std::filesystem::path, RunPlace> shown;
    history_ = historyText(std::move(days), session_.now(), session_.calendar(),
                           [&](const std::filesystem::path& folder) {
                             RunPlace place = placeOf(folder);
                             shown.try_emplace(folder, place);
                             return place;
                           });
    placeCache_ = std::move(shown);
    historyDay_ = session_.calendar().startOfDay(session_.now());
    historyGeneration_ = session_.generation();
  }

  void show() {
    app::MenuFacts facts{.read = session_.read(),
                         .snapshot = session_.snapshot(),
                         .paths = session_.paths(),
                         .calendar = session_.calendar(),
                         .now = session_.now(),
                         .locale = locale_,
                         .home = home_};
    MenuFacts menu = menuFacts(facts, history_, setupLines(), login_);
    if (!session_.read().alive)
      menu.listener = listenerStart_.starting() ? ListenerOffer::starting : ListenerOffer::start;
    menu.notices = noticeChoice_;
    const Glyph& glyph = session_.snapshot().glyph;
    item_.show(TrayLook::of(glyph, app::glyphWords(glyph), menu.header.back().text()));
    menu_.show(buildMenu(menu));
  }

  // A run notice, when the person's choice lets it show. One that doesn't still withdraws the
  // run's waiting notice, shown before, when it tells that the run ended.
  void notice(const RunNotice& n) {
    if (allows(noticeChoice_, n.kind)) {
      notices_.show(n, offerFor(n.run));
    } else if (n.kind != RunNotice::Kind::waiting) {
      notices_.answered(n.run);
    }
  }

  // A notification server came (back): what it shows of the runs waiting on the person now,
  // each once.
  void showWaitingAgain() {
    for (const RunState& run : session_.snapshot().waiting)
      if (std::optional<RunNotice> n = RunNotice::forEvent(RunEvent::waiting(run))) notice(*n);
  }

  void hostChanged(bool shown) {
    bool before = std::exchange(iconShown_, shown);
    if (shown) {
      hostWait_.stop();
    } else if (before && !toldNoHost_) {
      hostWait_.start(hostWaitMs());
    }
  }

  // Once a session: the person would otherwise never learn why there is no icon.
  void noHost() {
    if (iconShown_ || toldNoHost_) return;
    toldNoHost_ = true;
    std::fprintf(stderr, "vesk-tray: %s\n", kNoHostText);
    notices_.message(kNoHostTitle, kNoHostText);
  }

  RunPlace placeOf(const std::filesystem::path& folder) {
    auto [at, added] = placeCache_.try_emplace(folder);
    if (added) at->second = RunPlace::fromFolder(folder);
    return at->second;
  }

  // What a notice of run `runId` can offer: found among the runs going on, else the records.
  DesktopNotices::Offer offerFor(const std::string& runId) {
    std::optional<RunEntry> entry;
    const VeskSnapshot& s = session_.snapshot();
    for (const auto* runs : {&s.waiting, &s.running})
      for (const RunState& run : *runs)
        if (!entry && run.id() == runId) entry = RunEntry::fromRun(run);
    std::span<const RunRecord> records = session_.read().records;
    for (auto at = records.rbegin(); !entry && at != records.rend(); ++at)
      if (at->id() == runId) entry = RunEntry::fromRecord(*at);
    if (!entry) return {};
    return {.resume = resumeCommandOf(*entry), .link = entry->link()};
  }

  void opening(const std::string& key) {
    if (key == "root") {
      // The person may have changed the entries, or a branch, since the menu was last open.
      login_ = app::Autostart::state(places_.autostart);
      placeCache_.clear();
      rebuildHistory();
      show();
    } else if (key == "setup" && !setup_.setup().asking) {
      // One ask at a time: a veskctl that hangs is not started again at every opening.
      setup_.askSetup();
      // A veskctl that is nowhere to be found says so at once; an answer shows when it comes.
      if (!setup_.setup().asking) show();
    }
  }

  // The summaries of the last setup report that read, under why the last ask gave none.
  SetupLines setupLines() const {
    const app::Report<SetupInfo>& report = setup_.setup();
    SetupLines lines{.steps = {}, .problem = report.problem};
    if (report.info) {
      for (SetupStep step : allCases<SetupStep>()) {
        lines.steps.emplace_back(std::string(title(step)),
                                 app::visible(summary(step, *report.info, home_)));
      }
    } else if (lines.problem.empty()) {
      lines.problem = "Asking veskctl…";
    }
    return lines;
  }

  void act(const MenuAction& action) {
    switch (action.kind) {
      case MenuAction::Kind::none:
        return;
      case MenuAction::Kind::resume:
        if (!Launch::inTerminal(loop_, Launch::shell(action.text))) {
          std::fprintf(stderr, "vesk-tray: no terminal to resume in; the command is: %s\n",
                       action.text.c_str());
          notices_.message("No terminal found", "Run this in a terminal:\n" + action.text);
        }
        return;
      case MenuAction::Kind::openLink:
        if (!Launch::openLink(loop_, action.text))
          std::fprintf(stderr, "vesk-tray: xdg-open didn't start for %s\n", action.text.c_str());
        return;
      case MenuAction::Kind::showHistory:
        // --history prints and ends; a pager keeps it on screen. vesk-menu's path is the
        // shell's $0, never part of the script.
        openInTerminal({"sh", "-c",
                        "if command -v less >/dev/null; then \"$0\" --history "
                        "| less -R; else \"$0\" --history; printf '\\n'; "
                        "read -r _; fi",
                        places_.menu.string()});
        return;
      case MenuAction::Kind::showSetup:
        openMenuInTerminal({"--setup"});
        return;
      case MenuAction::Kind::setUp:
      case MenuAction::Kind::settings: {
        std::vector<std::string> window{places_.settingsWindow.string(), "--bundle",
                                        places_.bundle.string()};
        if (action.kind == MenuAction::Kind::setUp) window.emplace_back("--setup");
        if (!Launch::start(loop_, window))
          std::fprintf(stderr, "vesk-tray: %s didn't start\n", window.front().c_str());
        return;
      }
      case MenuAction::Kind::login: {
        std::expected<void, std::string> done = app::Autostart::carryOut(
            action.login, places_.autostart, places_.launcher, places_.tray);
        if (!done) {
          std::fprintf(stderr, "vesk-tray: start at login: %s\n", done.error().c_str());
          notices_.message("Couldn't change start at login", done.error());
        }
        login_ = app::Autostart::state(places_.autostart);
        show();
        return;
      }
      case MenuAction::Kind::listen:
        listenerStart_.start();
        show();
        return;
      case MenuAction::Kind::notices: {
        noticeChoice_ = action.notices;
        std::expected<void, std::string> kept =
            TraySettings::keepNotices(places_.settings, action.notices);
        if (!kept) {
          std::fprintf(stderr, "vesk-tray: desktop notices: %s\n", kept.error().c_str());
          notices_.message("Couldn't keep the choice of notices", kept.error());
        }
        show();
        return;
      }
      case MenuAction::Kind::quit:
        quit();
        return;
    }
  }

  void listenerFailed(const std::string& why) {
    std::fprintf(stderr, "vesk-tray: couldn't start the listener: %s\n", why.c_str());
    notices_.message("Couldn't start the listener", why);
    show();
  }

  void openMenuInTerminal(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), places_.menu.string());
    openInTerminal(arguments);
  }

  // vesk-menu in a terminal; without one, the person is told how to get one: a click that
  // does nothing would say nothing.
  void openInTerminal(const std::vector<std::string>& program) {
    if (Launch::inTerminal(loop_, program)) return;
    std::fprintf(stderr, "vesk-tray: no terminal to open vesk-menu in\n");
    notices_.message(kNoTerminalTitle, kNoTerminalText);
  }

  // The run notices go first: their buttons would do nothing once the tray is gone.
  void quit() {
    if (quitting_) return;
    quitting_ = true;
    session_.stop();
    signals_.clear();
    notices_.withdrawAll([this] { uv_stop(loop_); });
  }

  void stop() {
    if (!quitting_) {
      quitting_ = true;
      session_.stop();
      signals_.clear();
    }
    uv_stop(loop_);
  }

  uv_loop_t* loop_;
  Bus& bus_;
  TrayPlaces places_;
  Locale locale_;
  std::string home_;
  app::Session session_;
  TrayItem item_;
  DbusMenu menu_;
  DesktopNotices notices_;
  app::LoopPost post_;
  app::SetupModel setup_;  // only its setup report: the Setup submenu's summaries
  app::ListenerStart listenerStart_;
  MenuText history_{};                   // the recent days of the history, as the menu shows them
  Instant historyDay_{};                 // the start of the day they were built on
  std::uint64_t historyGeneration_ = 0;  // the session's generation they were built from
  std::map<std::filesystem::path, RunPlace> placeCache_{};
  LoginItem login_{};
  NoticeChoice noticeChoice_ = NoticeChoice::all;
  app::uv::Timer hostWait_;  // runs while no tray host shows the icon
  bool iconShown_ = false;
  bool toldNoHost_ = false;
  bool quitting_ = false;
  std::vector<std::unique_ptr<app::uv::Signal>> signals_{};
};

}  // namespace

int runTray(uv_loop_s* loop, const VeskPaths& paths, const TrayPlaces& places) {
  std::expected<std::unique_ptr<Bus>, std::string> bus = Bus::open(loop);
  if (!bus) {
    std::fprintf(stderr, "vesk-tray: %s\n", bus.error().c_str());
    return 1;
  }
  std::expected<bool, std::string> ours = (*bus)->ownName(kTrayBusName);
  if (!ours) {
    std::fprintf(stderr, "vesk-tray: %s\n", ours.error().c_str());
  } else if (!*ours) {
    std::fprintf(stderr, "vesk-tray: vesk-tray already runs in this session\n");
    return 0;
  }
  int status = 0;
  {
    Tray tray(loop, **bus, paths, places);
    status = tray.run();
  }
  bus->reset();
  return status;
}

}  // namespace vesk::tray
