// Questions and information boxes (silent while the program works unattended),
// the chimes, the wait cursor and the modal-dialog key filter.
#pragma once

#include "platform/toolbox/events.h"
#include "platform/toolbox/mactypes.h"
#include "shell/aevent.h"

Boolean alert_yes_no(const char* text);
void alert_info(const char* text);
void alert_info_res(SInt16 id);
SInt16 chime_play(SInt16 id);
void cursor_set_busy(SInt16 mode);

// The key filter of the program's modal dialogs: Return or Enter hit item 1, Escape
// or Command-period item 2. `hilite` flashes the item's button; it may be null.
Boolean dlg_filter(void* dialog, EventRecord* event, SInt16* item,
                   void (*hilite)(void* dialog, SInt16 item, Boolean on));
void dlg_filter_init();
void dlg_filter_exit();
void dlg_prepare_modal(void* dialog);


Boolean gestalt_has_appearance();
Boolean gestalt_has_drag();
bool util_crop_locked();
