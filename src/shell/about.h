// The splash shown at start and the About window with its scrolling credits.
#pragma once

#include "platform/quickdraw/quickdraw.h"

enum : SInt16 { kPictSplash = 1000, kPictAbout = 1001, kPictCredits = 1002 };

SInt16 about_cmd(Boolean splash);
void about_draw(Boolean splash);
SInt16 about_credits(CGrafPtr port);
void about_dismiss();
void about_paint();
void about_clear_state();
// The splash's wait, in ticks, and whether an event ended it (for tests).
constexpr UInt32 kSplashTicks = 120;
