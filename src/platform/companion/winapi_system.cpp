// System information.
#include <QGuiApplication>
#include <QScreen>

#include "platform/companion/winapi.h"

void WINAPI_GetScreenSize(SInt32* width, SInt32* height) {
  // The cast fails when there is no application or it has no GUI; the size is then 0 by 0 rather
  // than a failure.
  QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                        ? QGuiApplication::primaryScreen()
                        : nullptr;
  QSize size = screen ? screen->geometry().size() : QSize(0, 0);
  if (width) *width = size.width();
  if (height) *height = size.height();
}
