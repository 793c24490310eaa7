/*
 * Keeps the preferences in memory as g_prefs and on disk as a fixed-size little-endian record
 * followed by up to two alias blocks. prefs_init locates the file and loads it, falling back to
 * defaults that it writes and reads again; prefs_update replaces the file as a whole, and
 * prefs_exit saves a last time. The Preferences dialog works on a flat copy that prefs_dialog_fill
 * makes and prefs_dialog_store reads back, so cancelling leaves g_prefs alone. g_prefs_spec has to
 * be set before anything is loaded or saved, and each alias handle has to agree with its size
 * field in g_prefs. Windows and dialogs are reached through g_prefs_hooks.
 */
#include "shell/prefs.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "settings/settings_store.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/folder.h"

prefs_record g_prefs;
// The two blocks stored after the record. Null means no block, and prefs_update then writes a size
// of 0 whatever the record says.
Handle g_prefs_last_batch = nullptr;
Handle g_prefs_default_image = nullptr;
// Set by prefs_init; sibling_spec also takes the folder for the temporary and the older file from
// it.
FSSpec g_prefs_spec;
// 0 means the resource fork is not open. prefs_load opens it and prefs_exit closes it;
// prefs_update closes it for a moment and reopens it.
SInt16 g_prefs_resfile = 0;
Boolean g_first_run = false;
// Each hook may be null and is tested before it is called.
prefs_hooks g_prefs_hooks;

