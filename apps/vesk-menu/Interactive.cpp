#include "apps/vesk-menu/Interactive.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "VeskKit/FolderWatcher.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "apps/VeskApp/Home.hpp"
#include "apps/VeskApp/ListenerStart.hpp"
#include "apps/VeskApp/LoopPost.hpp"
#include "apps/VeskApp/Programs.hpp"
#include "apps/VeskApp/Session.hpp"
#include "apps/VeskApp/SetupModel.hpp"
#include "apps/VeskApp/Uv.hpp"
#include "apps/vesk-menu/Keys.hpp"
#include "apps/vesk-menu/LinkInstall.hpp"
#include "apps/vesk-menu/NoticeBoard.hpp"
#include "apps/vesk-menu/RawTerminal.hpp"
#include "apps/vesk-menu/Screen.hpp"

namespace vesk::menu {

using namespace app;

namespace {

using Clock = NoticeBoard::Clock;

// The loop's owner: it wires the data directory, the keys, the signals and the timers to the
// screen, and draws after each of them.
class Interactive {
 public:
  Interactive(uv_loop_t* loop, VeskPaths paths, std::filesystem::path bundle,
              const Autostart::Places& login, bool colour)
      : loop_(loop),
        bundle_(std::move(bundle)),
        colour_(colour),
        locale_(Locale::current()),
        home_(app::homeDirectory()),
        terminal_(STDIN_FILENO, STDOUT_FILENO),
        session_(std::move(paths),
                 Session::Handlers{
                     .notice = [this](const RunNotice& n) { showNotice(n); },
                     .answered = [this](const std::string& run) { notices_.withdrawWaiting(run); },
                     .changed = [this](bool filesRead) { dataChanged(filesRead); }},
                 loop),
        stepsWatch_([this] { stepsChanged(); }, loop),
        post_(loop),
        setup_(setupOptions()),
        noticeTimer_(loop, [this] { noticesDue(); }),
        // The screen says why itself, from listenerLine.
        listenerStart_(loop, login.launcher, launcherLog(home_),
                       [this](const std::string& /*why*/) { draw(); }) {
    screen_.setup().attach(&setup_, login);
  }

  int run(Options::Opens opens) {
    if (!terminal_.enter()) {
      std::fprintf(stderr,
                   "vesk-menu: standard input is not a terminal; --once, --history and --follow "
                   "work without one\n");
      return 1;
    }
    // The terminal was taken first: the loop makes the input non-blocking, and the terminal
    // has to know the flags as they were.
    input_ = std::make_unique<uv::Readable>(loop_, STDIN_FILENO, [this] { readKeys(); });
    for (int signal : kEndingSignals) {
      signals_.push_back(
          std::make_unique<uv::Signal>(loop_, signal, [this, signal] { quit(signal); }));
    }
    signals_.push_back(std::make_unique<uv::Signal>(loop_, SIGWINCH, [this] {
      resized_ = true;
      draw();
    }));
    signals_.push_back(std::make_unique<uv::Signal>(loop_, SIGTSTP, [this] { suspend(); }));
    session_.start();
    if (opens != Options::Opens::menu) {
      char32_t key = opens == Options::Opens::setup ? U's' : U',';
      if (screen_.press(Key{.kind = Key::Kind::character, .character = key}, facts()) ==
          Screen::Reply::askSetup) {
        askReports();
      }
    }
    draw();
    uv_run(loop_, UV_RUN_DEFAULT);
    return endedBy_ != 0 ? 128 + endedBy_ : 0;
  }

 private:
  MenuFacts facts() const {
    return MenuFacts{.read = session_.read(),
                     .snapshot = session_.snapshot(),
                     .paths = session_.paths(),
                     .calendar = session_.calendar(),
                     .now = session_.now(),
                     .locale = locale_,
                     .home = home_,
                     .watchError = session_.watchError(),
                     .progressWatchError = progressWatchError(),
                     .days = &session_.days(),
                     .ids = &session_.ids()};
  }

  // Why the progress files are not followed while the steps screen shows. A folder of progress
  // files that is not there yet is no fault: the data directory's watch sees it come.
  std::error_code progressWatchError() const {
    std::error_code error = stepsWatch_.error();
    return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
  }

  // Whether a frame the same as the last one written is written again: always after what the
  // person did (a key may be asking for a clean screen), only when it differs after a change
  // of the data or the clock, so that the terminal does no work for what changed nothing.
  enum class Repaint { always, whenChanged };

  void draw(Repaint repaint = Repaint::always) {
    if (!drawing_) return;
    Size size = terminal_.size();
    screen_.listenerStart(listenerLine());
    Page page = screen_.page(facts(), notices_.shown(), size.rows);
    Frame frame = drawFrame(page, size, colour_, screen_.scroll, screen_.toEnd());
    screen_.scroll = frame.scroll;
    shownRows_ = std::move(frame.rows);
    // After a resize the terminal may keep pieces of the old screen where the new one writes
    // nothing (some rewrap it): clear it first, once.
    if (resized_) frame.bytes.insert(0, "\x1b[2J");
    resized_ = false;
    if (repaint == Repaint::whenChanged && frame.bytes == written_) return;
    if (!terminal_.write(frame.bytes)) {
      quit();
      return;
    }
    written_ = std::move(frame.bytes);
  }

  // How starting the listener goes, while no listener runs.
  std::optional<Line> listenerLine() const {
    if (session_.read().alive) return std::nullopt;
    if (listenerStart_.starting()) return line("Starting the listener…", Tone::dim);
    if (!listenerStart_.failure().empty())
      return line("Couldn't start the listener: " + listenerStart_.failure(), Tone::bad);
    return std::nullopt;
  }

