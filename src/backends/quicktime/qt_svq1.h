// Sorenson Video and Avid codec parameters: whether the installed Sorenson
// codec takes custom settings, the per-frame target it is handed through its
// 'SIZE' data source while compressing, its refresh presets; the table of Avid
// board resolutions given to the Avid codec through the two quality fields.
#pragma once

#include "platform/toolbox/mactypes.h"

struct setting_record;

// The installed Sorenson Video codec's major version (0 when none).
int16_t qt_svq1_version();
// Whether it takes custom settings: its version's low word, as a signed number,
// leaves at least 3 when divided by 10.
bool qt_svq1_custom_capable();
bool qt_svq1_custom_capable_version(uint32_t version);
float qt_svq1_float_preset(int16_t item);
// Applied to the running compression: in modes 2 to 4 the 'SIZE' data source of
// the compression sequence. 0, or the error of making the source.
OSErr qt_svq1_compress_setup();
// The next frame's target in bytes (in mode 2 as a ceiling). 0.
OSErr qt_svq1_set_frame_target(int32_t bytes);

// The Sorenson settings block: the codec's state as it keeps it (in the setting as
// 'QTVc'), little-endian fields at fixed offsets; bytes the program does not set
// are kept as they were.
constexpr size_t kSvq1BlockSize = 620;
// Fills `block` (kSvq1BlockSize bytes) from `setting` and the current setting's
// panel switches, for a codec of major version `version`. `processing`: the block
// goes to a running compression (its minimum-quality switch is then off in super
// mode). The watermark file, when one is set and resolves, fills offsets 316-324.
void qt_svq1_fill_block(uint8_t* block, const setting_record& setting, int16_t version, bool processing);
// Reads a block back into `setting` and the current setting's panel switches; the
// watermark file named in a version-2 block becomes the setting's watermark alias.
void qt_svq1_read_block(const uint8_t* block, setting_record* setting, int16_t version);
// A copy of the current setting's 'QTVc' (at least a block long) with the block
// filled from `setting` (see qt_svq1_fill_block); null when memory runs out.
Handle qt_svq1_make_block(const setting_record& setting, bool processing);
// The block of the current setting's codec state written from `setting`: the
// setting's 'QTVc' is replaced by it (without the media key's text). 0, or a
// memory error.
OSErr qt_svq1_write_settings(const setting_record& setting);
// The current setting's 'QTVc' read back into g_curr_setting: 0, or -1 when it
// holds no Sorenson block.
OSErr qt_svq1_read_settings();
// A block the codec gave back read into g_curr_setting and kept as its 'QTVc'
// (the handle is taken): 0, or -1 (the handle left to the caller) when it is
// shorter than a block. The kept copy never holds the media key's text.
OSErr qt_svq1_take_block(Handle block);
// The version-1 watermark record of the current setting's watermark picture for a
// frame of `frame_width` x `frame_height`: u32 strength, u32 transparent value (the
// first pixel, inverted), u32 width, height, x, y, then the picture as inverted
// 8-bit grey, top row first. No record (0) when the watermark panel is off, no
// picture is chosen or the codec is not Sorenson Video; -2003 for a picture no
// importer reads; another error as the picture's.
OSErr qt_svq1_make_watermark(int16_t frame_width, int16_t frame_height, Handle* record);


struct avid_resolution {
  const char* name;
  uint16_t width, height;
  uint32_t id;
};
constexpr int16_t kAvidResolutionCount = 72;
const avid_resolution& qt_codecs_avid_row(int16_t row);
// The pop-up of the 72 names (popup 0: none); -1 when the names cannot be made.
OSErr qt_codecs_build_avid_menu(SInt32 popup);
// The first row with that id; 0 when none.
int16_t qt_codecs_avid_index(uint32_t id);
// Both qualities become the row's id, the output size the row's, full resolution.
OSErr qt_codecs_apply_avid_res(int16_t row, setting_record* setting);
// The name of the last row whose id is the setting's spatial quality; "" when none.
void qt_codecs_avid_res_name(const setting_record* setting, char* name, size_t capacity);
// Qualities that differ or name no row become the first row's id. 0.
OSErr qt_codecs_avid_validate(setting_record* setting);