namespace {

constexpr OSType kPrefsCreator = 0x427278A8;  // 'Brx' and 0xA8
constexpr OSType kPrefsType = FOUR_CC("Pref");
constexpr const char* kDefaultFallbackUrl = "www.quicktime.com";

// The record's layout: the one table both directions walk.
template <class V, class P>
void prefs_fields(V& v, P& p) {
  // `v` is an encoder or a decoder, so one line here covers both reading and writing. Offsets are
  // part of the file format: moving one makes existing files read wrongly, and a new field has to
  // fit a gap. Gaps are written as zero and ignored on reading.
  v.u32(0x000, p.prefs_magic);
  v.u16(0x004, p.prefs_version);
  v.pt(0x21c, p.place_source);
  v.pt(0x220, p.place_output);
  v.pt(0x224, p.place_unused_224);
  v.pt(0x228, p.place_wizard);
  v.pt(0x22c, p.place_settings);
  v.pt(0x230, p.place_process);
  v.pt(0x234, p.place_preview);
  v.u8(0x23a, p.out_show_frames);
  v.u8(0x23b, p.out_show_progress);
  v.u8(0x23c, p.out_show_rates);
  v.u8(0x23d, p.out_show_timing);
  v.u8(0x23e, p.minimize_preview);
  v.i16(0x240, p.out_split);
  v.u8(0x242, p.in_show_info);
  // Raw fields copy their full size, so this one has the 32 bytes from 0x243 to 0x262; a longer
  // array would overwrite append_setting_name at 0x263.
  v.raw(0x243, p.last_setting_name, sizeof p.last_setting_name);
  v.u8(0x263, p.append_setting_name);
  v.u8(0x264, p.wizard_once);
  v.u8(0x265, p.wizard_play_under_cursor);
  v.u8(0x26c, p.notifier_mode);
  v.u8(0x26d, p.background_pattern);
  v.pt(0x26e, p.process_size);
  v.i16(0x272, p.codec_warning);
  v.u8(0x296, p.in_show_rates);
  v.u8(0x297, p.play_selection_only);
  v.i16(0x298, p.settings_method);
  v.i16(0x29a, p.process_list_icons);
  v.i16(0x29c, p.process_sort_column);
  v.i16(0x29e, p.process_sort_state);
  v.u32(0x2a0, p.last_batch_alias_size);
  v.u8(0x2a4, p.compare_uncompressed);
  v.u8(0x2a5, p.panel_rate_units);
  v.u8(0x2a6, p.ccir_auto_resize);
  v.i16(0x2a8, p.fallback_kind);
  v.i16(0x2aa, p.fallback_font);
  v.i16(0x2ac, p.fallback_align);
  v.i16(0x2ae, p.fallback_style);
  v.i16(0x2b0, p.fallback_size);
  v.i16(0x2b2, p.fallback_width);
  v.i16(0x2b4, p.fallback_height);
  v.raw(0x2b6, p.fallback_text, sizeof p.fallback_text);
  v.u32(0x3b8, p.default_image_alias_size);
  v.u8(0x3bc, p.correct_scaled_video);
  v.u8(0x3bd, p.wizard_name_counter);
  v.pt(0x3be, p.settings_size);
  v.u8(0x3c2, p.advanced_effects);
  v.u8(0x3c3, p.load_into_ram);
  v.u8(0x3c4, p.alt_folder_in_path);
  v.i16(0x3c6, p.prefs_frame_top);
  v.i16(0x3c8, p.prefs_frame_left);
  v.i16(0x3ca, p.prefs_frame_height);
  v.i16(0x3cc, p.prefs_frame_width);
  v.i16(0x3ce, p.prefs_frame_state);
  // The four widths take two bytes each, at 0x3d0, 0x3d2, 0x3d4 and 0x3d6.
  for (int i = 0; i < 4; ++i) v.i16(0x3d0 + 2 * i, p.process_columns[i]);
  v.u8(0x3da, p.chime);
  v.raw(0x3dc, p.default_folder, sizeof p.default_folder);
  v.u8(0x490, p.always_use_vcm);
  v.u8(0x491, p.suspend_on_mouse);
}

// Writes each field at its file offset instead of copying the struct, so compiler padding and byte
// order do not reach the file. It has the same method names as decoder because prefs_fields calls
// both.
struct encoder {
  uint8_t* b;
  void u32(size_t o, uint32_t x) { bytes_put_u32le(b + o, x); }
  void u16(size_t o, uint16_t x) { bytes_put_u16le(b + o, x); }
  void i16(size_t o, int16_t x) { bytes_put_u16le(b + o, uint16_t(x)); }
  void u8(size_t o, uint8_t x) { b[o] = x; }
  void u8(size_t o, int8_t x) { b[o] = uint8_t(x); }
  // Vertical comes first: v 100 and h 10 are stored as 64 00 0A 00.
  void pt(size_t o, const Point& x) {
    i16(o, x.v);
    i16(o + 2, x.h);
  }
  void raw(size_t o, const void* x, size_t n) { std::memcpy(b + o, x, n); }
};

// The mirror of encoder: values come in by reference and are overwritten. It does no bounds
// checks, so the buffer must hold a full record, which prefs_decode sees to.
struct decoder {
  const uint8_t* b;
  void u32(size_t o, uint32_t& x) { x = bytes_get_u32le(b + o); }
  void u16(size_t o, uint16_t& x) { x = bytes_get_u16le(b + o); }
  void i16(size_t o, int16_t& x) { x = int16_t(bytes_get_u16le(b + o)); }
  void u8(size_t o, uint8_t& x) { x = b[o]; }
  void u8(size_t o, int8_t& x) { x = int8_t(b[o]); }
  void pt(size_t o, Point& x) {
    i16(o, x.v);
    i16(o + 2, x.h);
  }
  void raw(size_t o, void* x, size_t n) { std::memcpy(x, b + o, n); }
};

// Clears the field first so that no tail of an older text remains. A text that does not fit with
// its terminator leaves the field empty instead of cut: a 32-byte field takes at most 31
// characters.
void set_text(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  if (text.size() < size) std::memcpy(field, text.data(), text.size());
}

void dispose(Handle* h) {
  if (*h) DisposeHandle(*h);
  *h = nullptr;
}

// Names a file in the same folder as the preferences file.
FSSpec sibling_spec(const char* name) {
  FSSpec s = g_prefs_spec;
  fspath_set(&s, fspath_folder(fspath_of(g_prefs_spec)) + "/" + name);
  return s;
}

// Reads exactly `n` bytes at the file's mark.
OSErr read_exact(SInt16 ref, void* out, long n) {
  long count = n;
  OSErr err = FSRead(ref, &count, out);
  // A short read that reports no error is turned into one, so callers need not compare counts.
  if (err == noErr && count != n) err = eofErr;
  return err;
}

// A block of `size` bytes at the mark, into a new handle. A block that runs past
// the end of the file, or cannot be had or read, is dropped: no handle, size 0.
void read_block(SInt16 ref, long* left, uint32_t* size, Handle* out) {
  dispose(out);
  if (*size == 0) return;
  // `left` is what the file holds after the current mark. With 100 bytes left and a size of 120,
  // both become 0, and the zero makes the next block fail this test too. The second limit keeps
  // the size positive as a signed 32-bit number.
  if (long(*size) > *left || *size > 0x7fffffffu) {
    // Cut short: what remains is no block.
    *left = 0;
    *size = 0;
    return;
  }
  Handle h = NewHandle(Size(*size));
  if (!h) {  // no memory: skip it
    // Moves past the bytes so that the next block is still read from its own start.
    SetFPos(ref, fsFromMark, long(*size));
    *left -= long(*size);
    *size = 0;
    return;
  }
  // Locked so that the block cannot move while the file is read into it.
  HLock(h);
  OSErr err = read_exact(ref, *h, long(*size));
  HUnlock(h);
  *left -= long(*size);
  if (err) {
    DisposeHandle(h);
    *size = 0;
    return;
  }
  *out = h;
}

// Reports the error and then leaves through the hook, or through exit when there is none. The hook
// may come back, so callers return right after this.
void fatal(SInt16 code, SInt16 message_id) {
  report_error_res(code, message_id);
  if (g_prefs_hooks.exit_now)
    g_prefs_hooks.exit_now();
  else
    std::exit(1);
}

void append_handle(std::vector<uint8_t>& out, Handle h, uint32_t size) {
  if (!h || size == 0) return;
  // Copies no more than the handle really holds, even if the recorded size is larger.
  size_t n = std::min<size_t>(size, size_t(GetHandleSize(h)));
  // The earlier lock state is put back afterwards, so a handle that was already locked stays
  // locked.
  SInt8 state = HGetState(h);
  HLock(h);
  out.insert(out.end(), reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + n);
  HSetState(h, state);
}

// Writes `bytes` as the whole data fork of a new file `spec`; every step checked.
OSErr write_new_file(const FSSpec& spec, const std::vector<uint8_t>& bytes) {
  // Creation fails when the name is taken, so the caller removes any leftover first. On a later
  // error the half-made file remains and is the caller's to delete.
  OSErr err = FSpCreate(&spec, kPrefsCreator, kPrefsType, smSystemScript);
  if (err) return err;
  FSpCreateResFile(&spec, kPrefsCreator, kPrefsType, smSystemScript);
  // Creating a resource file returns no result; its error has to be fetched from ResError.
  if ((err = ResError())) return err;
  SInt16 ref = 0;
  if ((err = FSpOpenDF(&spec, fsRdWrPerm, &ref))) return err;
  long count = long(bytes.size());
  err = FSWrite(ref, &count, bytes.data());
  if (err == noErr && count != long(bytes.size())) err = ioErr;
  if (err == noErr) err = SetEOF(ref, long(bytes.size()));
  // The file is closed after a failed write as well. The first error is the one returned, and a
  // failure to close counts when there was none before.
  OSErr close_err = FSClose(ref);
  return err ? err : close_err;
}

}  // namespace

