/*
 * Keeps one batch of jobs open at a time: fixed-size entries in a memory handle, and a file whose
 * resource fork holds the list plus separate records for each item. Callers name an item by its
 * row, which shifts when an earlier item goes; the row leads to the entry's resource id, the
 * stable key of its records. Record changes go to the fork as they are made, through update_file,
 * while entry changes stay in memory until batch_write_list. A batch must be created or opened
 * before the item calls work, and closed before another takes its place in g_batch.
 */
#include "engine/batch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/stdfile.h"
#include "settings/settings_hooks.h"
#include "shell/report.h"
#include "engine/process.h"
#include "shell/stubs.h"
#include "shell/winlayer/window_native.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "shell/util/res.h"

batch_record g_batch{};

namespace {

// Scopes nest, so this is a count: only the finish that brings it back to zero writes the fork.
int g_update_depth = 0;     // open batch_one_update scopes
bool g_update_due = false;  // a change waits for the outermost scope's write
SInt16 g_update_ref = 0;    // of this file

// Writes the fork now, or leaves it to the open scope.
OSErr update_file() {
  // Inside a scope noErr means no more than "noted": an error of the real write comes out of the
  // outermost finish(). The file reference is kept with the note because g_batch may have changed
  // by then.
  if (g_update_depth > 0) {
    g_update_due = true;
    g_update_ref = g_batch.res_ref;
    return noErr;
  }
  UpdateResFile(g_batch.res_ref);
  return ResError();
}

}  // namespace

batch_one_update::batch_one_update() { ++g_update_depth; }

// Closes the scope once; a second call finds open_ false and answers noErr. With two scopes open,
// the inner finish takes the depth from 2 to 1 and writes nothing, and the outer one takes it to 0
// and makes the single update that serves both.
OSErr batch_one_update::finish() {
  if (!open_) return noErr;
  open_ = false;
  if (--g_update_depth > 0 || !g_update_due) return noErr;
  g_update_due = false;
  UpdateResFile(g_update_ref);
  return ResError();
}

