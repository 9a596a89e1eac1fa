#pragma once

// One vesk-settings a session: the first to start owns kBusName on the session bus and opens
// the pages later starts ask for; a later start hands its page over and ends.

#include <QObject>
#include <functional>

namespace vesk::settings {

inline constexpr const char* kBusName = "dev.vesk.Settings";
inline constexpr const char* kBusPath = "/dev/vesk/Settings";

class OneWindow : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "dev.vesk.Settings")

 public:
  enum class Claim {
    first,        // this process owns the name and answers Open from now on
    handedOver,   // another one owned it and took `page`: this process ends
    alone,        // no session bus, or no answer from the owner: this process goes on alone
  };

  // `open` is called with the page (0: Settings, 1-7: that setup step) a later start asks for.
  explicit OneWindow(std::function<void(int page)> open, QObject* parent = nullptr);

  // Claims the session's name, else asks its owner to open `page`.
  Claim claim(int page);

 public slots:
  // Called over the bus by a later start.
  Q_SCRIPTABLE void Open(int page);

 private:
  std::function<void(int)> open_;
};

}  // namespace vesk::settings