void prefs_encode(const prefs_record& p, uint8_t out[kPrefsRecordSize]) {
  // Bytes that no field covers are written as zero, so the same preferences give the same file.
  std::memset(out, 0, kPrefsRecordSize);
  encoder e{out};
  prefs_fields(e, p);
}

void prefs_decode(const uint8_t* bytes, size_t size, prefs_record* p) {
  // A shorter record is padded with zeros and a longer one is cut. Given 600 bytes, everything
  // from offset 0x258 on reads as zero, settings_method at 0x298 among it.
  uint8_t full[kPrefsRecordSize] = {};
  std::memcpy(full, bytes, size < kPrefsRecordSize ? size : kPrefsRecordSize);
  decoder d{full};
  prefs_fields(d, *p);
}

// Resets the memory copy and deletes the file; writing the new one is left to the caller, as
// prefs_init does with prefs_update.
void prefs_default() {
  g_first_run = true;
  trace_msg("prefs_default");
  prefs_record& p = g_prefs;
  std::memset(&p, 0, sizeof p);
  p.prefs_magic = kPrefsMagic;
  p.prefs_version = kPrefsVersion;
  p.place_source = {100, 10};
  p.place_output = {100, 320};
  p.place_unused_224 = {60, 290};
  p.place_wizard = {140, 70};
  p.place_settings = {140, 70};
  p.place_process = {45, 10};
  p.place_preview = {80, 40};
  p.out_show_frames = 1;
  p.out_split = 50;
  p.in_show_info = 1;
  // 2 stands for on and 1 for off here; the dialog functions convert to and from 1 and 0.
  p.wizard_play_under_cursor = 2;
  p.background_pattern = 2;
  p.codec_warning = 1;
  p.settings_method = 2;
  p.process_list_icons = 2;
  p.process_sort_column = 2;
  p.process_sort_state = 2;
  p.panel_rate_units = 1;
  p.ccir_auto_resize = 1;
  p.fallback_kind = 2;
  p.fallback_align = 2;
  p.fallback_size = 12;
  p.fallback_width = 240;
  p.fallback_height = 180;
  std::string text = std::string("\r\r\rTo view this movie, you will need\rQuickTime 4 (or later).") +
                     "\r\rYou can download it for free from\r" + kDefaultFallbackUrl;
  // A Pascal string: the first byte is the length, 113 for this text, so the text must stay within
  // 255 characters. Lines end in \r.
  p.fallback_text[0] = uint8_t(text.size());
  std::memcpy(p.fallback_text + 1, text.data(), text.size());
  p.correct_scaled_video = 1;
  p.prefs_frame_top = 10;
  p.prefs_frame_left = 10;
  p.prefs_frame_height = 501;
  p.prefs_frame_width = 700;
  p.prefs_frame_state = 3;
  const int16_t columns[4] = {55, 215, 85, 60};
  std::memcpy(p.process_columns, columns, sizeof columns);
  p.chime = 1;
  // "My Documents" is the user's documents folder here.
  set_text(p.default_folder, sizeof p.default_folder, folders_documents_path() + "/");
  p.always_use_vcm = 1;
  // The memset above has set both sizes to 0, so the handles have to go too.
  dispose(&g_prefs_last_batch);
  dispose(&g_prefs_default_image);
  FSpDelete(&g_prefs_spec);
}