namespace {

constexpr const char* kMsgRepaired =
    "There were errors in the batch.  Any files with problems have been removed.";
constexpr SInt16 kErrTextNoList = 2503;
constexpr SInt16 kErrTextCannotGrow = 2504;
constexpr SInt16 kErrTextCloseLog = 2508;
constexpr SInt16 kErrTextClose = 2509;
constexpr SInt16 kErrTextNoAlias = 2513;
constexpr SInt16 kErrTextResolve = 2514;
constexpr SInt16 kErrTextResolveOutput = 2515;

// Every per-item resource type, in the order they are removed.
constexpr ResType k_item_types[] = {kResSourceAlias, kResOutputAlias, kResIcon,
                                    kResManualCrop,  kResInOut,       kResPosterTime,
                                    kResSourceTime,  kResSourceCrop,  kResKeyframes,
                                    kResResume,      kResWorkFiles,   kResPaletteState};


// Both forks must be open. The resource reference is tested for above zero, not just nonzero,
// because a failed FSpOpenResFile answers -1.
bool batch_open_now() { return g_batch.log_ref != 0 && g_batch.res_ref > 0; }
bool in_range(SInt16 n) { return g_batch.entries && n >= 0 && n < g_batch.count; }

// Makes no check: n must be in range, or at least within the capacity. The pointer goes into a
// relocatable block, so it must not be kept across a resize or disposal of g_batch.entries.
batch_entry* entry_at(SInt16 n) {
  return reinterpret_cast<batch_entry*>(*g_batch.entries) + n;
}

// Counts the slots the handle has room for, which is usually more than g_batch.count, since the
// list grows in steps of kBatchGrowBy.
size_t list_capacity() {
  return g_batch.entries ? size_t(GetHandleSize(g_batch.entries)) / kBatchEntrySize : 0;
}

bool all_zero(const batch_entry& e) {
  return std::all_of(std::begin(e.bytes), std::end(e.bytes), [](uint8_t b) { return b == 0; });
}

void set_status_line(const std::string& text) { win_process_set_status(text.c_str()); }

void dispose_icons() {
  for (Handle h : g_batch.icons)
    if (h) DisposeHandle(h);
  g_batch.icons.clear();
}

void close_forks() {
  if (g_batch.log_ref) FSClose(g_batch.log_ref);
  if (g_batch.res_ref > 0) CloseResFile(g_batch.res_ref);
  g_batch.log_ref = 0;
  g_batch.res_ref = 0;
}

// Frees the memory of the batch but closes no file: the fork references are simply overwritten, so
// close_forks has to come first when they are open. A current entry of -1 fails in_range, which is
// how "no current item" is told.
void clear_record() {
  dispose_icons();
  if (g_batch.entries) DisposeHandle(g_batch.entries);
  g_batch = batch_record{};
  g_batch.state = kBatchStopped;
  g_batch.curr_entry = -1;
}

// The leaf of a spec's path, as a resource name.
std::string leaf_of(const FSSpec& spec) { return fspath_leaf(fspath_of(spec)); }

// A record that is not there answers -1; another resource error is answered as is.
OSErr missing_or(OSErr err) { return err && err != resNotFound ? err : OSErr(-1); }

// With loading off, Get1Resource finds the record without reading its data. The switch is global
// to the Resource Manager, so it must go back on before anything else asks for a resource. The
// lookup covers only the current resource file, hence the batch_res_scope around the call.
bool has_item_resource(ResType type, SInt16 id) {
  SetResLoad(false);
  Handle h = Get1Resource(type, id);
  SetResLoad(true);
  if (!h) return false;
  ReleaseResource(h);
  return true;
}

// Fixed-size records: read into `out` (size bytes); -1 when missing.
OSErr get_record(SInt16 n, ResType type, void* out, size_t size) {
  // Cleared before any check, so the caller sees zeros rather than stale bytes on every failing
  // path.
  std::memset(out, 0, size);
  if (!in_range(n) || g_batch.res_ref <= 0) return -1;
  batch_res_scope scope;
  Handle h = Get1Resource(type, entry_at(n)->res_id());
  if (!h) return missing_or(ResError());
  // A record of another size than its own is damaged: it reads as missing.
  bool whole = size_t(GetHandleSize(h)) == size;
  if (whole) std::memcpy(out, *h, size);
  ReleaseResource(h);
  return whole ? noErr : OSErr(-1);
}

// Replaces item n's record of this type with a copy of the data. Null data or a size of zero
// removes the record and adds none, which is how the callers erase one.
OSErr put_record(SInt16 n, ResType type, const void* data, size_t size) {
  // Row -1 stands for no item, so a caller without a current item gets success and nothing is
  // stored.
  if (n == -1) return noErr;
  if (!in_range(n) || g_batch.res_ref <= 0) return -1;
  batch_res_scope scope;
  SInt16 id = entry_at(n)->res_id();
  // The same record again leaves the file alone: each update of the fork is two
  // flushes to the disk, and opening a source puts back the records it read.
  if (data && size > 0 && res_holds(type, id, "", data, size)) return noErr;
  res_remove_by_id(type, id);
  if (data && size > 0) {
    Handle h = NewHandle(Size(size));
    if (!h) return -1;
    std::memcpy(*h, data, size);
    return batch_res_add(h, type, id, "");
  }
  return update_file();
}

// Hands out the record as a handle of the caller's own: detaching it from the resource file lets
// it outlive the lookup, and the caller must dispose it. On failure *out is null.
OSErr get_handle_record(SInt16 n, ResType type, Handle* out) {
  if (!out) return paramErr;
  *out = nullptr;
  if (!in_range(n) || g_batch.res_ref <= 0) return -1;
  batch_res_scope scope;
  Handle h = Get1Resource(type, entry_at(n)->res_id());
  if (!h) return missing_or(ResError());
  DetachResource(h);
  *out = h;
  return noErr;
}

// Copies the bytes, so h stays the caller's to dispose. A null or empty handle erases the record.
OSErr put_handle_record(SInt16 n, ResType type, Handle h) {
  if (h && GetHandleSize(h) > 0) return put_record(n, type, *h, size_t(GetHandleSize(h)));
  return put_record(n, type, nullptr, 0);
}

// Eight bytes in the order top, left, bottom, right. Negative edges survive the trip: -1 is stored
// as 65535, and the SInt16 cast in rect_from_bytes turns it back into -1.
void rect_to_bytes(const Rect& r, uint8_t* b) {
  bytes_put_u16le(b + 0, uint16_t(r.top));
  bytes_put_u16le(b + 2, uint16_t(r.left));
  bytes_put_u16le(b + 4, uint16_t(r.bottom));
  bytes_put_u16le(b + 6, uint16_t(r.right));
}
Rect rect_from_bytes(const uint8_t* b) {
  return Rect{SInt16(bytes_get_u16le(b)), SInt16(bytes_get_u16le(b + 2)),
              SInt16(bytes_get_u16le(b + 4)), SInt16(bytes_get_u16le(b + 6))};
}

OSErr get_rect(SInt16 n, ResType type, Rect* r) {
  uint8_t b[8];
  OSErr err = get_record(n, type, b, sizeof b);
  if (r) *r = err ? Rect{} : rect_from_bytes(b);
  return err;
}
OSErr put_rect(SInt16 n, ResType type, const Rect* r) {
  if (!r) return paramErr;
  uint8_t b[8];
  rect_to_bytes(*r, b);
  return put_record(n, type, b, sizeof b);
}
// A failed read also gives 0, so only the returned error tells an absent record from a stored
// zero.
OSErr get_i32(SInt16 n, ResType type, SInt32* v) {
  uint8_t b[4];
  OSErr err = get_record(n, type, b, sizeof b);
  if (v) *v = err ? 0 : SInt32(bytes_get_u32le(b));
  return err;
}
OSErr put_i32(SInt16 n, ResType type, SInt32 v) {
  uint8_t b[4];
  bytes_put_u32le(b, uint32_t(v));
  return put_record(n, type, b, sizeof b);
}

// Makes an entry read from a file safe to use on its own: names terminated,
// priority within 1..10, no stored handle value.
void sanitize_entry(batch_entry* e) {
  e->bytes[batch_entry::off_file_name + kBatchFileNameSize - 1] = 0;
  e->bytes[batch_entry::off_setting_name + kBatchSettingNameSize - 1] = 0;
  // A priority of 0 becomes 1 and one of 37 becomes 10; values already within the limits are
  // unchanged.
  e->set_priority(std::clamp<SInt16>(e->priority(), 1, 10));
  bytes_put_u32le(e->bytes + batch_entry::off_icon, 0);
}

// Repairs the list read from the file: empty slots (all zero, as a new file holds)
// are dropped silently; an entry whose id another entry already uses is dropped
// without touching that id's records. True when a damaged entry was dropped.
bool repair_list(size_t stored) {
  bool damaged = false;
  // Entries are packed in place. This index never passes i, and each entry is copied out before a
  // slot is written, so nothing unread is overwritten. Slots A, empty, B, B give A, B with a count
  // of 2, and the second B makes the result true.
  SInt16 kept = 0;
  std::vector<SInt16> ids;
  for (size_t i = 0; i < stored; ++i) {
    batch_entry e = *entry_at(SInt16(i));
    if (all_zero(e)) continue;
    sanitize_entry(&e);
    if (std::find(ids.begin(), ids.end(), e.res_id()) != ids.end()) {
      damaged = true;
      continue;
    }
    ids.push_back(e.res_id());
    *entry_at(kept++) = e;
  }
  g_batch.count = kept;
  return damaged;
}


// Item n's output alias to `file`, stored under the base name `name`.
OSErr put_output_alias(SInt16 n, const FSSpec& file, const std::string& name) {
  Handle alias = nullptr;
  OSErr err = file_new_alias(&g_batch.file, &file, &alias);
  if (err || !alias) return err ? err : OSErr(-1);
  {
    batch_res_scope scope;
    SInt16 id = entry_at(n)->res_id();
    // The comparison includes the resource name, since that is where the item's base name is kept:
    // a new name with an unchanged alias still has to be written.
    if (!res_holds(kResOutputAlias, id, name.c_str(), *alias, size_t(GetHandleSize(alias)))) {
      res_remove_by_id(kResOutputAlias, id);
      res_add_cstr(alias, kResOutputAlias, id, name.c_str());
      if ((err = ResError()) == noErr) {
        err = update_file();
        DetachResource(alias);  // its bytes stay for a write still to come
      }
    }
  }
  // The handle is ours on each path that gets here: never added because the record was the same,
  // refused by the add, or detached after it.
  DisposeHandle(alias);
  return err;
}

// Item n's output file when its alias still finds one; nothing is reported.
bool output_file(SInt16 n, FSSpec* out) {
  // Expects n in range. A resolved alias is not taken as proof of a file, so the catalog
  // information is asked for as well. *out is overwritten even when the answer is false.
  batch_res_scope scope;
  Handle alias = Get1Resource(kResOutputAlias, entry_at(n)->res_id());
  if (!alias) return false;
  Boolean changed = false;
  *out = FSSpec{};
  OSErr err = ResolveAlias(&g_batch.file, alias, out, &changed);
  ReleaseResource(alias);
  FInfo info{};
  return err == noErr && FSpGetFInfo(out, &info) == noErr;
}

// The suspended output of item n: a file the program named "..._Susp".
bool suspended_output(SInt16 n, FSSpec* out) {
  // The status is tested first, which spares the alias lookup for items that are not suspended.
  if (entry_at(n)->status() != kStatusSuspended || !output_file(n, out)) return false;
  return fspath_leaf(fspath_of(*out)).find("_Susp") != std::string::npos;
}

}  // namespace

