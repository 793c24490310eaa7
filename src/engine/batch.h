// The batch: the open batch record, its items and the batch file.
//
// A batch file (type 'BtCH') keeps the batch log in its data fork and, in its
// resource fork, the item list ('Btch' 1127, an array of 372-byte entries), the
// destination ('DAls' 1127) and each item's records under the item's own resource
// id: its source alias 'Alis', output alias, icon, crop, in and out points, poster
// and current times, source crop, keyframe markers and resume block.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/resources.h"

constexpr size_t kBatchEntrySize = 372;
constexpr SInt16 kBatchMaxItems = 2000;
constexpr SInt16 kBatchGrowBy = 100;
constexpr SInt16 kBatchListId = 1127;
constexpr const char* kBatchListName = "Batch list";
constexpr size_t kBatchFileNameSize = 256;
constexpr size_t kBatchSettingNameSize = 32;
constexpr size_t kBatchCensusSize = 48;

constexpr OSType kBatchFileType = FOUR_CC("BtCH");
constexpr OSType kBatchCreator = FOUR_CC("Brx\xA8");

// Resource types of the batch file.
constexpr ResType kResBatchList = FOUR_CC("Btch");
constexpr ResType kResDestAlias = FOUR_CC("DAls");
constexpr ResType kResSourceAlias = FOUR_CC("Alis");
constexpr ResType kResOutputAlias = FOUR_CC("B\xA8""Ao");
constexpr ResType kResIcon = FOUR_CC("BICO");
constexpr ResType kResManualCrop = FOUR_CC("B\xA8""CR");
constexpr ResType kResInOut = FOUR_CC("INOU");
constexpr ResType kResPosterTime = FOUR_CC("MPOS");
constexpr ResType kResSourceTime = FOUR_CC("CTIM");
constexpr ResType kResSourceCrop = FOUR_CC("CROS");
constexpr ResType kResKeyframes = FOUR_CC("KFRM");
constexpr ResType kResResume = FOUR_CC("BRES");
constexpr ResType kResWorkFiles = FOUR_CC("BWrk");
constexpr ResType kResPaletteState = 'B' << 24 | 0xA8 << 16 | 'C' << 8 | 't';  // a suspended palette analysis

enum batch_state : UInt16 {
  kBatchPickNext = 1,
  kBatchRunning = 2,
  kBatchStopped = 3,
};

enum batch_status : SInt16 {
  kStatusNoSetting = 0,
  kStatusReady = 1,
  kStatusCompressing = 2,
  kStatusAnalyzed = 3,
  kStatusSettingError = 4,
  kStatusFlattening = 5,
  kStatusSuspended = 11,
  kStatusUnflattened = 12,
  kStatusDone = 13,
  kStatusError = 14,
  kStatusFlattened = 15,
};

enum batch_media_kind : SInt8 {
  kMediaUnknown = 0,
  kMediaMovie = 1,
  kMediaSound = 2,
  kMediaAudio = 3,
  kMediaPicture = 4,
};

// One item as the file stores it: 372 bytes, little-endian, fields by offset. The
// icon field at 0x128 is always 0 here (the icon handle lives beside the entry).
struct batch_entry {
  uint8_t bytes[kBatchEntrySize];

  enum : size_t {
    off_file_name = 0x000,
    off_setting_name = 0x100,
    off_status = 0x120,
    off_error = 0x122,
    off_res_id = 0x124,
    off_priority = 0x126,
    off_icon = 0x128,
    off_media_kind = 0x12c,
    off_selected = 0x12d,
    off_alt_group = 0x12e,
    off_alt_position = 0x130,
    off_census = 0x134,
  };

  // Texts up to their terminator, never past their arrays.
  std::string file_name() const { return text(off_file_name, kBatchFileNameSize); }
  std::string setting_name() const { return text(off_setting_name, kBatchSettingNameSize); }
  // Cut to fit with their terminator; the rest of the array is zeroed.
  void set_file_name(const std::string& s) { set_text(off_file_name, kBatchFileNameSize, s); }
  void set_setting_name(const std::string& s) {
    set_text(off_setting_name, kBatchSettingNameSize, s);
  }

