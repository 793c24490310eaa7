// The video codec inventory: every installed image compressor in one list sorted
// by name, with the output formats it may be offered for; what each does (its
// codec information, temporal compression, rate control, qualities, modes and
// depths); the codec and depth pop-ups; the video codec preflight.
#pragma once

#include <string>

#include "platform/quicktime/icm.h"
#include "platform/toolbox/mactypes.h"

struct setting_record;

struct qt_video_codec_rec {
  OSType type;
  OSType maker;  // the vendor of the codec information once fetched
  char name[32];
  CodecInfo info;  // fetched on first need: typeName[0] is 0 until then
  uint8_t avi_ok, asf_ok, qt_ok;
};

struct qt_vcodecs_record {
  int16_t count;
  qt_video_codec_rec* list;
  int16_t menu_count;
  int16_t menu_map[256];
  uint32_t svq_version;
  std::string warned_setting;
};
extern qt_vcodecs_record g_qt_vcodecs;

// Start-up: the video list, then the audio list. 0.
OSErr qt_codec_init();
void qt_codec_term();
// "QuickTime version 4.1.0\r" from the version found at start-up.
std::string qt_codec_version_text();

OSErr qt_codec_find_component(OSType type, OSType subtype, OSType maker);
OSErr qt_codec_open_component(OSType type, OSType subtype, OSType maker, Component* instance);
// The preflight of a QuickTime output's video: 0, -1 without a source time
// scale, -999 after "Could not find the selected codec.".
OSErr qt_cdcs_vid_preflight(SInt32* bytes);

// List index, or -1 with the once-per-setting "not installed" warning (0 as
// maker matches any).
int16_t qt_codecs_video_find(OSType type, OSType maker);
OSErr qt_codecs_video_get_info(int16_t index);
bool qt_codecs_does_temporal(OSType type, OSType maker);
bool qt_codecs_does_rate_constrain(OSType type, OSType maker);
bool qt_codecs_has_spatial_quality(OSType type);
bool qt_codecs_has_temporal_quality(OSType type, OSType maker);
bool qt_codecs_supports_mode(OSType type, OSType maker, int16_t mode);
bool qt_codecs_is_sorenson(OSType type);
// Lets the compressor round the setting's qualities to values it honours.
OSErr qt_codecs_adjust_quality(setting_record* setting);

// The codec pop-up for the current setting's output format (popup 0: the menu
// map only); *match_pos receives the menu position of `match_name`.
OSErr qt_codecs_build_video_menu(SInt32 popup, const char* match_name, int16_t* match_pos);
int16_t qt_codecs_video_menu_index(OSType type, OSType maker);
int16_t qt_codecs_menu_to_list(int16_t pos);
OSType qt_codecs_video_type_at(int16_t pos);
OSType qt_codecs_video_manuf_at(int16_t pos);
// Whether the compressor has its own options dialog.
bool qt_codec_has_options_dialog(OSType type);
// Shows the options dialog of the edited setting's compressor over g_setting_qtvc:
// -9405 without the compressor, -8973 when it does not open, -1 without a
// settings handle, 1 when the user cancels (the handle then as it was), else 0.
OSErr qt_codec_request_settings();
// The depth pop-up of a codec; fixes the current setting's depth to one it takes.
OSErr qt_codecs_build_depth_menu(OSType type, OSType maker, SInt32 popup);
