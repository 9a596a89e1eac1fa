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
#include "apps/VeskApp/CommandCall.hpp"
#include "apps/VeskApp/Session.hpp"
#include "apps/VeskApp/SetupAsk.hpp"
#include "apps/VeskApp/Uv.hpp"
#include "apps/vesk-menu/Keys.hpp"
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
  Interactive(uv_loop_t* loop, VeskPaths paths, std::filesystem::path bundle, bool colour)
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
        setupCall_(loop),
        noticeTimer_(loop, [this] { noticesDue(); }) {}

  int run() {
    if (!terminal_.enter()) {
      std::fprintf(stderr,
                   "vesk-menu: standard input is not a terminal; --once, --history and --follow "
                   "work without one\n");
      return 1;
    }
    // The terminal was taken first: the loop makes the input non-blocking, and the terminal
    // has to know the flags as they were.
    input_ = std::make_unique<uv::Readable>(loop_, STDIN_FILENO, [this] { readKeys(); });
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      signals_.push_back(std::make_unique<uv::Signal>(loop_, signal, [this] { quit(); }));
    }
    signals_.push_back(std::make_unique<uv::Signal>(loop_, SIGWINCH, [this] { draw(); }));
    signals_.push_back(std::make_unique<uv::Signal>(loop_, SIGTSTP, [this] { suspend(); }));
    session_.start();
    uv_run(loop_, UV_RUN_DEFAULT);
    return 0;
  }

 private:
  MenuFacts facts() const {
    return MenuFacts{.read = session_.read(),
                     .snapshot = session_.snapshot(),
                     .paths = session_.paths(),
                     .calendar = session_.calendar(),
                     .now = session_.now(),
                     .locale = locale_,
                     .home = home_};
  }

  void draw() {
    if (!drawing_) return;
    Page page = screen_.page(facts(), notices_.shown());
    Frame frame = drawFrame(page, terminal_.size(), colour_, screen_.scroll, screen_.toEnd());
    screen_.scroll = frame.scroll;
    if (!terminal_.write(frame.bytes)) quit();
  }

  void dataChanged(bool filesRead) {
    if (filesRead) {
      screen_.dataChanged();
      if (screen_.view() == Screen::View::steps) screen_.loadSteps(session_.paths());
    }
    draw();
  }

  void stepsChanged() {
    screen_.loadSteps(session_.paths());
    draw();
  }

  void showNotice(const RunNotice& notice) {
    notices_.add(notice, Clock::now());
    armNoticeTimer();
  }

  void noticesDue() {
    notices_.expire(Clock::now());
    armNoticeTimer();
    draw();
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
      switch (screen_.press(key, facts())) {
        case Screen::Reply::quit:
          quit();
          return;
        case Screen::Reply::askSetup:
          askSetup();
          break;
        case Screen::Reply::redraw:
          break;
      }
    }
    followSteps();
    draw();
  }

  // Progress files change inside runs/, which the data directory's watch does not see.
  void followSteps() {
    if (screen_.view() != Screen::View::steps) {
      stepsWatch_.stop();
    } else if (!stepsWatch_.isWatching()) {
      stepsWatch_.watch(session_.paths().runsFolder());
    }
  }

  void askSetup() {
    app::askSetup(setupCall_, bundle_, [this](SetupAnswer answer) {
      if (screen_.view() != Screen::View::setup) return;
      screen_.answerSetup(std::move(answer));
      draw();
    });
  }

  void suspend() {
    if (!drawing_) return;
    terminal_.leave();
    // Stops here until the shell continues the program.
    ::kill(::getpid(), SIGSTOP);
    terminal_.enter();
    draw();
  }

  void quit() {
    if (!drawing_) return;
    drawing_ = false;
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
  RawTerminal terminal_;
  Screen screen_{};
  NoticeBoard notices_{};
  KeyReader keys_{};
  Session session_;
  FolderWatcher stepsWatch_;
  CommandCall setupCall_;
  uv::Timer noticeTimer_;
  std::unique_ptr<uv::Readable> input_{};
  std::vector<std::unique_ptr<uv::Signal>> signals_{};
};

}  // namespace

int runScreen(const VeskPaths& paths, const std::filesystem::path& bundle, bool colour) {
  Interactive screen(uv_default_loop(), paths, bundle, colour);
  return screen.run();
}

}  // namespace vesk::menu
