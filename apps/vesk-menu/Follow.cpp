/*
 * Prints notices from a Session to standard output while the default libuv loop runs. A failed
 * write and an ending signal both lead to `stop`, which ends the session, drops the signal handles
 * and makes uv_run return. The handlers share `status` and `endedBy` by reference, and these
 * decide the exit status.
 */
#include "apps/vesk-menu/Follow.hpp"

#include <signal.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "VeskKit/Format.hpp"
#include "apps/VeskApp/DetailText.hpp"
#include "apps/VeskApp/Session.hpp"
#include "apps/VeskApp/Home.hpp"
#include "apps/vesk-menu/Interactive.hpp"
#include "apps/vesk-menu/TerminalText.hpp"

namespace vesk::menu {

using namespace app;

int runFollow(const VeskPaths& paths) {
  // A reader that goes away shows as a failed write, not as a signal.
  ::signal(SIGPIPE, SIG_IGN);
  uv_loop_t* loop = uv_default_loop();
  int status = 0;
  int endedBy = 0;
  std::vector<std::unique_ptr<uv::Signal>> signals;
  std::unique_ptr<Session> session;
  auto stop = [&] {
    session->stop();
    // This may destroy the Signal whose callback is running; its Box keeps the callback alive
    // until the loop's close callback.
    signals.clear();
    uv_stop(loop);
  };
  session = std::make_unique<Session>(
      paths,
      Session::Handlers{.notice =
                            [&](const RunNotice& notice) {
                              std::string text = printable(noticeLogLine(notice)) + "\n";
                              // Flushed for each notice, so a pipe gets it at once and a lost
                              // reader is noticed here.
                              if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
                                  std::fflush(stdout) != 0) {
                                status = 1;
                                stop();
                              }
                            },
                        .answered = {},
                        .changed = {}},
      loop);
  for (int signal : kEndingSignals) {
    signals.push_back(std::make_unique<uv::Signal>(loop, signal, [&, signal] {
      endedBy = signal;
      stop();
    }));
  }
  session->start();
  std::fprintf(stderr, "vesk-menu: following the notices of %s; Ctrl-C ends\n",
               printable(Format::tilde(paths.home.string(), app::homeDirectory())).c_str());
  uv_run(loop, UV_RUN_DEFAULT);
  // A signal outranks a failed write: SIGINT, 2, gives 130.
  return endedBy != 0 ? 128 + endedBy : status;
}

}  // namespace vesk::menu