// Takes over h whatever the outcome: a failed add disposes it, a successful one turns it into a
// resource that is released here. The caller must not touch h afterwards. The current resource
// file receives the record, so a batch_res_scope must be open.
OSErr batch_res_add(Handle h, ResType type, SInt16 id, const char* name) {
  Str255 pname;
  pstr_set(pname, name ? name : "");
  AddResource(h, type, id, pname);
  OSErr err = ResError();
  if (err) {
    DisposeHandle(h);
    return err;
  }
  err = update_file();
  ReleaseResource(h);  // kept while its write waits
  return err;
}

void batch_init() {
  clear_record();
  // The present hooks are read first and put back with the changes, so those set by other code
  // survive. For the same reason process_in_multi_batch is filled in only when nobody has set it.
  report_hooks hooks = report_get_hooks();
  hooks.batch_log = [](const char* line) { batch_log(line, 0); };
  hooks.perform_stop = perform_stop;
  if (!hooks.process_in_multi_batch) hooks.process_in_multi_batch = process_in_multi_batch;
  report_set_hooks(&hooks);
  g_settings_hooks.batch_save = batch_save;
}

// Creates the file and opens its two forks, then writes an empty list so that batch_open finds
// one. Any failure up to there closes what was opened and leaves g_batch cleared. A file already
// at spec is deleted at the start.
OSErr batch_new(const FSSpec* spec) {
  if (!spec) return paramErr;
  clear_record();
  FSpDelete(spec);
  g_batch.file = *spec;
  OSErr err = FSpCreate(spec, kBatchCreator, kBatchFileType, smSystemScript);
  if (!err) err = FSpOpenDF(spec, fsRdWrPerm, &g_batch.log_ref);
  if (!err) {
    FSpCreateResFile(spec, kBatchCreator, kBatchFileType, smSystemScript);
    err = ResError();
  }
  if (!err) {
    g_batch.res_ref = FSpOpenResFile(spec, fsRdWrPerm);
    if (g_batch.res_ref <= 0) err = ResError() ? ResError() : OSErr(-1);
  }
  if (err) {
    close_forks();
    clear_record();
    return err;
  }
  g_batch.entries = NewHandleClear(Size(kBatchGrowBy) * Size(kBatchEntrySize));
  if (!g_batch.entries) {
    OSErr mem = MemError() ? MemError() : OSErr(memFullErr);
    report_error_res(mem, kErrTextNoList);
    close_forks();
    clear_record();
    return kErrAlreadyReported;
  }
  {
    batch_res_scope scope;
    // The first list is written at full capacity, as blank slots. repair_list drops them on
    // opening, and batch_write_list later stores just the entries in use.
    Handle list = NewHandleClear(GetHandleSize(g_batch.entries));
    err = list ? batch_res_add(list, kResBatchList, kBatchListId, kBatchListName)
               : OSErr(memFullErr);
  }
  if (err) {
    close_forks();
    clear_record();
    return err;
  }
  // New batches start with the documents folder as their destination. When that folder cannot be
  // turned into a spec the batch is still created, without this default.
  FSSpec docs{};
  std::string folder = folders_documents_path() + "/";
  if (NativePathNameToFSSpec(folder.c_str(), &docs, 0) == noErr) batch_set_dest(&docs);
  g_batch.state = kBatchStopped;
  return noErr;
}

