// What the settings store asks of the windows, the engine and the back ends.
// Those modules fill in the entries as they start; an entry left empty gives the
// neutral answer noted beside it, so the store works (and is tested) on its own.
#pragma once

#include "platform/toolbox/mactypes.h"

struct settings_dialog_answer {
  char name[256];    // the chosen setting name
  char folder[256];  // the chosen group folder ("" for the settings folder itself)
};

struct settings_hooks {
  // --- processing and back ends ---
  // A palette of the setting's own is needed (output has video, depth below 16,
  // shared palette set): the 'CTab' chunk is then not read. Default: no.
  bool (*quant_palette_needed)();
  // An effect description was read for `slot` (0 to 3): record its type, name and
  // flags. Default: nothing.
  void (*qt_effects_slot_loaded)(int slot, Handle description);
  // The effect slots' descriptions are being disposed of. Default: nothing.
  void (*qt_effects_dispose_slots)();
  // Derive the output's media flags from g_curr_setting. Default: nothing.
  void (*media_update_format_info)();
  // The output of g_curr_setting has video. Default: every format but AIFF (201).
  bool (*media_output_has_video)();
  void (*qt_acomp_rate_cache_reset)();  // default: nothing
  // Write the open batch before the settings are saved at exit. Default: nothing.
  void (*batch_save)();
  // The open source file, for a setting stored with it. Default: none.
  bool (*media_input_file)(FSSpec* out);
  // The batch item of the open source: its manual crop rectangle, read and
  // written. Default: no source open (-1).
  OSErr (*batch_get_manual_crop)(Rect* out);
  OSErr (*batch_put_manual_crop)();

  // --- windows ---
  void (*win_set_set_title)();         // retitle the Advanced Settings window
  void (*win_set_force_update)();      // refresh its panels and tree
  void (*win_set_buttons_enable)();    // its Save/Revert buttons
  void (*win_process_update_buttons)();
  void (*win_process_set_status)(const char* text);
  // The name of the setting selected in the Advanced Settings tree; false when
  // none is selected.
  bool (*win_set_select_get_name)(char out[256]);

  // --- dialogs ---
  // The New / Save As dialog: true when the user confirmed. Default: cancelled.
  bool (*settings_dialog)(const char* title, const char* initial_name,
                          settings_dialog_answer* answer);
  // The rename dialog: true with the new name (at most `longest` characters) when
  // confirmed. Default: cancelled.
  bool (*settings_rename_dialog)(const char* old_name, int longest, char out[256]);
  // An information box with the application's message `id`. Default: nothing.
  void (*alert_info_res)(SInt16 id);
};

extern settings_hooks g_settings_hooks;
