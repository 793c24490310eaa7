/*
 * Loads a setting from a file's resources into the current setting or into scratch objects, and
 * writes the current one back. Readers take the resource of kSettingResType with the highest index
 * and unpack it. The writer packs first, adds the new resource, removes what it replaces and then
 * updates the file. These steps act on the Resource Manager's current file, so each entry point
 * that opens one holds a res_file_scope. They share g_settings: settings_find_file() has to run,
 * or found_setting_file be filled in, before open_found_setting_file().
 */
#include "settings/settings_file.h"

#include <cstring>
#include <string>

#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/panel_list.h"
#include "settings/setting_old.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/util/res.h"

namespace {

void call(void (*hook)()) {
  if (hook) hook();
}

// Restores the current resource file on every way out.
struct res_file_scope {
  // Taken when the scope is created, so declare the scope before opening: FSpOpenResFile makes the
  // new file current, and a later reading would save the wrong one.
  SInt16 saved = CurResFile();
  SInt16 opened = 0;
  // Closing comes first because CloseResFile can itself change the current file; UseResFile then
  // has the last word.
  ~res_file_scope() {
    if (opened > 0) CloseResFile(opened);
    UseResFile(saved);
  }
};

OSErr open_found_setting_file(SInt8 permission, res_file_scope* scope) {
  // The name is a Pascal string, so byte 0 is its length. The writer treats this fnfErr as the cue
  // to search by name.
  if (g_settings.found_setting_file.name[0] == 0) return fnfErr;  // no file yet
  SInt16 ref = FSpOpenResFile(&g_settings.found_setting_file, permission);
  OSErr err = ResError();
  // A failed open with no ResError still becomes -1, so callers cannot mistake it for success.
  if (ref <= 0) return err ? err : OSErr(-1);
  scope->opened = ref;
  return noErr;
}

}  // namespace

OSErr settings_read_curr_file_rsrc(char* name) {
  // Acts as a check that the file holds a setting; the resource's content is not read. A missing
  // resource gives -1, since Get1IndResource may return null with noErr.
  Handle kind = Get1IndResource(kSettingKindType, 1);
  if (!kind) {
    OSErr err = ResError();
    return err && err != resNotFound ? err : OSErr(-1);
  }
  ReleaseResource(kind);

  SInt16 count = Count1Resources(kSettingResType);
  Handle packed = count > 0 ? Get1IndResource(kSettingResType, count) : nullptr;
  if (!packed) {
    OSErr err = ResError();
    return err && err != resNotFound ? err : OSErr(-1);
  }
  // An empty buffer asks for the resource's own name; a name already given is kept. The buffer
  // needs kSettingNameMax + 1 bytes.
  if (name && !name[0]) {
    SInt16 id;
    ResType type;
    char res_name[256];
    res_get_info_cstr(packed, &id, &type, res_name);
    std::strncpy(name, res_name, kSettingNameMax);
    name[kSettingNameMax] = 0;
  }
  // Read apart first; the current setting and its blocks change only on success.
  SInt8 state = HGetState(packed);
  // Unpacking works on a raw pointer into a relocatable block, so the block must stay put until
  // HSetState restores its earlier state.
  HLock(packed);
  OSErr err = setting_unpack_replacing(reinterpret_cast<const uint8_t*>(*packed),
                                       size_t(GetHandleSize(packed)));
  HSetState(packed, state);
  ReleaseResource(packed);
  if (err) return err;

  // One resource means just the saved version exists; two mean a modified version sits beside it.
  // Other counts leave the flag alone.
  if (count == 1) g_settings.settings_modified = false;
  if (count == 2) g_settings.settings_modified = true;
  setting_fix_old();
  call(g_settings_hooks.win_process_update_buttons);
  call(g_settings_hooks.qt_acomp_rate_cache_reset);
  return noErr;
}

