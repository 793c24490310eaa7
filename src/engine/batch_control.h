// Batch control: Process > Start checks every item and arms the batch; each idle
// pass of the main loop then takes the next runnable item, opens its source with
// its setting and hands it to the engine; when the engine has finished, the item's
// status and statistics are recorded. A batch whose items make a shared palette
// runs up to three rounds (analysis, compression with the palette, the rest).
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

struct batch_entry;

void batch_start();
SInt16 batch_preflight();
SInt16 batch_check_item_setting(const batch_entry& item, const char* setting_name);
// `message` completed with the item's source and setting names.
void batch_item_message(char* out, size_t size, const char* message, const char* source,
                        const char* setting);
void batch_idle();
SInt16 batch_start_item(batch_entry* item);
SInt16 batch_resume_item();
OSErr batch_omws(SInt16 n, SInt16 start, SInt16 for_processing);
OSErr batch_open_movie(FSSpec* spec, Boolean from_source, Boolean for_processing);
void batch_item_finished(SInt16 result);
void batch_log_item_stats(SInt16 result);
SInt16 batch_alternates_finished(const batch_entry& item);
void batch_log_suspend();
void batch_done();
// The item at `n` is being processed and may not be removed or replaced.
bool batch_item_is_running(SInt16 n);