// The steps add up: a record of version 20000 goes through all of them, one of 35000 gets just the
// chime. The version is raised last because each test reads it.
void prefs_upgrade() {
  prefs_record& p = g_prefs;
  // Checked for every record that comes here, whatever its version, because 1 and 2 are the
  // accepted values.
  if (p.panel_rate_units != 1 && p.panel_rate_units != 2) p.panel_rate_units = 1;
  if (p.prefs_version < 30000) {
    p.in_show_info = 1;
    p.in_show_rates = 0;
    p.settings_method = 1;
    p.process_list_icons = 1;
    p.process_sort_column = 2;
    p.process_sort_state = 2;
    dispose(&g_prefs_last_batch);
    p.last_batch_alias_size = 0;
    std::memset(p.last_setting_name, 0, sizeof p.last_setting_name);
  }
  if (p.prefs_version < 31000) {
    p.fallback_kind = 2;
    p.background_pattern = 2;
    p.load_into_ram = 0;
    p.advanced_effects = 0;
  }
  if (p.prefs_version < 40000) p.chime = 1;
  p.prefs_version = kPrefsVersion;
}

// Reads the file into g_prefs and the two handles, then opens the resource fork. On an error other
// than kErrWrongVersion, prefs_init replaces the preferences with defaults.
OSErr prefs_load() {
  trace_scope scope("prefs_load");
  SInt16 ref = 0;
  OSErr err = FSpOpenDF(&g_prefs_spec, fsRdPerm, &ref);
  if (err) {
    // When there is no file under the present name, one under the older name is read. If that
    // cannot be opened either, the error of the first attempt is returned.
    FSSpec old = sibling_spec(kPrefsOldFileName);
    if (FSpOpenDF(&old, fsRdPerm, &ref) != noErr) return err;
  }

  long eof = 0;
  if ((err = GetEOF(ref, &eof))) {
    FSClose(ref);
    return err;
  }
  uint8_t head[kPrefsRecordSize] = {};
  // A file shorter than the record is read as far as it goes; the rest of `head` stays zero.
  long n = eof < long(kPrefsRecordSize) ? eof : long(kPrefsRecordSize);
  if ((err = read_exact(ref, head, n))) {
    FSClose(ref);
    return err;
  }
  // Looked at before decoding, so a newer file leaves g_prefs untouched. Offset 4 is where
  // prefs_fields puts prefs_version.
  uint16_t version = bytes_get_u16le(head + 4);
  if (version > kPrefsVersion) {
    FSClose(ref);
    fatal(-1, 3003);
    return kErrWrongVersion;
  }
  prefs_decode(head, size_t(n), &g_prefs);

  if (g_prefs.prefs_version >= kPrefsVersion) {
    // Counts the bytes after the record. The blocks are read in the order prefs_update writes
    // them, the last batch before the default image.
    long left = eof - n;
    read_block(ref, &left, &g_prefs.last_batch_alias_size, &g_prefs_last_batch);
    read_block(ref, &left, &g_prefs.default_image_alias_size, &g_prefs_default_image);
  } else {
    // Blocks of older records are not read; their sizes mean nothing now.
    dispose(&g_prefs_last_batch);
    dispose(&g_prefs_default_image);
    g_prefs.last_batch_alias_size = 0;
    g_prefs.default_image_alias_size = 0;
  }
  // Closed before the steps below, which may delete or replace the file.
  if ((err = FSClose(ref))) return err;

  // A wrong magic number means this is no preferences record; the file is removed and the error
  // leads prefs_init to the defaults.
  if (g_prefs.prefs_magic != kPrefsMagic) {
    FSpDelete(&g_prefs_spec);
    return -1;
  }
  // The upgraded record is saved at once, so the next start finds the current version.
  if (g_prefs.prefs_version < kPrefsVersion) {
    prefs_upgrade();
    if ((err = prefs_update())) return err;
  }
  if (g_prefs_resfile == 0) {
    SInt16 res = FSpOpenResFile(&g_prefs_spec, fsRdWrPerm);
    if (res == -1 && (ResError() == eofErr || ResError() == fnfErr || ResError() == resFNotFound)) {
      // A preferences file that lost its (empty) resource fork gets a new one
      // rather than being replaced by the defaults.
      FSpCreateResFile(&g_prefs_spec, kPrefsCreator, kPrefsType, smSystemScript);
      res = FSpOpenResFile(&g_prefs_spec, fsRdWrPerm);
    }
    if ((err = ResError())) return err;
    // -1 is a failed open, and 0 is refused because g_prefs_resfile uses it for "not open".
    if (res == 0 || res == -1) return -1;
    g_prefs_resfile = res;
  }
  return noErr;
}

