// The preferences: one record in memory (g_prefs) and the file "Brixel 4.0 Prefs"
// beside the program, which holds the 1,180-byte record little-endian followed by
// two variable blocks (aliases of the last batch and of the alternates' default
// image) whose sizes stand in the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/mactypes.h"

constexpr size_t kPrefsRecordSize = 1180;
constexpr uint32_t kPrefsMagic = 0x50726566;  // 'Pref'
constexpr uint16_t kPrefsVersion = 40000;
constexpr const char* kPrefsFileName = "Brixel 4.0 Prefs";
constexpr const char* kPrefsOldFileName = "Brixel 3.0 Prefs";
constexpr size_t kPrefsDialogRecordSize = 436;

// The record's named fields; reserved bytes are written as zero and not kept.
struct prefs_record {
  uint32_t prefs_magic;
  uint16_t prefs_version;
  Point place_source, place_output, place_unused_224, place_wizard, place_settings,
      place_process, place_preview;
  uint8_t out_show_frames, out_show_progress, out_show_rates, out_show_timing;
  uint8_t minimize_preview;
  int16_t out_split;
  uint8_t in_show_info;
  char last_setting_name[32];  // zero-terminated
  uint8_t append_setting_name, wizard_once, wizard_play_under_cursor;
  uint8_t notifier_mode, background_pattern;
  Point process_size;
  int16_t codec_warning;
  uint8_t in_show_rates, play_selection_only;
  int16_t settings_method, process_list_icons, process_sort_column, process_sort_state;
  uint32_t last_batch_alias_size;
  uint8_t compare_uncompressed, panel_rate_units, ccir_auto_resize;
  int16_t fallback_kind, fallback_font, fallback_align, fallback_style, fallback_size,
      fallback_width, fallback_height;
  unsigned char fallback_text[256];  // length-prefixed
  uint32_t default_image_alias_size;
  uint8_t correct_scaled_video;
  int8_t wizard_name_counter;
  Point settings_size;
  uint8_t advanced_effects, load_into_ram, alt_folder_in_path;
  int16_t prefs_frame_top, prefs_frame_left, prefs_frame_height, prefs_frame_width,
      prefs_frame_state;
  int16_t process_columns[4];
  uint8_t chime;
  char default_folder[180];  // zero-terminated
  uint8_t always_use_vcm, suspend_on_mouse;
};

extern prefs_record g_prefs;
extern Handle g_prefs_last_batch;     // block 1: alias of the last batch file
extern Handle g_prefs_default_image;  // block 2: alias of the alternates' default image
extern FSSpec g_prefs_spec;
extern SInt16 g_prefs_resfile;
// Set when the preferences had to be made afresh (first start).
extern Boolean g_first_run;

// The record as the file holds it, and back. Decoding takes at most 1,180 bytes;
// a shorter input leaves the rest of the record zero.
void prefs_encode(const prefs_record& p, uint8_t out[kPrefsRecordSize]);
void prefs_decode(const uint8_t* bytes, size_t size, prefs_record* p);

void prefs_init();
OSErr prefs_load();
void prefs_default();
void prefs_upgrade();
OSErr prefs_update();
void prefs_exit();
void prefs_dialog_cmd();
void prefs_dialog();
SInt32 prefs_choose_image();

// The dialog's exchange record, filled from g_prefs, and the stores back on OK.
void prefs_dialog_fill(uint8_t record[kPrefsDialogRecordSize]);
void prefs_dialog_store(const uint8_t record[kPrefsDialogRecordSize]);

// What the preferences ask of the windows and the start-up code; each entry is
// filled in by its module, and an empty one does nothing (or answers as noted).
struct prefs_hooks {
  // Shows the Preferences dialog over the record: true for OK. Default: Cancel.
  bool (*show_dialog)(uint8_t record[kPrefsDialogRecordSize]);
  // Lets the user choose the default image; its alias in *alias: 0 or -998.
  OSErr (*choose_default_image)(Handle* alias);
  void (*list_report_column_widths)(int16_t widths[4]);
  void (*window_patterns_changed)();
  void (*invalidate_frame)();
  void (*markers_set_play_selection)(bool on);
  void (*wizard_restart_samples)();
  // Ends the program at once after a fatal report. Default: exit(1).
  void (*exit_now)();
};
extern prefs_hooks g_prefs_hooks;
