// Desktop notifications through the Qt display: sent to the freedesktop.org notification service
// where one runs on the session bus, and nothing where none runs. The service here is a stand-in
// of the test's own, on a connection of its own served by a thread of its own; run under a
// private session bus (dbus-run-session), else skipped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/qt/QtDisplay.h"
#include "platform/display/tests/QtTesting.h"
#include "platform/interface/Display.h"
#include "platform/kernel/OS.h"
#include "platform/kernel/Threads.h"

namespace qt = qb::display::qt;
using qt_testing::TIMEOUT;

namespace {

::testing::Environment* const qt_display =
    ::testing::AddGlobalTestEnvironment(new qt_testing::QtDisplayInstalled);

struct Received {
  std::string app_name;
  std::string summary;
  std::string body;
};

std::mutex g_lock;
std::vector<Received> g_received;

// The notification service's one method the display calls.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  uint Notify(const QString& app_name, uint /*replaces_id*/, const QString& /*app_icon*/,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& /*hints*/, int /*expire_timeout*/) {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_received.push_back(
          {app_name.toStdString(), summary.toStdString(), body.toStdString()});
    }
    qb::kernel::NotifyWaiters();
    return 1;
  }
};

size_t ReceivedCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_received.size();
}

bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

TEST(QtNotifications, SentWhereAServiceRunsAndNothingWhereNoneRuns) {
  if (!HasSessionBus()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  ASSERT_NE(qb::display::Current(), nullptr) << "no Qt display";
  // No service: nothing is sent, and nothing is started for it.
  qb::display::SendNotification("nobody hears this", "");
  ASSERT_EQ(qt::RunOnDisplay([]() {}, TIMEOUT), B_OK);
  EXPECT_EQ(ReceivedCount(), 0u);

  // The stand-in service, on a thread and a connection of its own.
  QThread service_thread;
  // Kept for the process's life: Qt's D-Bus thread may still look at an object it served after
  // it was unregistered, through locks of Qt's own that a checked build cannot see.
  static FakeNotifications* const service = new FakeNotifications;
  service->moveToThread(&service_thread);
  service_thread.start();
  QDBusConnection connection =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-service"));
  ASSERT_TRUE(connection.isConnected());
  ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), service,
                                        QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

  qb::display::SendNotification("3 files converted, 1 skipped", "");
  EXPECT_TRUE(qb::kernel::WaitUntil([]() { return ReceivedCount() == 1; },
                                    qb::kernel::DeadlineAfter(TIMEOUT)));
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].app_name, "Quill Byte");
    EXPECT_EQ(g_received[0].summary, "3 files converted, 1 skipped");
    EXPECT_EQ(g_received[0].body, "");
  }
  connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
  service_thread.quit();
  service_thread.wait();
}

}  // namespace

#include "notification_tests.moc"
