// The Settings Wizard's choice pages: a page's choices read from its 'IntV'
// resource, laid out as radio buttons or check boxes in raised frames with their
// descriptions, the page rules that limit, couple and group them, and the answers
// kept for every page.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/windows.h"

constexpr SInt16 kWizardPageResourceBase = 11000;
// Page 22's sixth choice where the page offers six: it is no fade there.
constexpr const char* kRandomPlaybackTitle = "Random playback";

struct wizard_choice {
  Rect frame;  // left 0 until laid out
  const char* title;
  const char* description;
  UInt8 state;
  SInt32 control;  // index in the control table; 0 until laid out
};

// A page's choices: the resource 'IntV' 11000 + page, big-endian: u16 kind, u16
// count, then per choice a zero-terminated title, a zero-terminated description
// and u16 whose low byte is the initial state. 0, -1, or the Resource Manager's
// error; the records never reach past the resource.
SInt16 wizard_choices_read();
void wizard_choices_setup();
void wizard_choices_unload();
// Lays the page out in `area` the first time, and draws it.
void wizard_choices_draw(const Rect& area);
void wizard_choices_join(int index);
void wizard_choice_hit(WindowPtr window, SInt32 index, SInt32 value, SInt32 table_index);
// The total data rate from the connection answers of pages 5 and 6.
void wiz_calc_connection_rate();
// Page 22 offers "Random playback" as its sixth choice (a QuickTime movie that is
// not for the Web).
bool wizard_random_playback_offered();
// The loaded choices (null when none).
wizard_choice* wizard_choices();