OSErr prefs_update() {
  trace_scope scope("prefs_update");
  // Widths changed in the visible list are fetched first, so that they are part of what is saved.
  if (g_prefs_hooks.list_report_column_widths)
    g_prefs_hooks.list_report_column_widths(g_prefs.process_columns);

  // The new file is written whole beside the old one and only then put in its
  // place, so a failed write leaves the old preferences as they were.
  std::vector<uint8_t> bytes(kPrefsRecordSize);
  // Sizes are corrected in a copy; g_prefs takes them over at the end, once the new file is in
  // place.
  prefs_record p = g_prefs;
  if (!g_prefs_last_batch) p.last_batch_alias_size = 0;
  if (!g_prefs_default_image) p.default_image_alias_size = 0;
  prefs_encode(p, bytes.data());
  append_handle(bytes, g_prefs_last_batch, p.last_batch_alias_size);
  append_handle(bytes, g_prefs_default_image, p.default_image_alias_size);

  FSSpec temp = sibling_spec("Brixel 4.0 Prefs.new");
  // A leftover from an interrupted save would make the creation below fail.
  FSpDelete(&temp);
  OSErr err = write_new_file(temp, bytes);
  if (err) {
    FSpDelete(&temp);
    return err;
  }
  // The resource fork held open is empty; it is closed across the exchange and
  // opened again on the new file.
  bool reopen = g_prefs_resfile != 0;
  if (reopen) {
    CloseResFile(g_prefs_resfile);
    g_prefs_resfile = 0;
  }
  FInfo info;
  // An exchange needs both files, so a first save is done by renaming instead.
  bool exists = FSpGetFInfo(&g_prefs_spec, &info) == noErr;
  if (exists) {
    err = FSpExchangeFiles(&temp, &g_prefs_spec);
    // After an exchange the temporary name holds the old contents; after a failed one it holds the
    // unused new ones. It is deleted in both cases.
    FSpDelete(&temp);
  } else {
    // A Pascal string with length 16, \x10. The literal is split because B is a hex digit and
    // would otherwise be read as part of the escape.
    err = FSpRename(&temp, reinterpret_cast<const unsigned char*>("\x10" "Brixel 4.0 Prefs"));
    if (err) FSpDelete(&temp);
  }
  // Done even after a failed exchange, since the old file is then still there. If it cannot be
  // reopened, g_prefs_resfile stays 0.
  if (reopen) {
    SInt16 res = FSpOpenResFile(&g_prefs_spec, fsRdWrPerm);
    if (ResError() == noErr && res != -1) g_prefs_resfile = res;
  }
  if (err) return err;
  g_prefs.last_batch_alias_size = p.last_batch_alias_size;
  g_prefs.default_image_alias_size = p.default_image_alias_size;
  return noErr;
}