// Loads the list, repairs it, then loads the icons. The order matters: repairing can drop entries,
// and the icons are matched to the rows that remain. A repaired batch still opens and answers
// noErr, after a message to the user.
OSErr batch_open(const FSSpec* spec) {
  if (!spec) return paramErr;
  clear_record();
  g_batch.file = *spec;
  OSErr err = FSpOpenDF(spec, fsRdWrPerm, &g_batch.log_ref);
  if (err) {
    g_batch.log_ref = 0;
    return err;
  }
  // The data fork is positioned at its end so that new log text follows what is already there
  // instead of overwriting it.
  SetFPos(g_batch.log_ref, fsFromLEOF, 0);
  g_batch.res_ref = FSpOpenResFile(spec, fsRdWrPerm);
  if (g_batch.res_ref <= 0) {
    err = ResError() ? ResError() : OSErr(-1);
    g_batch.res_ref = 0;
    close_forks();
    clear_record();
    return err;
  }
  size_t stored = 0;
  {
    batch_res_scope scope;
    Handle list = Get1Resource(kResBatchList, kBatchListId);
    if (!list) {
      close_forks();
      clear_record();
      return -1;
    }
    // The division ignores a partial entry at the end of a damaged list, and the cap ignores
    // entries beyond the most a batch may hold.
    stored = std::min(size_t(GetHandleSize(list)) / kBatchEntrySize, size_t(kBatchMaxItems));
    // Rounds up to the next step and leaves at least one spare slot. With a step of 10, for
    // example, 0 or 9 stored entries give room for 10, and 10 stored entries give room for 20.
    size_t capacity = (stored / kBatchGrowBy + 1) * kBatchGrowBy;
    g_batch.entries = NewHandleClear(Size(capacity * kBatchEntrySize));
    if (!g_batch.entries) {
      ReleaseResource(list);
      report_error_res(memFullErr, kErrTextNoList);
      close_forks();
      clear_record();
      return kErrAlreadyReported;
    }
    if (stored) std::memcpy(*g_batch.entries, *list, stored * kBatchEntrySize);
    ReleaseResource(list);
  }
  bool damaged = repair_list(stored);
  // Nothing runs while a batch opens: an item still Compressing was left by a run
  // that never finished, and is ready to run again (as Start then does).
  for (SInt16 i = 0; i < g_batch.count; ++i)
    if (entry_at(i)->status() == kStatusCompressing) entry_at(i)->set_status(kStatusReady);
  {
    batch_res_scope scope;
    // The icon list runs parallel to the rows, with null for an item that has no icon record. The
    // handles are detached so that they belong to g_batch and dispose_icons can free them.
    g_batch.icons.assign(size_t(g_batch.count), nullptr);
    for (SInt16 i = 0; i < g_batch.count; ++i) {
      Handle icon = Get1Resource(kResIcon, entry_at(i)->res_id());
      if (icon) DetachResource(icon);
      g_batch.icons[size_t(i)] = icon;
    }
  }
  // batch_validate stands first so that it runs even when the list is already known to be damaged.
  // It writes the list itself when it removes items; the write below covers entries dropped by
  // repair_list alone.
  if (batch_validate() != noErr || damaged) {
    if (damaged) batch_write_list();
    report_error(-1, kMsgRepaired);
  }
  g_batch.state = kBatchStopped;
  return noErr;
}

// Drops items that have no source alias record, since nothing could find their source again.
// Answers -1 when any item was dropped and noErr when the list was whole or no batch is open.
OSErr batch_validate() {
  if (!batch_open_now() || !g_batch.entries) return noErr;
  if (size_t(g_batch.count) > list_capacity()) g_batch.count = SInt16(list_capacity());
  bool removed = false;
  for (SInt16 i = 0; i < g_batch.count;) {
    bool present;
    {
      batch_res_scope scope;
      present = has_item_resource(kResSourceAlias, entry_at(i)->res_id());
    }
    if (present) {
      ++i;
      continue;
    }
    // The index is not advanced here, because removal slides the next entry into slot i and that
    // entry has yet to be checked.
    batch_remove(i);
    removed = true;
  }
  if (!removed) return noErr;
  batch_write_list();
  return -1;
}

// Brings the file's list in line with the one in memory. Changes to status, setting name or order
// of the entries reach the file only through this call.
OSErr batch_write_list() {
  if (!g_batch.entries || g_batch.res_ref <= 0) return -1;
  batch_res_scope scope;
  size_t bytes = size_t(g_batch.count) * kBatchEntrySize;
  // The new list replaces the old one within a single update of the fork, so a
  // failure at any point leaves one list or the other, never none.
  Handle list = Get1Resource(kResBatchList, kBatchListId);
  bool added = false;
  std::vector<char> written;  // the list as the file holds it
  if (!list) {
    list = NewHandle(Size(bytes));
    if (!list) return memFullErr;
    added = true;
  } else {
    // The old bytes are copied before the resource is changed in place; they are what the new list
    // is compared with to tell whether a write is needed.
    written.assign(*list, *list + GetHandleSize(list));
    SetHandleSize(list, Size(bytes));
    if (MemError()) {
      OSErr err = MemError();
      ReleaseResource(list);
      return err;
    }
  }
  if (bytes) std::memcpy(*list, *g_batch.entries, bytes);
  // The icon field means something only in memory. It is zeroed in the file's copy, which also
  // keeps a differing value from counting as a change of the list.
  for (size_t i = 0; i < size_t(g_batch.count); ++i)
    bytes_put_u32le(*list + i * kBatchEntrySize + batch_entry::off_icon, 0);
  if (added) return batch_res_add(list, kResBatchList, kBatchListId, kBatchListName);
  // A list the file already holds is not written again.
  // An empty list has no bytes to compare (and may have no memory to point at).
  if (written.size() == bytes && (bytes == 0 || std::memcmp(*list, written.data(), bytes) == 0)) {
    ReleaseResource(list);
    return noErr;
  }
  // Without this mark the update would not write the resource, because its bytes were changed
  // directly in memory.
  ChangedResource(list);
  OSErr err = update_file();
  ReleaseResource(list);
  return err;
}

