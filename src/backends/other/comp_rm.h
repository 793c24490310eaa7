// RealMedia output (format 2) through the RealMedia build engine: the engine and
// its codec tables, the job's configuration, the sound and frames handed over, the
// finish with the image map, and the HTML link and ".ram" metafile.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/mactypes.h"

struct rm_audio_codec_record {
  UInt32 bit_rate;
  UInt32 channels;
  UInt32 sample_rate;
  UInt32 player_level;
  char name[32];
  // The code as the program's constants read ('lpcJ'), byte-reversed from the engine's.
  UInt32 code;
  UInt32 flavor;
};
struct rm_video_codec_record {
  UInt32 player_level;
  char name[32];
  UInt32 code;  // as the engine reports it ('RV20')
  UInt32 flavor;
};

constexpr int kRmAudioCodecsMax = 30;
constexpr int kRmVideoCodecsMax = 6;

struct rm_codec_tables {
  rm_audio_codec_record audio[kRmAudioCodecsMax];
  SInt8 audio_count;
  rm_video_codec_record video[kRmVideoCodecsMax];
  SInt8 video_count;
};
extern rm_codec_tables g_rm_codecs;
// The RealAudio codecs found (what the Settings Wizard asks).
extern SInt8 g_ra_codec_count;

// --- the engine and its tables ---
OSErr comp_RM_init();
void comp_RM_shutdown();
UInt8 comp_RM_installed();
// "RealG2 Installed", or empty (the configuration report).
std::string comp_RM_installed_text();
bool comp_RM_codec_id_equal(UInt32 code_a, UInt32 flavor_a, UInt32 code_b, UInt32 flavor_b);
SInt16 comp_RM_audio_codec_index(UInt32 code, UInt32 flavor);
SInt16 comp_RM_video_codec_index(UInt32 code, UInt32 flavor);
// Name into `out` (at least 32 bytes): 0, or -1 (empty) when not listed.
SInt16 comp_RM_audio_codec_name(UInt32 code, UInt32 flavor, char* out);
SInt16 comp_RM_video_codec_name(UInt32 code, UInt32 flavor, char* out);
SInt16 comp_RM_audio_codec_find(const char* name, UInt32* code, UInt32* flavor);
SInt16 comp_RM_video_codec_find(const char* name, UInt32* code, UInt32* flavor);
// Pop-up control `control` with the codecs within the limits (UInt32(-1): none).
SInt16 comp_RM_audio_codec_menu(SInt32 control, UInt32 max_level, UInt32 max_bit_rate);
// The item (from 1) of that menu holding the codec; 0 when the menu does not list it.
SInt16 comp_RM_audio_codec_menu_index(UInt32 max_level, UInt32 max_bit_rate, UInt32 code, UInt32 flavor);
// The codec of item `item` (from 1) of that menu: 0, or -1 when there is no such item.
SInt16 comp_RM_audio_codec_menu_at(UInt32 max_level, UInt32 max_bit_rate, SInt16 item, UInt32* code, UInt32* flavor);
SInt16 comp_RM_video_codec_menu(SInt32 control);
SInt16 comp_RM_video_codec_menu_range(SInt32 control, UInt32 min_level, UInt32 max_level);
OSErr comp_RM_preflight(UInt32* memory);
OSErr comp_RM_video_preflight(UInt32* memory);
OSErr comp_RM_audio_preflight(UInt32* memory);
OSErr comp_RM_audio_apply_format(UInt32 code, UInt32 flavor);
// "16-bit mono samples at 8.000 kHz" for the edited setting (`out` >= 256 bytes).
OSErr comp_RM_audio_format_text(char* out);
// The RealAudio codec whose format the setting's output takes (SureStream: that of
// the highest audience chosen); false when SureStream has no audience.
bool comp_RM_output_audio_codec(const struct setting_record& s, UInt32* code, UInt32* flavor);

// --- the job ---
OSErr comp_RM_open();
OSErr comp_RM_media_out_create();
OSErr comp_RM_media_out_finish();
OSErr comp_RM_make_multi_ram(SInt16 first, SInt16 last);
OSErr comp_RM_video_out_write_frame();
OSErr comp_RM_audio_start();
OSErr comp_realaudio();
OSErr comp_RM_audio_close();
OSErr comp_RM_video_start();
OSErr comp_RM_video_frame();
OSErr comp_RM_video_close();
OSErr comp_RM_close();
OSErr comp_RM_write_html_link();
OSErr comp_RM_write_metafile();