// The setting of the open resource file read apart into `record` and `panels`.
static OSErr read_scratch(setting_record* record, panel_list* panels) {
  SInt16 count = Count1Resources(kSettingResType);
  Handle packed = count > 0 ? Get1IndResource(kSettingResType, count) : nullptr;
  if (!packed) {
    OSErr err = ResError();
    return err && err != resNotFound ? err : OSErr(-1);
  }
  SInt8 state = HGetState(packed);
  HLock(packed);
  OSErr err = setting_unpack_scratch(reinterpret_cast<const uint8_t*>(*packed),
                                     size_t(GetHandleSize(packed)), record, panels);
  HSetState(packed, state);
  ReleaseResource(packed);
  return err;
}

OSErr settings_read_named_scratch(const char* name, setting_record* record, panel_list* panels) {
  if (!name || !name[0] || !record || !panels) return fnfErr;
  res_file_scope scope;
  if (OSErr err = settings_find_file(name)) return err;
  if (OSErr err = open_found_setting_file(fsRdPerm, &scope)) return err;
  return read_scratch(record, panels);
}

// A full trial unpack into throwaway objects, so true means the data could be read and not merely
// that the file opened. A null file gives false.
bool settings_file_readable(const FSSpec* file) {
  res_file_scope scope;
  SInt16 ref = file ? FSpOpenResFile(file, fsRdPerm) : SInt16(-1);
  if (ref <= 0) return false;
  scope.opened = ref;
  setting_record record;
  panel_list panels;
  return read_scratch(&record, &panels) == noErr;
}

OSErr settings_read_curr_file(const char* name_in, SInt16 mode) {
  trace_printf("settings_read_curr_file: %s\r", name_in ? name_in : "");
  char name[kSettingNameMax + 1] = {};
  if (name_in) std::strncpy(name, name_in, kSettingNameMax);

  res_file_scope scope;
  OSErr err;
  if (mode == kReadFromSource) {
    FSSpec source{};
    if (!g_settings_hooks.media_input_file || !g_settings_hooks.media_input_file(&source))
      return fnfErr;
    SInt16 ref = FSpOpenResFile(&source, fsRdPerm);
    if (ref <= 0) return ResError() ? ResError() : OSErr(-1);
    scope.opened = ref;
  } else {
    if ((err = settings_find_file(name))) return err;
    if ((err = open_found_setting_file(fsRdPerm, &scope))) return err;
  }

  err = settings_read_curr_file_rsrc(name);
  if (err == noErr) {
    // Set after a successful read, so a failed one leaves the previous current file in place. A
    // source movie does not become the setting file.
    if (mode != kReadFromSource) g_settings.curr_setting_file = g_settings.found_setting_file;
    settings_copy_curr_name(name);
    call(g_settings_hooks.win_set_force_update);
    call(g_settings_hooks.win_set_set_title);
  }
  trace_msg("settings_read_curr_file: UseResFile\r");
  return err;
}

