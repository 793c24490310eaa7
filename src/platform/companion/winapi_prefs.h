// The companion library's Preferences dialog over its 436-byte exchange record
// (little-endian i32 values; 0 or 1 for check boxes; the fallback text
// zero-terminated at 0xb4). Its pop-ups, check boxes and the fallback text
// dialog edit the record in place.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

constexpr int kPrefsDialogBytes = 436;

// The record's value slots, by byte offset.
enum winapi_prefs_slot : int {
  kPrefsSlotTheme = 0x5c,
  kPrefsSlotRateUnits = 0x60,
  kPrefsSlotAppendName = 0x64,
  kPrefsSlotMinimizePreview = 0x68,
  kPrefsSlotWizardUnderCursor = 0x6c,
  kPrefsSlotCcirResize = 0x70,
  kPrefsSlotFallbackFirst = 0x74,
  kPrefsSlotCompareUncompressed = 0x78,
  kPrefsSlotCorrectScaled = 0x7c,
  kPrefsSlotAdvancedEffects = 0x80,
  kPrefsSlotLoadIntoRam = 0x84,
  kPrefsSlotChime = 0x88,
  kPrefsSlotPlaySelection = 0x8c,
  kPrefsSlotAltFolderInPath = 0x90,
  kPrefsSlotAlwaysVcm = 0x94,
  kPrefsSlotSuspendOnMouse = 0x98,
  kPrefsSlotFallback = 0x9c,
  kPrefsSlotFallbackAlign = 0xa4,
  kPrefsSlotFallbackStyle = 0xa8,
  kPrefsSlotFallbackWidth = 0xac,
  kPrefsSlotFallbackHeight = 0xb0,
  kPrefsSlotFallbackText = 0xb4,
};

// The background themes offered: pattern number and name; 0 is the plain grey.
struct winapi_prefs_theme {
  int pattern;
  const char* name;
};
extern const winapi_prefs_theme kPrefsThemes[];
extern const int kPrefsThemeCount;

// Shows the dialog; `choose_image` runs for "&Select..." (1 chosen, 0 cancelled).
// Nonzero for OK (the record then holds the answers), 0 for Cancel (the record is
// left as it was). Scripted as "prefs": a code of 0 cancels; otherwise the answer's
// text is "id=value;..." for the dialog's controls (1000 to 1015 by their ids, and
// "text", "align", "style", "width", "height" for the fallback text dialog), applied
// to the dialog before OK; a first path, when given, receives a screenshot of it.
SInt32 WINAPI_ShowPrefsDialog(uint8_t* record, SInt32 (*choose_image)());
