// The shell's menu commands: batches, sources, flattening, palettes, quitting,
// starting, stopping and resuming.
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/stdfile.h"

void cmd_new_batch();
void cmd_open();
void cmd_open_sequence();
void cmd_close();
void cmd_flatten();
void cmd_save_palette();
void cmd_quit(Boolean ask);
void cmd_start();
void cmd_suspend();
void cmd_resume();
void cmd_specify_settings();
void cmd_clear_media_status();
void cmd_save_log();
void cmd_open_media_fsspec(FSSpec* file, SInt16 option1, SInt16 option2);
void cmd_open_batch_fsspec(FSSpec* file);
void cmd_close_media();
void cmd_clear_quit_after_stop();
Boolean cmd_quit_after_stop();

// Hides invisible files, files of creator 'MACS' and applications.
Boolean cmd_open_file_filter(const CInfoPBRec* info);
// The frame rates an image sequence may be given, as 16.16 fixed point.
Fixed cmd_sequence_rate(SInt16 popup_value);
Boolean cmd_ask_sequence_rate(Fixed* rate);

// True while a Premiere hand-over is being opened (its questions are skipped).
extern Boolean g_premiere_opening;
