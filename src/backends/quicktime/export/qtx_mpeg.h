// The MPEG export engine's options as the program names them: the values it takes,
// menu items and back, the snapping of a setting to those values, the preflight.
// A value between table entries maps to the nearest entry (the lower on a tie).
#pragma once

#include "platform/toolbox/mactypes.h"

struct setting_record;

// Items 1-3: 32000, 44100, 48000 Hz (16.16 rates).
SInt16 qtx_mpeg_audio_rate_to_item(UInt32 rate);
UInt32 qtx_mpeg_audio_rate_from_item(SInt16 item);
// Items 1-5: 23.97, 24, 25, 29.97, 30 frames a second (dec4).
SInt16 qtx_mpeg_frame_rate_to_item(SInt32 rate);
SInt32 qtx_mpeg_frame_rate_from_item(SInt16 item);
// Items 1-3: faster, standard, slower; anything else standard.
SInt16 qtx_mpeg_quality_to_item(SInt16 quality);
SInt16 qtx_mpeg_quality_from_item(SInt16 item);
// Items 1-14: the MPEG-1 pel aspect ratios (x10000).
SInt16 qtx_mpeg_pixel_aspect_to_item(UInt32 aspect);
UInt32 qtx_mpeg_pixel_aspect_from_item(SInt16 item);
// Items 1-14: the layer II bit rates, 32 to 384 kbit/s, of the edited setting.
SInt16 qtx_mpeg_audio_bitrate_item();
SInt32 qtx_mpeg_audio_bitrate_at(SInt16 item);
void qtx_mpeg_audio_bitrate_menu(SInt32 popup);
// The display aspect of items 1 to 4 of its menu ("4:3 (NTSC/PAL)"); any other
// item gives the first, "1.0 (Square pixels)". `out` holds 32 bytes.
void qtx_mpeg_display_aspect_name(SInt16 item, char* out);
// The aspect pop-up's items for a setting: MPEG-2's four display aspects with
// `display_aspect` chosen, else the 14 pel aspects ("%.4f") with the one equal to
// `pixel_aspect` chosen (0: none); the count. `names` holds 14.
SInt16 qtx_mpeg_aspect_items(const setting_record* setting, char (*names)[33], SInt16* value);
// Fills the pop-up with the edited setting's items and chooses its item.
void qtx_mpeg_aspect_menu(SInt32 popup);
// The edited setting's aspect: the display aspect for MPEG-2, else the pel aspect.
void qtx_mpeg_aspect_set(SInt16 item);
// Snaps the audio rate, frame rate and pel aspect to values the engine takes.
SInt16 qtx_mpeg_fix_settings(setting_record* setting);
// Checks the working setting before an MPEG job: -999 after a report.
SInt16 qtx_mpeg_preflight();

// MP3: items 1-8 of the sample rates 8000 to 44100 Hz; items 1-17 of the bit rates.
SInt16 qtx_mp3_rate_to_item(UInt32 rate);
UInt32 qtx_mp3_rate_from_item(SInt16 item);
SInt16 qtx_mp3_bitrate_item();
SInt32 qtx_mp3_bitrate_at(SInt16 item);
void qtx_mp3_bitrate_menu(SInt32 popup);
// Whether the edited setting's bit rate offers mono (at most 128 kbit/s) and stereo
// (at least 20 kbit/s).
void qtx_mp3_bitrate_flags(Boolean* mono, Boolean* stereo);
// Moves the sample rate into the range the bit rate allows.
void qtx_mp3_clamp_rate(setting_record* setting);
// Raises the bit rate to the lowest that allows the sample rate.
void qtx_mp3_min_bitrate(setting_record* setting);
// Turns the working setting into the QuickTime movie job that the MP3 pass exports.
SInt16 qtx_mp3_preflight();
