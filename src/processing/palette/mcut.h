// Median cut over a 15-bit colour histogram, one of the quantizer's classic
// methods. The driver's start never selects it; it is reached only by setting the
// method code directly.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

constexpr OSErr kQuantMisuseErr = -2209;

void mcut_reset();
OSErr mcut_start(SInt16 colors, SInt16 method_arg);
OSErr mcut_examine(GWorldPtr frame);
OSErr mcut_finish(CTabHandle* table);
OSErr mcut_suspend(Handle* state);
OSErr mcut_resume(Handle state);
bool mcut_running();
