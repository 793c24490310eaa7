// The audio codec list: "None" and every installed sound compressor, with the
// output formats each may be offered for; the codec pop-up, lookups by type, what
// a codec takes, the cached compression factor, the Voxware flavours' fixed
// formats and the short audio format text of the settings summary.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

struct setting_record;

struct qt_audio_codec_rec {
  char name[32];
  OSType type;
  uint32_t flags;  // 4: 16-bit input, 1 or 2: 8-bit input, 8: stereo
  uint8_t avi_ok, asf_ok, qt_ok;
};

struct qt_acodecs_record {
  qt_audio_codec_rec* list;
  int16_t count;
  int16_t menu_count;
  int16_t menu_map[256];
  // The cached factor belongs to one codec type, rate and channel count; asking
  // for another codec computes afresh.
  uint8_t factor_stale;
  int32_t factor_cache;
  OSType factor_type;
  std::string warned_setting;
};
extern qt_acodecs_record g_qt_acodecs;
// A QDesign Music 2 ('QDM2') or QDesign Music ('QDMC') compressor is installed.
extern uint8_t g_have_qdm2, g_have_qdmc;

// Start-up and shut-down of the list.
OSErr qt_acomp_init();
void qt_acomp_term();
OSErr qt_acomp_build_list();
// List index of `type`; 0 ("None") with the once-per-setting warning when absent.
int16_t qt_acomp_codec_find(OSType type);
bool qt_acomp_codec_supports_bits(OSType type, int16_t bits);
bool qt_acomp_codec_supports_stereo(OSType type);
// Fills the pop-up (0: the menu map only) for the current setting's format.
OSErr qt_acomp_build_codec_menu(SInt32 popup, const char* match_name, int16_t* match_pos);
// 1-based menu position of `type`, 0 when not in the menu.
int16_t qt_acomp_codec_menu_index(OSType type);
// The type at a 1-based position; 0 outside 1..menu_count.
OSType qt_acomp_codec_at_menu_index(int16_t pos);
void qt_acomp_rate_cache_reset();
// How many times smaller the codec makes 16-bit sound of the setting's rate and
// channels (1 for the uncompressed formats).
OSErr qt_acomp_compression_factor(OSType type, int32_t* factor, const setting_record* setting);
// "16-bit stereo samples at 44.100 kHz" from g_curr_setting's switched-on panels.
std::string qt_acomp_format_text();
// Makes g_setting_qtac hold settings of `type`.
void qt_acomp_load_settings(OSType type);

// A Voxware flavour: the type begins "VOX" or "VX0".
bool qt_acomp_is_voxware(OSType type);

// Gives g_curr_setting the sample format of its Voxware flavour: 16-bit samples,
// WAVE format 117, and by `audio_codec` the channels, rate and `audio_bit_rate`
// (11,025 Hz mono for a flavour without a row of its own).
void qt_acomp_voxware_defaults();
