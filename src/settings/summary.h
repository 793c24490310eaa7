// The summary of a setting in words, one text per panel group (the tabs of the
// Advanced Settings window), in a long form (the Advanced Settings window) and a
// short form (the Process window). Building it only reads: the setting, its panel
// switches and the inventories of the back ends.
#pragma once

#include <cstddef>

#include "platform/toolbox/mactypes.h"

struct setting_record;
struct panel_list;

constexpr size_t kSummaryTextSize = 2000;

// What the summary asks of the back ends' inventories. Each entry answers without
// side effects; an entry left empty answers "not installed" (no name, no
// capability), so the summary then names no codec.
struct summary_sources {
  // QuickTime video codecs by type and manufacturer (0: any).
  bool (*video_codec_name)(OSType type, OSType maker, char out[256]);
  bool (*video_has_spatial_quality)(OSType type, OSType maker);
  bool (*video_has_temporal_quality)(OSType type, OSType maker);
  bool (*video_does_temporal)(OSType type, OSType maker);
  // mode 5 asks for any of the data-rate modes.
  bool (*video_supports_mode)(OSType type, OSType maker, SInt16 mode);
  // The Avid resolution held in the setting's quality field.
  void (*avid_resolution_name)(const setting_record& s, char out[256]);
  bool (*svq1_custom_capable)();
  SInt16 (*svq1_version)();
  // QuickTime sound compressors.
  bool (*audio_codec_name)(OSType type, char out[256]);
  // The setting's QuickTime export component: its name, whether a panel applies
  // to it, and whether its output holds video and sound and is a still image.
  bool (*export_name)(const setting_record& s, char out[256]);
  bool (*export_panel_enabled)(const setting_record& s, SInt16 group, SInt16 panel);
  void (*export_media)(const setting_record& s, bool* video, bool* audio, bool* still);
  // Video for Windows and ACM codecs.
  bool (*avi_video_name)(OSType fourcc, char out[256]);
  bool (*avi_audio_name)(UInt16 format_tag, char out[256]);
  bool (*avi_supports_datarate)(OSType fourcc);
  // RealMedia codecs by (type, flavour); the sample-format text of the setting's
  // RealAudio codec ("16-bit mono samples at 8.000 kHz").
  bool (*rm_video_codec_name)(OSType type, UInt32 flavor, char out[256]);
  bool (*rm_audio_codec_name)(OSType type, UInt32 flavor, char out[256]);
  bool (*rm_audio_format_text)(const setting_record& s, char out[256]);
  // The long name of a colour depth ("Millions of colors"); empty for none.
  void (*depth_name)(SInt16 depth, char out[256]);
  // The output's sound data rate in bytes per second. Empty: the audio
  // pipeline's estimate.
  UInt32 (*audio_data_rate)(const setting_record& s);
};
extern summary_sources g_summary_sources;

// The output's sound data rate in bytes per second for the setting, asked as for
// an output that carries sound (g_summary_sources first, then the audio
// pipeline's estimate).
UInt32 output_audio_rate(const setting_record& s);

// Writes the summary of panel group `group` (1 to 10, not 7) of the setting `s`
// whose panel switches are `panels` into `text` (kSummaryTextSize bytes): 0, or -1
// and an empty text for any other group. The Advanced Settings window and the
// Process window pass g_curr_setting and g_panel_list; the Process window's pane
// passes a scratch copy of the selected item's setting.
SInt16 setting_summary(char* text, SInt16 group, UInt8 long_form, const setting_record& s,
                       const panel_list& panels);
