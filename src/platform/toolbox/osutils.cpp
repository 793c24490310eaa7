#include "platform/toolbox/osutils.h"

#include <QApplication>

#include <chrono>
#include <thread>

namespace {
UInt32 g_beeps = 0;
}

UInt32 TickCount() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // Split so that the product cannot overflow however long the clock has run.
  return static_cast<UInt32>(ns / 1000000000ull * 60 + ns % 1000000000ull * 60 / 1000000000ull);
}

void Delay(UInt32 ticks, UInt32* finalTicks) {
  UInt32 start = TickCount();
  while (TickCount() - start < ticks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (finalTicks) *finalTicks = TickCount();
}

void SysBeep(SInt16 duration) {
  ++g_beeps;
  // The beep needs a GUI application; without one (a tool, a plain test) it is only counted.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

UInt32 osutils_beep_count() { return g_beeps; }

SInt32 GetScriptVariable(SInt16, SInt16) { return 0; }
