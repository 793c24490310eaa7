// Power notices: the system's login manager announces sleep and wake on the
// system bus; every frame window hears them as WM_POWERBROADCAST. Without that
// bus (or that manager) no notice ever comes.
#include <QDBusConnection>
#include <QObject>

#include "platform/win32/win32_internal.h"

namespace {

class power_watch : public QObject {
  Q_OBJECT

 public slots:
  void prepare_for_sleep(bool sleeping) {
    win32_broadcast_power(sleeping ? PBT_APMSUSPEND : PBT_APMRESUMESUSPEND);
  }
};

}  // namespace

void win32_watch_power() {
  static power_watch* watch = nullptr;
  if (watch) return;
  watch = new power_watch;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected())
    bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                "PrepareForSleep", watch, SLOT(prepare_for_sleep(bool)));
}

#include "power.moc"