// The record is cleared first, so after an early return it carries no settings and prefs_exit,
// which asks for the magic number, saves nothing.
void prefs_init() {
  std::memset(&g_prefs, 0, sizeof g_prefs);
  SInt16 volume = 0;
  SInt32 directory = -1;
  if (folder_find(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &volume,
                  &directory) != noErr)
    return;
  // The file is looked for in the program's own folder; the full path is passed as the name.
  std::string path = fspath_folder(platform_module_path()) + "/" + kPrefsFileName;
  Str255 name;
  if (path.size() > 255) return;
  name[0] = uint8_t(path.size());
  std::memcpy(name + 1, path.data(), path.size());
  OSErr err = FSMakeFSSpec(volume, directory, name, &g_prefs_spec);
  // fnfErr is normal before the first save: the spec is filled in all the same and can be used to
  // create the file.
  if (err != noErr && err != fnfErr) return;

  err = prefs_load();
  if (err == kErrWrongVersion) return;  // a newer program's file is never replaced
  if (err != noErr) {
    // The defaults are written and then loaded back, so a first start ends like an ordinary one,
    // with the resource fork open. If either step fails, the program reports it and leaves.
    prefs_default();
    if ((err = prefs_update())) return fatal(err, 3001);
    if ((err = prefs_load())) return fatal(err, 3002);
    std::memset(g_prefs.last_setting_name, 0, sizeof g_prefs.last_setting_name);
  }
}