  SInt16 status() const { return i16(off_status); }
  void set_status(SInt16 v) { set_i16(off_status, v); }
  SInt16 error() const { return i16(off_error); }
  void set_error(SInt16 v) { set_i16(off_error, v); }
  SInt16 res_id() const { return i16(off_res_id); }
  void set_res_id(SInt16 v) { set_i16(off_res_id, v); }
  SInt16 priority() const { return i16(off_priority); }
  void set_priority(SInt16 v) { set_i16(off_priority, v); }
  SInt8 media_kind() const { return SInt8(bytes[off_media_kind]); }
  void set_media_kind(SInt8 v) { bytes[off_media_kind] = uint8_t(v); }
  UInt8 selected() const { return bytes[off_selected]; }
  void set_selected(UInt8 v) { bytes[off_selected] = v; }
  SInt16 alt_group() const { return i16(off_alt_group); }
  void set_alt_group(SInt16 v) { set_i16(off_alt_group, v); }
  UInt8 alt_position() const { return bytes[off_alt_position]; }
  void set_alt_position(UInt8 v) { bytes[off_alt_position] = v; }
  // Census slots: 0..2 video codec types, 3..5 sound formats, 6..8 other handlers.
  UInt32 census(size_t slot) const {
    return slot < 9 ? bytes_get_u32le(bytes + off_census + 4 * slot) : 0;
  }
  void set_census(size_t slot, UInt32 v) {
    if (slot < 9) bytes_put_u32le(bytes + off_census + 4 * slot, v);
  }

  void clear() { std::memset(bytes, 0, sizeof bytes); }

 private:
  SInt16 i16(size_t off) const { return SInt16(bytes_get_u16le(bytes + off)); }
  void set_i16(size_t off, SInt16 v) { bytes_put_u16le(bytes + off, uint16_t(v)); }
  std::string text(size_t off, size_t size) const {
    const char* p = reinterpret_cast<const char*>(bytes + off);
    size_t n = 0;
    while (n < size && p[n]) ++n;
    return std::string(p, n);
  }
  void set_text(size_t off, size_t size, const std::string& s) {
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(bytes + off, s.data(), n);
    std::memset(bytes + off + n, 0, size - n);
  }
};
static_assert(sizeof(batch_entry) == kBatchEntrySize);

// The open batch.
struct batch_record {
  UInt16 state;          // batch_state
  SInt16 count;          // items, 0 .. 2000
  SInt16 error_count;    // items that ended in Error during the current run
  SInt16 curr_entry;     // index of the current item; -1 for none
  Handle entries;        // the batch_entry array; capacity grows 100 entries at a time
  std::vector<Handle> icons;  // each item's icon picture (or none), by index
  FSSpec file;           // the batch file
  SInt16 log_ref;        // the data fork (the log); 0: no batch open
  SInt16 res_ref;        // the resource fork
  SInt16 add_count;      // uses of File > Add to Batch
  SInt16 started;        // the latest item start opened its source
  FSSpec dest;           // destination of the run, resolved when the run starts
  UInt8 palette_round;   // 0 none, 1 analysis round, 2 compression round
  SInt16 shared_colors;  // colour count of the shared palette
  SInt16 curr_res_id;    // per-item id of the item whose source is open
};

extern batch_record g_batch;

// Makes the batch's resource fork the current resource file for the life of the
// scope, and the previous one current again after it.
class batch_res_scope {
 public:
  batch_res_scope() : saved_(CurResFile()) { UseResFile(g_batch.res_ref); }
  ~batch_res_scope() { UseResFile(saved_); }
  batch_res_scope(const batch_res_scope&) = delete;
  batch_res_scope& operator=(const batch_res_scope&) = delete;

 private:
  SInt16 saved_;
};

// Adds `h` as a resource of the batch file (within a batch_res_scope), writes the
// fork and releases the handle's memory; on failure the handle is disposed of.
// The resource error.
OSErr batch_res_add(Handle h, ResType type, SInt16 id, const char* name);

// Writes the batch's fork once, at the end of the scope (or at finish()), for every
// change made within it: each write is two flushes to the disk, and the changes
// of one step (an item's record and the list) then reach the disk together or
// not at all. Scopes nest; the outermost writes.
class batch_one_update {
 public:
  batch_one_update();
  ~batch_one_update() { finish(); }
  // The write's resource error (noErr inside an outer scope, which writes later).
  OSErr finish();
  batch_one_update(const batch_one_update&) = delete;
  batch_one_update& operator=(const batch_one_update&) = delete;

 private:
  bool open_ = true;
};

// Clears the record (state stopped) and connects the batch log to error reports.
void batch_init();

// Creates a new empty batch file at `spec` (any file there is replaced) and opens it.
OSErr batch_new(const FSSpec* spec);
// Opens an existing batch file, repairing it: fnfErr when it does not exist, -1
// when it holds no list.
OSErr batch_open(const FSSpec* spec);
// Removes items whose source alias is missing; -1 when any was removed.
OSErr batch_validate();
// Writes the list and closes the batch.
void batch_close();
// Writes the item list into the batch file (replacing the old one in one update).
OSErr batch_write_list();
// Writes the list and flushes the volume; an open update given is written with the
// list, before the flush.
void batch_save();
void batch_save(batch_one_update* open);
// The batch file could not be written (the file keeps the last list it took whole):
// said once a run, naming the file and its folder.
void batch_report_unwritten(OSErr err);
// File > Save Batch As.
OSErr batch_save_as();

