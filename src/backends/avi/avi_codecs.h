// The AVI codec inventory: the Video for Windows compressors and ACM sound codecs
// the companion library reports, listed once at start-up; their lookups, pop-up
// menus, the sound data-rate list, the rules that make a setting's sound valid for
// its codec, the compressor's options dialog, and the warning when the codecs of
// Windows Media jobs are missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/mactypes.h"

constexpr int kAviCodecMax = 30;
constexpr int kAviDataRateMax = 10;
constexpr UInt32 kAviNoCodec = 0x01020304;

struct video_codec_entry {
  UInt32 fourcc;
  UInt32 version;
  char name[66];
  char description[128];
  char driver[130];
  UInt32 has_options;
  UInt32 takes_datarate;
  UInt32 takes_quality;
  UInt32 mpeg4_flag;
};

// The library's audio scan record as received (72 bytes), its words decoded.
struct audio_codec_entry {
  UInt32 tag;
  char name[48];
  UInt32 rates_standard, rates_any, rates_8k_16k, rate_8k_only, rate_not_8k;
};

struct avi_video_codecs {
  video_codec_entry entries[kAviCodecMax];
  SInt32 count;
};
struct avi_audio_codecs {
  audio_codec_entry entries[kAviCodecMax];
  SInt32 count;
};
struct avi_audio_datarates {
  UInt32 rates[kAviDataRateMax];  // bits per second
  SInt32 count;
};

extern avi_video_codecs g_avi_video_codecs;
extern avi_audio_codecs g_avi_audio_codecs;
extern avi_audio_datarates g_avi_audio_datarates;
extern Boolean avi_available;

void avi_codecs_scan();
// The scan callbacks (the library calls them once per codec).
void avi_scan_video_codec(uint8_t* record);
void avi_scan_audio_codec(uint8_t* record);

SInt16 avi_codec_video_index(UInt32 fourcc);
SInt16 avi_codec_audio_index(UInt32 tag);
UInt32 avi_codec_video_fourcc(SInt16 index);
UInt32 avi_codec_audio_tag(SInt16 index);
// 0 with the entry's name copied (`out` of 66 bytes, or none), -1 when absent.
SInt16 avi_codec_video_name(UInt32 fourcc, char* out);
SInt16 avi_codec_audio_name(SInt16 tag, char* out);
Boolean avi_codec_video_supports_datarate(UInt32 fourcc);
Boolean avi_codec_video_supports_quality(UInt32 fourcc);
Boolean avi_codec_video_has_options(UInt32 fourcc);
Boolean avi_codec_video_compresses(UInt32 fourcc);

void avi_codec_video_menu(SInt32 popup);
void avi_codec_audio_menu(SInt32 popup);
void avi_acompress_datarate_menu(SInt32 popup, UInt32 tag);
// Refills g_avi_audio_datarates for the codec and the current setting's format.
void avi_acompress_datarate_list(UInt32 tag);
SInt16 avi_acompress_datarate_index(UInt32 rate);

struct setting_record;
// The sound group of a setting made valid for its ACM codec, and its single steps.
void avi_acompress_validate(setting_record* s);
void avi_acompress_fix_rate(setting_record* s);
void avi_acompress_fix_stereo(setting_record* s);
void avi_acompress_fix_depth(setting_record* s);
void avi_acompress_fix_datarate(setting_record* s);
Boolean avi_acompress_supports_stereo(UInt32 tag);
Boolean avi_acompress_supports_depth(UInt32 tag, SInt32 bits);
float avi_acompress_compression_ratio();

// The compressor's own options dialog over the codec state handle; always 0.
OSErr avi_vcompress_options_dialog(UInt32 fourcc, Handle* state);

// What the configuration report lists of the codecs.
struct vcm_codec_info {
  UInt32 handler;
  SInt32 version;
  std::string name, description, driver;
};
struct acm_format_info {
  SInt32 id;
  std::string name;
  bool has_44k, has_8000, has_16000, variable_rate;
};
std::vector<vcm_codec_info> avi_vcm_codecs();
std::vector<acm_format_info> avi_acm_formats();