  // veskctl is looked up again before each run of it: the person may install it, or link it
  // anew, while the menu runs.
  SetupModel::Options setupOptions() {
    return SetupModel::Options{
        .tool = VeskCommand::locate(bundle_),
        .missingTool = toolNotFound(bundle_),
        .locate = [bundle = bundle_] { return VeskCommand::locate(bundle); },
        .home = home_,
        .post = post_.post(),
        .changed = [this] { draw(Repaint::whenChanged); },
    };
  }

  bool showsSetup() const {
    return screen_.view() == Screen::View::setup || screen_.view() == Screen::View::settings;
  }

  void dataChanged(bool filesRead) {
    // An app paired a moment ago connects in the listener's state: the status report says how.
    if (filesRead && showsSetup() && !setup_.status().asking) setup_.askStatus();
    if (session_.read().alive) listenerStart_.listening();
    if (session_.generation() != generation_) {
      generation_ = session_.generation();
      screen_.dataChanged();
    }
    if (filesRead) screen_.forgetPlaces();
    // Without a watch of their own the progress lines are read again with the data.
    if (screen_.view() == Screen::View::steps && (filesRead || progressWatchError())) {
      followSteps();
      screen_.loadSteps(session_.paths());
    }
    draw(Repaint::whenChanged);
  }

  void stepsChanged() {
    screen_.loadSteps(session_.paths());
    draw(Repaint::whenChanged);
  }

  void showNotice(const RunNotice& notice) {
    notices_.add(notice, Clock::now());
    armNoticeTimer();
  }

  void noticesDue() {
    notices_.expire(Clock::now());
    armNoticeTimer();
    draw(Repaint::whenChanged);
  }

  void armNoticeTimer() {
    std::optional<Clock::time_point> due = notices_.nextExpiry();
    if (!due) {
      noticeTimer_.stop();
      return;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    noticeTimer_.start(static_cast<std::uint64_t>(std::max<std::int64_t>(wait.count(), 0)));
  }

  void readKeys() {
    // Only what is there: after a suspension the input may be blocking again.
    pollfd ready{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 0) <= 0) return;
    char buffer[256];
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {  // the terminal is gone
      quit();
      return;
    }
    for (const Key& key : keys_.read(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      if (!drawing_) return;
      if (key.kind == Key::Kind::paste) {
        screen_.paste(key.text);
        continue;
      }
      if (key.kind == Key::Kind::click) {
        if (key.row < shownRows_.size() && shownRows_[key.row]) {
          screen_.select(*shownRows_[key.row], facts());
        }
        continue;
      }
      switch (screen_.press(key, facts())) {
        case Screen::Reply::quit:
          quit();
          return;
        case Screen::Reply::askSetup:
          askReports();
          break;
        case Screen::Reply::installLinks:
          installLinks();
          break;
        case Screen::Reply::startListener:
          listenerStart_.start();
          break;
        case Screen::Reply::redraw:
          break;
      }
    }
    followSteps();
    draw();
  }

  // Progress files change inside runs/, which the data directory's watch does not see; the
  // control tool appends to them in place, and each line may be read as it comes.
  void followSteps() {
    if (screen_.view() != Screen::View::steps) {
      stepsWatch_.stop();
    } else if (!stepsWatch_.isWatching()) {
      stepsWatch_.watch(session_.paths().runsFolder(), FolderWatcher::InPlaceWrites::asTheyCome);
    }
  }

  void askReports() {
    setup_.askSetup();
    setup_.askStatus();
    setup_.askDoctor();
  }

  // Hands the terminal to sudo and the link steps, and takes it back when they are over.
  void installLinks() {
    terminal_.leave();
    std::vector<std::string> said = runInTerminal(screen_.setup().linkSteps());
    terminal_.enter();
    written_.clear();  // what ran wrote over the screen
    screen_.setup().linksInstalled(std::move(said));
  }

  void suspend() {
    if (!drawing_) return;
    terminal_.leave();
    // Stops here until the shell continues the program.
    ::kill(::getpid(), SIGSTOP);
    terminal_.enter();
    written_.clear();  // whatever ran meanwhile drew over it
    draw();
  }

  // Ends the loop; `signal` is the signal that asked for it, 0 for the person's q.
  void quit(int signal = 0) {
    if (!drawing_) return;
    drawing_ = false;
    endedBy_ = signal;
    session_.stop();
    stepsWatch_.stop();
    noticeTimer_.stop();
    input_.reset();
    signals_.clear();
    terminal_.leave();
    uv_stop(loop_);
  }

  uv_loop_t* loop_;
  std::filesystem::path bundle_;
  bool colour_;
  Locale locale_;
  std::string home_;
  bool drawing_ = true;
  int endedBy_ = 0;
  bool resized_ = false;
  std::string written_{};  // the bytes of the last frame written
  RawTerminal terminal_;
  Screen screen_{};
  NoticeBoard notices_{};
  KeyReader keys_{};
  Session session_;
  std::uint64_t generation_ = 0;  // the session's generation the screen was told of
  FolderWatcher stepsWatch_;
  LoopPost post_;
  SetupModel setup_;
  uv::Timer noticeTimer_;
  ListenerStart listenerStart_;
  std::vector<std::optional<std::size_t>> shownRows_{};  // of the last frame drawn
  std::unique_ptr<uv::Readable> input_{};
  std::vector<std::unique_ptr<uv::Signal>> signals_{};
};

}  // namespace

int runScreen(const VeskPaths& paths, const std::filesystem::path& bundle,
              const app::Autostart::Places& login, bool colour, Options::Opens opens) {
  Interactive screen(uv_default_loop(), paths, bundle, login, colour);
  return screen.run(opens);
}

}  // namespace vesk::menu