void prefs_exit() {
  // Nothing is saved over the file unless a valid record was loaded or made. This is also what
  // keeps a newer program's file intact, since its record is not decoded.
  if (g_prefs.prefs_magic != kPrefsMagic) return;
  set_text(g_prefs.last_setting_name, sizeof g_prefs.last_setting_name,
           g_settings.curr_setting_name);
  // Runs before the resource file is closed, because it reopens that fork when it was open.
  prefs_update();
  if (g_prefs_resfile) {
    CloseResFile(g_prefs_resfile);
    g_prefs_resfile = 0;
  }
}

// --- the Preferences dialog ---

namespace {
// During the dialog this is either the same handle as g_prefs_default_image, meaning no new
// choice, or a separate one that has to be adopted or disposed of.
Handle g_prefs_chosen_image = nullptr;  // exchange variable with the image chooser
void put32(uint8_t* r, size_t o, int32_t v) { bytes_put_u32le(r + o, uint32_t(v)); }
int32_t get32(const uint8_t* r, size_t o) { return int32_t(bytes_get_u32le(r + o)); }
}  // namespace

// Each value takes a 32-bit slot at a fixed offset, and prefs_dialog_store has to use the same
// offsets. Text needs no terminator of its own because the record is cleared first.
void prefs_dialog_fill(uint8_t r[kPrefsDialogRecordSize]) {
  const prefs_record& p = g_prefs;
  std::memset(r, 0, kPrefsDialogRecordSize);
  std::memcpy(r + 0x08, "Brixel", 6);
  put32(r, 0x58, int32_t(kPrefsDialogRecordSize));
  put32(r, 0x5c, p.background_pattern);
  put32(r, 0x60, p.panel_rate_units);
  put32(r, 0x64, p.append_setting_name);
  put32(r, 0x68, p.minimize_preview);
  // The dialog wants 1 or 0: a stored 2 becomes 1, everything else 0. prefs_dialog_store turns
  // this back into 2 or 1.
  put32(r, 0x6c, p.wizard_play_under_cursor == 2);
  put32(r, 0x70, p.ccir_auto_resize);
  put32(r, 0x74, p.fallback_kind);
  put32(r, 0x78, p.compare_uncompressed);
  put32(r, 0x7c, p.correct_scaled_video);
  put32(r, 0x80, p.advanced_effects);
  put32(r, 0x84, p.load_into_ram);
  put32(r, 0x88, p.chime);
  put32(r, 0x8c, p.play_selection_only);
  put32(r, 0x90, p.alt_folder_in_path);
  put32(r, 0x94, p.always_use_vcm);
  put32(r, 0x98, p.suspend_on_mouse);
  // The kind is put at 0x74 as well as here; prefs_dialog_store reads it back from this slot.
  put32(r, 0x9c, p.fallback_kind);
  put32(r, 0xa4, p.fallback_align);
  put32(r, 0xa8, p.fallback_style);
  put32(r, 0xac, p.fallback_width);
  put32(r, 0xb0, p.fallback_height);
  std::memcpy(r + 0xb4, p.fallback_text + 1, p.fallback_text[0]);  // at most 255 + terminator
}

