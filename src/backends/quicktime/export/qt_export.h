// QuickTime export components: the inventory of usable exporters, the one open
// instance, the options the selected exporter's settings hold and the panels that
// apply to it, the preflight, its options dialog, the settings atoms that carry a
// setting to the exporter and back, and the export job.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

struct setting_record;
struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
using QTAtomContainer = char**;
using QTAtom = int32_t;

// --- inventory ---
constexpr int kExportMaxComponents = 30;
struct export_record {
  OSType subtype;
  OSType manufacturer;
  UInt32 flags;  // as the Component Manager reports them
  char name[32];  // zero-terminated, at most 30 characters
};
struct export_components {
  SInt16 current;  // the record selected for the edited setting
  UInt32 count;
  export_record records[kExportMaxComponents];
};
extern export_components g_export_components;

struct export_cache {
  ComponentInstance instance;
  OSType subtype, manufacturer;
};
extern export_cache g_export_cache;

// Which settings the selected exporter holds (and so which panels apply).
struct export_options {
  bool audio, video;
  bool sample_rate, sample_size, channel_count, audio_compression, dv_locked_audio, audio_bit_rate;
  bool width, height, spatial_q, video_compression, depth, temporal_q, frame_rate, key_frames, data_rate;
  bool ctable, force_keys, flags, dv_video_format, mpeg_encoding;
  char extension[8];  // "." and up to four characters
  // Met in any container since start-up ('Mpmp', 'Mpvb', 'Mptr').
  bool mpeg_mp, mpeg_vb, mpeg_tr;
};
extern export_options g_export_options;

// The running export job.
struct export_job {
  UInt8 stop_requested;
  SInt16 read_error;
  SInt16 proc_error;
  SInt32 highest_time;
  UInt8 running;
};
extern export_job g_export_job;

// Builds the inventory (and loads the MPEG engine); media_init calls it.
SInt16 qt_export_init();
void qt_export_shutdown();
// Appends a row of the output-format pop-up (code 6) for each exporter listed.
void qt_export_format_rows();
Boolean qt_export_accept(OSType subtype, OSType manufacturer);
// The exporter a setting names: the u32s at +0x001 and +0x005.
OSType qt_export_subtype(const setting_record* setting);
OSType qt_export_manufacturer(const setting_record* setting);
// Format 6 with the MPEG engine ('MPEG'/'MPRt') or the MP3 exporter ('Mp3 '/'soun').
Boolean qt_export_is_mpeg(const setting_record* setting);
Boolean qt_export_is_mp3(const setting_record* setting);
// The name of the first record with the edited setting's subtype; -1 when none.
SInt16 qt_export_get_name(char* out);
// The cached instance of an exporter: 0; -1 (report on) or -999 (off) when none opens.
SInt16 qtx_open_cd(OSType subtype, OSType manufacturer, ComponentInstance* out, Boolean report);
void qtx_close_cd();
SInt16 qt_export_open_for_setting(const setting_record* setting, ComponentInstance* out);
SInt16 qt_export_get_extension(ComponentInstance instance);
// The selected exporter's extension (".mp3"); "" when none.
void qt_export_extension(char* out);

// --- options and panels ---
SInt16 qt_export_check_options();
SInt16 qt_export_read_options(ComponentInstance instance);
SInt16 qt_export_scan_option_atoms(QTAtomContainer container, QTAtom parent);
Boolean qt_export_group_enabled(UInt8 group);
Boolean qt_export_panel_enabled(UInt8 group, UInt8 panel);
// Rewrites the working setting for its exporter; the frame's bytes into *bits.
SInt16 qt_export_preflight(SInt32* bits);
SInt16 qt_export_options_dialog();
SInt16 qt_export_clear_settings();
void qt_export_depth_menu(SInt32 popup);
// The still-image exporters by subtype.
Boolean qt_export_is_still_subtype(OSType subtype);

// --- settings atoms ---
SInt16 qt_export_setting_to_atoms(setting_record* setting, ComponentInstance instance, QTAtomContainer container,
                                  QTAtom parent);
SInt16 qt_export_atoms_to_setting(setting_record* setting, QTAtomContainer container, QTAtom parent);
SInt16 qt_export_apply_settings(setting_record* setting, ComponentInstance instance);
// The MPEG engine's parameter block (native order) and the 26-byte MP3 atom.
constexpr int kMpegParamBlockSize = 0x400;
constexpr int kMp3AtomSize = 26;
void qtx_mpeg_params_from_setting(const setting_record* setting, uint8_t* block);
void qtx_mpeg_params_to_setting(setting_record* setting, const uint8_t* block);
SInt16 qtx_mp3_set_defaults(ComponentInstance instance);
void qtx_mp3_fill_atom(const setting_record* setting, uint8_t* atom);

// --- the job ---
SInt16 qt_export();
// The data procedures the exporter calls for each second of sound and each frame,
// what they tell it of the sound and pictures, and its progress procedure.
struct MovieExportGetDataParams;
struct MovieRecord;
OSErr qt_export_get_audio(void* refcon, MovieExportGetDataParams* params);
OSErr qt_export_get_video(void* refcon, MovieExportGetDataParams* params);
OSErr qt_export_prop_audio(void* refcon, int32_t track, OSType type, void* value);
OSErr qt_export_prop_video(void* refcon, int32_t track, OSType type, void* value);
OSErr qt_export_progress(MovieRecord* movie, int16_t message, int16_t operation, Fixed percent, long refcon);
// The descriptions of the sound and pictures the data procedures hand over.
OSErr qt_export_make_sound_desc();
OSErr qt_export_make_image_desc();
SInt16 qtx_mp3_compress();
void qt_export_free_descs();
Boolean process_export_running();
void process_export_request_stop();