// Appends an item: 0, -1 when no batch is open or it is full, -999 after a report.
OSErr batch_add(const FSSpec* file, const char* setting_name, SInt16 status,
                SInt16 make_icon);
// Removes item n and its records; the files it made (a suspended output too) stay.
void batch_remove(SInt16 n);
OSErr batch_get_entry(SInt16 n, batch_entry* out);
OSErr batch_put_entry(SInt16 n, const batch_entry* entry);
void batch_set_status(SInt16 n, SInt16 status, SInt16 error);
void batch_set_setting_name(SInt16 n, const char* name);
SInt16 batch_find_entry(SInt16 res_id);
SInt16 batch_curr_res_id();
bool batch_is_multiple();
SInt32 batch_item_count();
void batch_set_add_command_count(SInt16 count);
// One more use of File > Add to Batch; the new count.
SInt16 batch_bump_add_command_count();
// The item's icon picture, or none.
Handle batch_icon(SInt16 n);
void batch_set_icon(SInt16 n, Handle icon);
// Forgets a damaged icon, in memory and in the batch file; the item stays.
void batch_drop_icon(SInt16 n);

// True when the path is the batch file (or its fork), an item's source, or (with
// outputs) an item's last output.
bool batch_uses_file(const std::string& path, bool with_outputs);

// Resolves item n's source alias (kind 2: its output alias) into `spec`.
constexpr SInt16 kAliasOutput = 2;
OSErr batch_resolve_alias(SInt16 n, FSSpec* spec, SInt16 kind);
// Stores the alias of the media layer's output file for the current item, named
// by the output's base name.
OSErr batch_put_output_alias();
// Item n's output alias onto `file`, where its output has moved; the base name stays.
OSErr batch_set_output_alias(SInt16 n, const FSSpec* file);
// Moves the suspended outputs that lie in folder `from` into folder `to` and keeps
// their items' aliases on them; one that cannot move stays where its item finds it.
void batch_move_suspended(const FSSpec* from, const FSSpec* to);
// The base output name stored with item n's output alias ("" when none).
std::string batch_output_base_name(SInt16 n);

// The files a run of the current item writes before its output takes its final
// name ("_Work", "_Unflattened", the flattening's temporary), each noted in the
// batch file before it is made, with the item list as it stands: the files of a run
// that was killed are then known to the next run. 0 or the resource error.
OSErr batch_note_work_file(const FSSpec* file);
// Removes the noted files of item n that still exist, but `keep` (its output), and
// forgets them: for an item that is Done.
void batch_remove_work_files(SInt16 n, const FSSpec* keep);
// At the start of a fresh run of item n: the work files an earlier run left (it was
// stopped on its way) are removed; an unflattened output, a whole movie, stays.
void batch_remove_stale_work_files(SInt16 n);

// Per-item records. Getters set the empty value first and answer -1 when the item
// has none; setters do nothing for n = -1.
OSErr batch_get_manual_crop(SInt16 n, Rect* r);
OSErr batch_put_manual_crop(SInt16 n, const Rect* r);
OSErr batch_get_inout(SInt16 n, SInt32* in, SInt32* out);
OSErr batch_put_inout(SInt16 n, SInt32 in, SInt32 out);
OSErr batch_get_poster_time(SInt16 n, SInt32* time);
OSErr batch_put_poster_time(SInt16 n, SInt32 time);
OSErr batch_get_source_time(SInt16 n, SInt32* time);
OSErr batch_put_source_time(SInt16 n, SInt32 time);
OSErr batch_get_source_crop(SInt16 n, Rect* r);
OSErr batch_put_source_crop(SInt16 n, const Rect* r);
// Handle-valued records: the handle handed out, and the handle given, stay the
// caller's; putting no handle (or an empty one) only removes the record.
OSErr batch_get_keyframes(SInt16 n, Handle* h);
OSErr batch_put_keyframes(SInt16 n, Handle h);
OSErr batch_get_resume_block(SInt16 n, Handle* h);
OSErr batch_put_resume_block(SInt16 n, Handle h);
// The palette analysis of a suspended item; none stored removes it.
OSErr batch_get_palette_state(SInt16 n, Handle* h);
OSErr batch_put_palette_state(SInt16 n, Handle h);