void batch_save() { batch_save(nullptr); }

// A caller with a batch_one_update open passes it in, so that the deferred fork write takes place
// before the volume is flushed and its error is reported with the rest.
void batch_save(batch_one_update* open) {
  if (!g_batch.entries || !batch_open_now()) return;
  OSErr err = batch_write_list();
  // Finished even when the list failed, so that item records waiting in the scope still get
  // written. The list's error takes precedence in the report.
  OSErr written = open ? open->finish() : OSErr(noErr);
  file_flush_volume(g_batch.file.vRefNum);
  // The file keeps the last list it took whole; the user hears that this one was
  // not written (its statuses would otherwise be lost without a word).
  if (err == noErr) err = written;
  if (err != noErr) batch_report_unwritten(err);
}

void batch_report_unwritten(OSErr err) {
  const std::string path = fspath_of(g_batch.file);
  const std::string what = "The batch \"" + fspath_leaf(path) + "\"";
  report_folder_write(err, what.c_str(), fspath_folder(path).c_str());
}

void batch_close() {
  if (!g_batch.entries || !batch_open_now()) return;
  win_in_dispose();
  win_out_dispose();
  OSErr first = FSClose(g_batch.log_ref);
  g_batch.log_ref = 0;
  if (first) report_error_res(first, kErrTextCloseLog);
  // The list goes out while the resource fork is still open; only the data fork is closed at this
  // point. A failure does not stop the closing.
  OSErr err = batch_write_list();
  if (!first) first = err;
  // Closing a resource file can change which one is current, so the earlier one is put back,
  // unless it was the batch's own, which no longer exists as an open file.
  SInt16 saved = CurResFile();
  CloseResFile(g_batch.res_ref);
  if (saved != g_batch.res_ref) UseResFile(saved);
  g_batch.res_ref = 0;
  clear_record();
  win_process_update_buttons();
  if (first) report_error_res(first, kErrTextClose);
}

// Closes the batch, copies its file and opens the copy. Cancelling the dialog or choosing the
// batch's own path answers noErr and leaves everything open as it was.
OSErr batch_save_as() {
  if (!batch_open_now()) return -1;
  Str255 prompt, def;
  pstr_set(prompt, "Save batch file as:");
  pstr_set(def, leaf_of(g_batch.file).c_str());
  StandardFileReply reply{};
  StandardPutFile(prompt, def, &reply);
  if (!reply.sfGood) return noErr;
  FSSpec chosen{};
  std::string chosen_path = fspath_of(reply.sfFile);
  OSErr err = NativePathNameToFSSpec(chosen_path.c_str(), &chosen, 0);
  // A file not found is the usual case when saving under a new name, so that error does not end
  // the save.
  if (err && err != fnfErr) return err;
  // A copy is needed because batch_close clears g_batch, and the old spec serves both as the
  // source of the copy and to reopen the batch after a failure.
  FSSpec old = g_batch.file;
  if (fspath_of(chosen) == fspath_of(old)) return noErr;

  win_process_delete_row(0, 0);
  // Closing comes before copying so that the list is written and both forks are complete on disk.
  batch_close();
  // The copy is made beside its destination and exchanged into place, so a failed
  // copy leaves both the current batch and any file being replaced whole.
  FSSpec temp{};
  err = file_make_unique_temp(&chosen, &temp);
  if (!err) {
    FSpDelete(&temp);
    err = FSpCreate(&temp, kBatchCreator, kBatchFileType, smSystemScript);
  }
  if (!err) err = copy_file(&old, &temp);
  if (!err) {
    FInfo info{};
    if (FSpGetFInfo(&chosen, &info) == noErr)
      err = file_exchange(&temp, &chosen);
    else
      err = file_move_fsspec(&temp, &chosen);
    // After an exchange the temporary name holds the replaced file, which is deleted here. After a
    // move nothing is left under that name, and the check finds no file.
    if (!err && FSpGetFInfo(&temp, &info) == noErr) FSpDelete(&temp);
  }
  if (err) {
    FSpDelete(&temp);
    // The batch stays open as it was.
    win_process_open_batch(&old);
    return err;
  }
  g_batch.file = chosen;
  file_flush_volume(chosen.vRefNum);
  file_changed_notify_spec(&chosen);
  window_set_title_cstr(win_process_window(), chosen_path.c_str());
  return win_process_open_batch(&chosen);
}

