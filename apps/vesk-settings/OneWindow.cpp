/*
 * Makes the first process of a session the one that shows the window, using ownership of a bus
 * name as the lock. claim tries to take the name and, when that fails, calls Open on the owner,
 * whose callback opens the page.
 */
#include "apps/vesk-settings/OneWindow.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace vesk::settings {

OneWindow::OneWindow(std::function<void(int)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)) {}

OneWindow::Claim OneWindow::claim(int page) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return Claim::alone;
  // The object first, so that a start that finds the name owned finds it answering too.
  bus.registerObject(kBusPath, this, QDBusConnection::ExportScriptableSlots);
  // Without queueing, a taken name is refused at once instead of being inherited when its owner
  // ends.
  QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
      kBusName, QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
    return Claim::first;
  bus.unregisterObject(kBusPath);
  QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kBusPath, kBusName, "Open");
  call << page;
  // Waits up to ten seconds; an error or a timeout gives `alone`, so the user still gets a window.
  QDBusMessage answer = bus.call(call, QDBus::Block, 10'000);
  return answer.type() == QDBusMessage::ReplyMessage ? Claim::handedOver : Claim::alone;
}

void OneWindow::Open(int page) {
  // The number comes from another process, so one outside 0 to 7 is dropped.
  if (page >= 0 && page <= 7) open_(page);
}

}  // namespace vesk::settings
