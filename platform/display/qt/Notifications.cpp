#include "platform/display/qt/Notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace qb::display::qt {
namespace {

constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
constexpr int ANSWER_TIMEOUT_MS = 1000;
// How long the desktop shows it: its own default.
constexpr int DEFAULT_EXPIRY = -1;

}  // namespace

void SendDesktopNotification(const std::string& summary, const std::string& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return;
  // Only a service that runs: asking one that is merely activatable would start it.
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(SERVICE)).value()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(SERVICE), QString::fromLatin1(PATH), QString::fromLatin1(SERVICE),
      QStringLiteral("Notify"));
  call << QStringLiteral("Quill Byte") << static_cast<uint>(0) << QStringLiteral("quillbyte")
       << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList()
       << QVariantMap() << DEFAULT_EXPIRY;
  bus.call(call, QDBus::Block, ANSWER_TIMEOUT_MS);
}

}  // namespace qb::display::qt