// Appends an item and stores its source alias at once. The list itself is not written, so the
// caller has to save the batch for the new entry to be in the file.
OSErr batch_add(const FSSpec* file, const char* setting_name, SInt16 status,
                SInt16 make_icon) {
  if (!g_batch.entries || g_batch.count >= kBatchMaxItems || !batch_open_now() || !file)
    return -1;
  std::string path = fspath_of(*file);
  set_status_line("Opening '" + fspath_leaf(path) + "'");
  // With room for 10 and 10 entries in use, 11 exceeds the capacity and the handle grows by
  // kBatchGrowBy slots. The new slots are not cleared, which is harmless because the whole entry
  // is assigned below.
  if (size_t(g_batch.count) + 1 > list_capacity()) {
    SetHandleSize(g_batch.entries, Size(g_batch.count + kBatchGrowBy) * Size(kBatchEntrySize));
    if (OSErr err = MemError()) {
      trace_msg("batch_add:Error stretching g_batch.entries");
      set_status_line("Could not add");
      report_error_res(err ? err : OSErr(-1), kErrTextCannotGrow);
      return kErrAlreadyReported;
    }
  }
  batch_entry e{};
  e.clear();
  e.set_priority(5);
  e.set_file_name(path);
  e.set_setting_name(setting_name ? setting_name : "");
  e.set_status(status);

  Handle alias = nullptr;
  OSErr err = file_new_alias(&g_batch.file, file, &alias);
  if (err || !alias) {
    if (!alias) trace_msg("batch_add:new_alias error 1");
    trace_msg("batch_add:new_alias error 2");
    if (alias) DisposeHandle(alias);
    report_error_context(fspath_leaf(path).c_str(), nullptr);
    set_status_line("Could not add");
    report_error_res(err ? err : OSErr(-1), kErrTextNoAlias);
    return kErrAlreadyReported;
  }
  {
    batch_res_scope scope;
    // Each item has a source alias, so an id unused for that type is free of other items. The same
    // id then serves the item's other records.
    SInt16 id = Unique1ID(kResSourceAlias);
    err = batch_res_add(alias, kResSourceAlias, id, fspath_leaf(path).c_str());
    e.set_res_id(id);
  }
  if (err) {
    trace_msg("batch_add:UseResFile error");
    set_status_line("Could not add");
    return err;
  }
  // The entry joins the list only once its alias is stored; an entry without one would be dropped
  // by batch_validate at the next opening.
  SInt16 n = g_batch.count;
  *entry_at(n) = e;
  g_batch.icons.resize(size_t(n) + 1, nullptr);
  g_batch.icons[size_t(n)] = nullptr;
  g_batch.count = SInt16(n + 1);
  // Comes after the count is raised, because n is not a valid row for the other calls until then.
  if (make_icon) win_process_prepare_item(n);
  set_status_line("");
  return noErr;
}

// Deletes the item's records from the fork and closes the gap in memory. The stored list still
// names the item until batch_write_list runs; should that not happen, batch_validate drops the
// entry on the next opening.
void batch_remove(SInt16 n) {
  if (!batch_open_now() || !in_range(n)) return;
  SInt16 id = entry_at(n)->res_id();
  // The item being processed stays until it has ended.
  if (g_batch.state == kBatchRunning && id == g_batch.curr_res_id) return;
  if (id == g_batch.curr_res_id) win_in_dispose();
  // Only the item's records go: a suspended output is the user's work so far and
  // stays where it is (an unattended batch would answer a question by itself).
  {
    batch_res_scope scope;
    for (ResType type : k_item_types) res_remove_by_id(type, id);
    update_file();
  }
  if (size_t(n) < g_batch.icons.size()) {
    if (g_batch.icons[size_t(n)]) DisposeHandle(g_batch.icons[size_t(n)]);
    g_batch.icons.erase(g_batch.icons.begin() + n);
  }
  // For 4 entries and n = 1, 4 - 1 - 1 = 2 entries move down, the count becomes 3 and the vacated
  // slot 3 is cleared.
  std::memmove(entry_at(n), entry_at(SInt16(n + 1)),
               size_t(g_batch.count - n - 1) * kBatchEntrySize);
  g_batch.count = SInt16(g_batch.count - 1);
  entry_at(g_batch.count)->clear();
}

OSErr batch_get_entry(SInt16 n, batch_entry* out) {
  if (!out || !in_range(n)) return -1;
  *out = *entry_at(n);
  return noErr;
}

// Replaces the entry in memory only. The resource id in *entry must be the item's own, as it is
// the sole link to the item's records.
OSErr batch_put_entry(SInt16 n, const batch_entry* entry) {
  if (!entry || g_batch.count == 0 || !in_range(n)) return -1;
  *entry_at(n) = *entry;
  return noErr;
}

void batch_set_status(SInt16 n, SInt16 status, SInt16 error) {
  if (!batch_open_now() || !in_range(n)) return;
  entry_at(n)->set_status(status);
  entry_at(n)->set_error(error);
  win_process_redraw_row(n);
}

void batch_set_setting_name(SInt16 n, const char* name) {
  if (!batch_open_now() || !in_range(n) || !name) return;
  batch_entry* e = entry_at(n);
  // Cut to what the field can hold before comparing. Otherwise an overlong name would differ from
  // its stored form each time and set the item back to Ready without a real change.
  std::string wanted(name, strnlen(name, kBatchSettingNameSize - 1));
  if (wanted != e->setting_name()) {
    e->set_setting_name(wanted);
    e->set_status(kStatusReady);
  }
  e->bytes[batch_entry::off_setting_name + kBatchSettingNameSize - 1] = 0;
  win_process_redraw_row(n);
}

// Turns the stable id back into the present row, for callers that remember an item while rows may
// be removed. Answers -1 when the item is gone.
SInt16 batch_find_entry(SInt16 res_id) {
  for (SInt16 i = 0; g_batch.entries && i < g_batch.count; ++i)
    if (entry_at(i)->res_id() == res_id) return i;
  return -1;
}

SInt16 batch_curr_res_id() {
  return in_range(g_batch.curr_entry) ? entry_at(g_batch.curr_entry)->res_id() : SInt16(0);
}

// A single item that belongs to an alternate group also counts as multiple.
bool batch_is_multiple() {
  if (g_batch.count > 1) return true;
  return g_batch.count == 1 && g_batch.entries && entry_at(0)->alt_group() != 0;
}

SInt32 batch_item_count() { return g_batch.count; }
void batch_set_add_command_count(SInt16 count) { g_batch.add_count = count; }
SInt16 batch_bump_add_command_count() { return ++g_batch.add_count; }

Handle batch_icon(SInt16 n) {
  return in_range(n) && size_t(n) < g_batch.icons.size() ? g_batch.icons[size_t(n)] : nullptr;
}