OSErr settings_write_curr_file(SInt16 mode, Boolean flush) {
  if (g_settings.settings_saved || !g_settings.curr_setting_name[0]) return noErr;
  trace_printf("settings_newWrite_to: %s\r", g_settings.curr_setting_name);

  Handle packed = nullptr;
  // Packed before the file is opened, so a packing failure cannot touch what is stored.
  OSErr err = setting_pack(&packed);
  if (err) {
    if (packed) DisposeHandle(packed);
    return err;
  }

  res_file_scope scope;
  g_settings.found_setting_file = g_settings.curr_setting_file;
  err = open_found_setting_file(fsRdWrPerm, &scope);
  if (err == fnfErr) {
    err = settings_find_file(g_settings.curr_setting_name);
    if (err == noErr) err = open_found_setting_file(fsRdWrPerm, &scope);
  }
  if (err) {
    DisposeHandle(packed);
    if (mode == kWriteQuiet) return err;
    if (err == fLckdErr || err == permErr || err == wrPermErr || err == vLckdErr) {
      // Nothing is written: say so, and keep the edits waiting to be written.
      report_error_context(g_settings.curr_setting_name, nullptr);
      report_error(err, "The setting \"%s\" could not be written: its file is locked.");
      g_settings.settings_modified = true;
      return kErrAlreadyReported;
    }
    return err;
  }

  // The new version goes in first under a free id; the versions it replaces are
  // removed only once it is there, so a failed write leaves the old setting whole.
  SInt16 temp_id = Unique1ID(kSettingResType);
  res_add_cstr(packed, kSettingResType, temp_id, g_settings.curr_setting_name);
  err = ResError();
  if (err == noErr) {
    WriteResource(packed);
    err = ResError();
  }
  if (err == noErr) {
    // Modified: only an older unsaved version goes; the saved 1128 stays.
    bool keep_saved = g_settings.settings_modified;
    // Counts down because removing a resource shifts the indexes after it; counting up would skip
    // entries.
    for (SInt16 i = Count1Resources(kSettingResType); i >= 1; --i) {
      Handle h = Get1IndResource(kSettingResType, i);
      if (!h || h == packed) continue;
      SInt16 id;
      ResType type;
      Str255 rname;
      GetResInfo(h, &id, &type, rname);
      if (keep_saved && id == kSettingSavedId) continue;
      RemoveResource(h);
      DisposeHandle(h);
    }
    // The count includes the new resource, so more than 1 means a saved version remains. If none
    // does, the new one takes the saved id even when the setting was modified.
    bool saved_left = Count1Resources(kSettingResType) > 1;
    SInt16 id = (g_settings.settings_modified && saved_left) ? kSettingModifiedId : kSettingSavedId;
    if (id == kSettingSavedId) g_settings.settings_modified = false;
    res_set_info_cstr(packed, id, g_settings.curr_setting_name);
    err = ResError();
  }
  if (err == noErr) {
    Handle kind = NewHandle(1);
    **kind = char(g_curr_setting.output_format());
    SInt16 kind_id = Unique1ID(kSettingKindType);
    res_add_cstr(kind, kSettingKindType, kind_id, "Setting Type");
    err = ResError();
    if (err == noErr) {
      WriteResource(kind);
      for (SInt16 i = Count1Resources(kSettingKindType); i >= 1; --i) {
        Handle h = Get1IndResource(kSettingKindType, i);
        if (h && h != kind) {
          RemoveResource(h);
          DisposeHandle(h);
        }
      }
      // WriteResource has already stored the data, so detaching gives the handle back for disposal
      // while the file keeps its entry.
      DetachResource(kind);
    }
    DisposeHandle(kind);
  }
  if (err == noErr) {
    // Writes the resource map, which carries the removals and the final id, before success is
    // reported.
    UpdateResFile(scope.opened);
    err = ResError();
  }
  DetachResource(packed);
  DisposeHandle(packed);
  if (err) {
    // The file keeps its old contents; the setting still differs from them.
    g_settings.settings_modified = true;
    if (mode == kWriteQuiet) return err;
    report_error_context(g_settings.curr_setting_name, nullptr);
    report_error(err, "The setting \"%s\" could not be written.");
    g_settings.settings_modified = true;
    return kErrAlreadyReported;
  }
  if (flush) file_flush_volume(g_settings.found_setting_file.vRefNum);
  // Set only after everything succeeded; after a failure it stays false, and
  // settings_save_if_modified() tries again.
  g_settings.settings_saved = true;
  ++g_settings.file_writes;
  return noErr;
}

OSErr settings_save_curr_file(Boolean flush) { return settings_write_curr_file(1, flush); }

void settings_save_if_modified() {
  // The hook runs before settings_saved is tested, so a change it makes to that flag is taken into
  // account.
  call(g_settings_hooks.batch_save);
  if (!g_settings.settings_saved) settings_save_curr_file(true);
}
