#include "platform/companion/winapi_sound.h"

#include <QApplication>

#include <string>


namespace {
UInt32 g_count = 0;
std::string g_last;
}  // namespace

SInt32 WINAPI_PlaySound(const char* name, void*) {
  ++g_count;
  g_last = name ? name : "";
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
  return 1;
}

UInt32 WINAPI_PlaySound_count() { return g_count; }
const char* WINAPI_PlaySound_last() { return g_last.c_str(); }