// Takes ownership of the icon and disposes the one it replaces. Setting the same handle again must
// not free it, hence the comparison.
void batch_set_icon(SInt16 n, Handle icon) {
  if (!in_range(n)) return;
  if (g_batch.icons.size() < size_t(g_batch.count)) g_batch.icons.resize(size_t(g_batch.count));
  if (g_batch.icons[size_t(n)] && g_batch.icons[size_t(n)] != icon)
    DisposeHandle(g_batch.icons[size_t(n)]);
  g_batch.icons[size_t(n)] = icon;
}

// Removes the icon from memory and from the file. An item with no icon in memory returns early,
// and the fork is updated only if a record was really removed.
void batch_drop_icon(SInt16 n) {
  if (!batch_icon(n)) return;
  batch_set_icon(n, nullptr);
  if (g_batch.res_ref <= 0) return;
  batch_res_scope scope;
  if (res_remove_by_id(kResIcon, entry_at(n)->res_id()) == noErr) update_file();
}

// Every file the open batch names: the batch file and its fork, each item's
// source and last output.
bool batch_uses_file(const std::string& path, bool with_outputs) {
  std::string own = fspath_of(g_batch.file);
  if (path == own || path == fspath_companion(own)) return true;
  for (SInt16 i = 0; i < g_batch.count; ++i) {
    batch_entry e{};
    if (batch_get_entry(i, &e) != noErr) continue;
    // The stored path is the cheap test. The aliases are resolved as well because a file may have
    // been moved or renamed since it was added.
    if (e.file_name() == path) return true;
    batch_res_scope scope;
    for (ResType type : {kResSourceAlias, kResOutputAlias}) {
      if (type == kResOutputAlias && !with_outputs) continue;
      Handle alias = Get1Resource(type, e.res_id());
      if (!alias) continue;
      FSSpec target{};
      Boolean changed = false;
      bool same = ResolveAlias(&g_batch.file, alias, &target, &changed) == noErr &&
                  fspath_of(target) == path;
      ReleaseResource(alias);
      if (same) return true;
    }
  }
  return false;
}

// Any kind other than kAliasOutput means the source. An item without the record answers an error
// silently, while an alias that fails to resolve is reported here and answers kErrAlreadyReported,
// so the caller need not show it again.
OSErr batch_resolve_alias(SInt16 n, FSSpec* spec, SInt16 kind) {
  if (!in_range(n) || !spec || g_batch.res_ref <= 0) return -1;
  batch_res_scope scope;
  Handle alias = Get1Resource(kind == kAliasOutput ? kResOutputAlias : kResSourceAlias,
                              entry_at(n)->res_id());
  if (!alias) return missing_or(ResError());
  Boolean changed = false;
  *spec = FSSpec{};
  OSErr err = ResolveAlias(&g_batch.file, alias, spec, &changed);
  if (err) {
    // The file looked for is the one the record names: a failed resolve fills no name.
    std::string wanted;
    alias_target_path(alias, &wanted);
    ReleaseResource(alias);
    report_error_context(fspath_leaf(wanted).c_str(), entry_at(n)->file_name().c_str());
    report_error_res(err, kind == kAliasOutput ? kErrTextResolveOutput : kErrTextResolve);
    return kErrAlreadyReported;
  }
  ReleaseResource(alias);
  return noErr;
}

// The base name is read from the old record before that record is replaced, so pointing the item
// at another file keeps its name.
OSErr batch_set_output_alias(SInt16 n, const FSSpec* file) {
  if (!in_range(n) || !file || g_batch.res_ref <= 0) return -1;
  return put_output_alias(n, *file, batch_output_base_name(n));
}


OSErr batch_put_output_alias() {
  SInt16 n = g_batch.curr_entry;
  if (!in_range(n) || g_batch.res_ref <= 0) return -1;
  char name[256];
  pstr_get(g_media.out_name, name);
  return put_output_alias(n, g_media.out_spec, fspath_leaf(name));
}

// Moves suspended outputs lying directly in the folder `from` to the folder `to` and renews their
// aliases. Items whose file cannot be moved are passed over and keep their old place.
void batch_move_suspended(const FSSpec* from, const FSSpec* to) {
  if (!from || !to || !batch_open_now() || g_batch.res_ref <= 0) return;
  const std::string old_dir = fspath_of(*from), new_dir = fspath_of(*to);
  if (old_dir == new_dir) return;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    FSSpec file{};
    if (!suspended_output(n, &file) || fspath_folder(fspath_of(file)) != old_dir) continue;
    FSSpec moved{};
    FInfo info{};
    // A file of that name in the new folder is not ours to replace; the item then
    // resumes where it is.
    if (!fspath_set(&moved, new_dir + "/" + fspath_leaf(fspath_of(file))) ||
        FSpGetFInfo(&moved, &info) == noErr)
      continue;
    if (FSpCatMove(&file, to) != noErr) continue;
    const std::string name = batch_output_base_name(n);
    // If the alias cannot be stored the file goes back, so that the record and the file's place
    // still agree.
    if (put_output_alias(n, moved, name) != noErr) FSpCatMove(&moved, from);
  }
}

namespace {

// The noted paths: zero-terminated, one after the other.
std::vector<std::string> work_files(SInt16 n) {
  std::vector<std::string> out;
  Handle h = nullptr;
  if (get_handle_record(n, kResWorkFiles, &h) != noErr || !h) return out;
  const char* p = *h;
  size_t size = size_t(GetHandleSize(h));
  // The bytes "a", 0, "bc", 0 give a length of 1 at offset 0, then 2 at offset 2, and the loop
  // ends at 5. The bounded length keeps a last path without its terminator from being read past
  // the block.
  for (size_t at = 0; at < size;) {
    size_t len = strnlen(p + at, size - at);
    if (len > 0) out.emplace_back(p + at, len);
    at += len + 1;
  }
  DisposeHandle(h);
  return out;
}

// An empty list makes zero bytes, for which put_record removes the record.
OSErr put_work_files(SInt16 n, const std::vector<std::string>& paths) {
  std::string bytes;
  for (const std::string& p : paths) bytes += p + '\0';
  return put_record(n, kResWorkFiles, bytes.data(), bytes.size());
}

}  // namespace