void prefs_dialog_store(const uint8_t r[kPrefsDialogRecordSize]) {
  prefs_record& p = g_prefs;
  uint8_t pattern = uint8_t(get32(r, 0x5c));
  // The windows are told just when the pattern really changed, and after the new value is in
  // place.
  if (pattern != p.background_pattern) {
    p.background_pattern = pattern;
    if (g_prefs_hooks.window_patterns_changed) g_prefs_hooks.window_patterns_changed();
  }
  p.panel_rate_units = uint8_t(get32(r, 0x60));
  p.append_setting_name = uint8_t(get32(r, 0x64));
  p.minimize_preview = uint8_t(get32(r, 0x68));
  p.wizard_play_under_cursor = get32(r, 0x6c) ? 2 : 1;
  p.ccir_auto_resize = uint8_t(get32(r, 0x70));
  p.compare_uncompressed = uint8_t(get32(r, 0x78));
  p.correct_scaled_video = uint8_t(get32(r, 0x7c));
  p.advanced_effects = uint8_t(get32(r, 0x80));
  p.load_into_ram = uint8_t(get32(r, 0x84));
  p.chime = uint8_t(get32(r, 0x88));
  p.play_selection_only = uint8_t(get32(r, 0x8c));
  p.alt_folder_in_path = uint8_t(get32(r, 0x90));
  p.always_use_vcm = uint8_t(get32(r, 0x94));
  p.suspend_on_mouse = uint8_t(get32(r, 0x98));
  p.fallback_kind = int16_t(get32(r, 0x9c));
  p.fallback_align = int16_t(get32(r, 0xa4));
  p.fallback_style = int16_t(get32(r, 0xa8));
  p.fallback_width = int16_t(get32(r, 0xac));
  p.fallback_height = int16_t(get32(r, 0xb0));
  // Font and size are not in the dialog record, so they are set to fixed values on each OK.
  p.fallback_font = 0;
  p.fallback_size = 12;
  // Counts up to a zero byte or 255 characters, so the length always fits the Pascal length byte.
  size_t n = 0;
  while (n < 255 && r[0xb4 + n]) ++n;
  p.fallback_text[0] = uint8_t(n);
  std::memcpy(p.fallback_text + 1, r + 0xb4, n);
}

// Returns 1 when an image was chosen and 0 otherwise, in which case the earlier choice stands.
SInt32 prefs_choose_image() {
  if (!g_prefs_hooks.choose_default_image) return 0;
  Handle alias = nullptr;
  if (g_prefs_hooks.choose_default_image(&alias) != noErr || !alias) return 0;
  // A second choice in the same dialog replaces the first, which is freed here. The handle that
  // g_prefs_default_image still owns is spared, as the dialog may yet be cancelled.
  if (g_prefs_chosen_image && g_prefs_chosen_image != g_prefs_default_image)
    DisposeHandle(g_prefs_chosen_image);
  g_prefs_chosen_image = alias;
  return 1;
}

void prefs_dialog() {
  // Starting with the current image lets the code below tell a new choice from none by comparing
  // handles.
  g_prefs_chosen_image = g_prefs_default_image;
  uint8_t record[kPrefsDialogRecordSize];
  prefs_dialog_fill(record);
  bool ok = g_prefs_hooks.show_dialog && g_prefs_hooks.show_dialog(record);
  if (ok) {
    prefs_dialog_store(record);
    if (g_prefs_hooks.invalidate_frame) g_prefs_hooks.invalidate_frame();
    // Kinds 1 and 4 are the ones that take an image. With another kind a new choice is dropped and
    // the present image kept.
    bool uses_image = g_prefs.fallback_kind == 1 || g_prefs.fallback_kind == 4;
    if (uses_image && g_prefs_chosen_image != g_prefs_default_image) {
      dispose(&g_prefs_default_image);
      // Ownership passes to g_prefs_default_image. The size has to follow for prefs_update to
      // write the whole block, and the exchange variable is cleared so that the cleanup does not
      // free the adopted handle.
      g_prefs_default_image = g_prefs_chosen_image;
      g_prefs.default_image_alias_size = uint32_t(GetHandleSize(g_prefs_default_image));
      g_prefs_chosen_image = nullptr;
    }
    if (g_prefs_hooks.markers_set_play_selection)
      g_prefs_hooks.markers_set_play_selection(g_prefs.play_selection_only != 0);
  }
  // A newly chosen image that was not taken is discarded.
  if (g_prefs_chosen_image && g_prefs_chosen_image != g_prefs_default_image)
    DisposeHandle(g_prefs_chosen_image);
  g_prefs_chosen_image = nullptr;
  // Called after Cancel as well as OK.
  if (g_prefs_hooks.wizard_restart_samples) g_prefs_hooks.wizard_restart_samples();
}

void prefs_dialog_cmd() { prefs_dialog(); }
