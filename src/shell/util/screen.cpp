/*
 * Passes the screen size query straight on to the companion layer.
 */
#include "shell/util/screen.h"

#include "platform/companion/winapi.h"

void screen_get_size(SInt32* width, SInt32* height) { WINAPI_GetScreenSize(width, height); }