// Notes a file for the item being processed. The item is found by resource id and not by row,
// since rows above it may have been removed. A path already noted is not added twice.
OSErr batch_note_work_file(const FSSpec* file) {
  SInt16 n = batch_find_entry(g_batch.curr_res_id);
  if (!file || !in_range(n) || g_batch.res_ref <= 0) return -1;
  std::vector<std::string> paths = work_files(n);
  std::string path = fspath_of(*file);
  // Joins the record and the list into one update of the fork.
  batch_one_update once;
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    paths.push_back(path);
    if (OSErr err = put_work_files(n, paths)) return err;
  }
  OSErr err = batch_write_list();
  OSErr written = once.finish();
  return err ? err : written;
}

namespace {

void remove_work_files(SInt16 n, const FSSpec* keep, bool keep_unflattened) {
  if (!in_range(n) || g_batch.res_ref <= 0) return;
  std::vector<std::string> paths = work_files(n);
  if (paths.empty()) return;
  // Each name was free when it was noted (the names are numbered until one is), so
  // none of them is a file of the user's.
  const std::string kept = keep ? fspath_of(*keep) : std::string();
  std::vector<std::string> left;
  for (const std::string& p : paths) {
    // The kept file is neither deleted nor noted again, so later clean-ups leave it alone.
    if (p == kept) continue;
    // Unflattened files stay on disk and stay noted, so a later full removal can still delete
    // them.
    if (keep_unflattened && fspath_leaf(p).find(kOutUnflattenedSuffix) != std::string::npos) {
      left.push_back(p);
      continue;
    }
    FSSpec spec{};
    FInfo info{};
    if (fspath_set(&spec, p) && FSpGetFInfo(&spec, &info) == noErr) FSpDelete(&spec);
  }
  put_work_files(n, left);
}

}  // namespace

void batch_remove_work_files(SInt16 n, const FSSpec* keep) { remove_work_files(n, keep, false); }

void batch_remove_stale_work_files(SInt16 n) { remove_work_files(n, nullptr, true); }

// The base name is the resource name of the output alias, so the data need not be loaded. An item
// without that record gives an empty string.
std::string batch_output_base_name(SInt16 n) {
  if (!in_range(n) || g_batch.res_ref <= 0) return "";
  batch_res_scope scope;
  SetResLoad(false);
  Handle alias = Get1Resource(kResOutputAlias, entry_at(n)->res_id());
  SetResLoad(true);
  if (!alias) return "";
  char name[256];
  res_get_info_cstr(alias, nullptr, nullptr, name);
  ReleaseResource(alias);
  return name;
}

OSErr batch_get_manual_crop(SInt16 n, Rect* r) {
  if (!g_batch.entries) return -1;
  return get_rect(n, kResManualCrop, r);
}
OSErr batch_put_manual_crop(SInt16 n, const Rect* r) { return put_rect(n, kResManualCrop, r); }

// The out point is stored first and the in point second, the reverse of the arguments: in 100 and
// out 500 put 500 in bytes 0 to 3 and 100 in bytes 4 to 7. Both functions must keep to this order.
OSErr batch_get_inout(SInt16 n, SInt32* in, SInt32* out) {
  uint8_t b[8];
  OSErr err = get_record(n, kResInOut, b, sizeof b);
  if (out) *out = err ? 0 : SInt32(bytes_get_u32le(b));
  if (in) *in = err ? 0 : SInt32(bytes_get_u32le(b + 4));
  return err;
}
OSErr batch_put_inout(SInt16 n, SInt32 in, SInt32 out) {
  uint8_t b[8];
  bytes_put_u32le(b, uint32_t(out));
  bytes_put_u32le(b + 4, uint32_t(in));
  return put_record(n, kResInOut, b, sizeof b);
}

OSErr batch_get_poster_time(SInt16 n, SInt32* t) { return get_i32(n, kResPosterTime, t); }
OSErr batch_put_poster_time(SInt16 n, SInt32 t) { return put_i32(n, kResPosterTime, t); }
OSErr batch_get_source_time(SInt16 n, SInt32* t) { return get_i32(n, kResSourceTime, t); }
OSErr batch_put_source_time(SInt16 n, SInt32 t) { return put_i32(n, kResSourceTime, t); }
OSErr batch_get_source_crop(SInt16 n, Rect* r) { return get_rect(n, kResSourceCrop, r); }
OSErr batch_put_source_crop(SInt16 n, const Rect* r) { return put_rect(n, kResSourceCrop, r); }

// For these three pairs the handle a get returns is the caller's to dispose, and a put copies the
// handle it is given; null or empty erases the record.
OSErr batch_get_keyframes(SInt16 n, Handle* h) { return get_handle_record(n, kResKeyframes, h); }
OSErr batch_put_keyframes(SInt16 n, Handle h) { return put_handle_record(n, kResKeyframes, h); }
OSErr batch_get_resume_block(SInt16 n, Handle* h) { return get_handle_record(n, kResResume, h); }
OSErr batch_put_resume_block(SInt16 n, Handle h) { return put_handle_record(n, kResResume, h); }
OSErr batch_get_palette_state(SInt16 n, Handle* h) { return get_handle_record(n, kResPaletteState, h); }
OSErr batch_put_palette_state(SInt16 n, Handle h) { return put_handle_record(n, kResPaletteState, h); }
