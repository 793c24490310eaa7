// The packed setting: the record, its panel-enable list and the setting's
// auxiliary blocks as tagged chunks in one handle. Little-endian throughout: the
// version word 40000, then {tag, length, data} chunks, ended by the tag 'EOF!'.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/mactypes.h"

constexpr uint32_t kPackedSettingVersion = 40000;
constexpr int kSettingAckySize = 256;

// Auxiliary handles of the current setting, each a handle or none.
extern Handle g_setting_ctab;    // 'CTab' colour table of palette mode 2
extern Handle g_setting_smask;   // 'SMsk' alias of the static-mask image
extern Handle g_setting_wmark;   // 'WMrk' alias of the watermark image
extern Handle g_setting_swmark;  // 'SWMk' alias of the Sorenson watermark image
extern Handle g_setting_qtex;    // 'QTEx' export component settings
extern Handle g_setting_post;    // 'Post'
extern Handle g_setting_qthi;    // 'QTHi' hint exporter settings
extern Handle g_setting_fx[4];   // 'FX00'..'FX03' effect descriptions by slot
extern Handle g_setting_qtvc;    // 'QTVc' video codec settings
extern Handle g_setting_qtac;    // 'QTAc' audio codec settings
extern Handle g_setting_avi1;    // 'AVI1' Video for Windows codec state, stream 1
extern Handle g_setting_avi2;    // 'AVI2' the same for the second stream
// The audio codec for which g_setting_qtac was made.
extern OSType g_setting_qtac_codec;
// The codec media key: a zero-terminated secret text, written only when set and
// never traced, logged or shown.
extern char g_setting_acky[kSettingAckySize];

// Packs the current setting into *packed (made when none). -1 when `packed` is
// null or no handle can be made, a memory error when it cannot be sized, else 0.
OSErr setting_pack(Handle* packed);

// Reads a packed setting into g_curr_setting, g_panel_list and the auxiliary
// handles. All or nothing: a packed setting that cannot be read whole (newer
// version, a chunk running past the end, a 'Sett' or 'PLst' of a length that
// cannot be taken) answers -1 and leaves the current setting as it was.
OSErr setting_unpack(Handle packed);
// The same over bytes.
OSErr setting_unpack_bytes(const uint8_t* data, size_t size);
// As setting_unpack_bytes, for a read of a whole settings file: on success every
// auxiliary handle takes what this packed setting held, so that a setting without
// codec state ('Post', 'AVI1', 'AVI2', ...) never keeps the previous setting's.
OSErr setting_unpack_replacing(const uint8_t* data, size_t size);

// Reads a packed setting into `record` and `panels` alone: the current setting, its
// panel switches and its auxiliary handles stay as they are. -1 when it cannot be
// read whole or holds no record (the outputs are then untouched).
struct setting_record;
struct panel_list;
OSErr setting_unpack_scratch(const uint8_t* data, size_t size, setting_record* record,
                             panel_list* panels);
// The whole current setting (record, panel switches, every auxiliary block, the
// media key) kept as packed bytes, for a window whose edits may be cancelled;
// setting_restore_kept puts exactly that back (-1 when it cannot be read, nothing
// changed then); setting_forget clears the bytes (they may hold the key).
OSErr setting_keep(std::vector<uint8_t>* kept);
bool setting_differs_from_kept(const std::vector<uint8_t>& kept);
OSErr setting_restore_kept(const std::vector<uint8_t>& kept);
void setting_forget(std::vector<uint8_t>* kept);
// Disposes of every auxiliary handle and empties the media key.
void settings_dispose_aux();
