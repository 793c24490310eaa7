/*
 * Wraps Resource Manager calls for callers with zero-terminated names, which pass through a Str255
 * on the stack, and builds removal, writing and comparison from them. Routines built on the Get1
 * and Count1 calls look only in the current resource file, while res_get_named_cstr and
 * res_get_ind_string search the chain of open files. ResError reports on the latest resource call,
 * so it is read before another one is made.
 */
#include "shell/util/res.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "shell/util/pstr.h"

namespace {
// ResError must still describe the lookup that produced `h`, so no other resource call may come
// between the two.
OSErr remove_found(Handle h) {
  OSErr err = ResError();
  if (err != noErr) return err;
  if (!h) return -1;
  RemoveResource(h);
  err = ResError();
  DisposeHandle(h);
  return err;
}
}  // namespace

OSErr res_remove_named(ResType type, const char* name) {
  Str255 pname;
  pstr_set(pname, name);
  return remove_found(Get1NamedResource(type, pname));
}

OSErr res_remove_by_id(ResType type, SInt16 id) { return remove_found(Get1Resource(type, id)); }

void res_remove_all_of_type(ResType type) {
  // Bounded by the count, so a removal that does not take cannot loop forever.
  for (SInt16 left = Count1Resources(type); left > 0; --left) {
    // Removal renumbers the remaining resources, so index 1 is the next one each time; an index
    // that counted up would skip some.
    Handle h = Get1IndResource(type, 1);
    if (!h || ResError() != noErr) return;
    RemoveResource(h);
    if (ResError() != noErr) return;
    DisposeHandle(h);
  }
}

OSErr res_add_and_write(Handle handle, ResType type, SInt16 id, const char* name) {
  Str255 pname;
  pstr_set(pname, name);
  AddResource(handle, type, id, pname);
  OSErr err = ResError();
  if (err != noErr) return err;
  WriteResource(handle);
  err = ResError();
  // This runs after a failed write too, so the handle goes back to the caller either way. After a
  // failed add it never became a resource and needs no detaching.
  DetachResource(handle);
  return err;
}

bool res_holds(ResType type, SInt16 id, const char* name, const void* data, size_t size) {
  Handle h = Get1Resource(type, id);
  if (!h) return false;
  SInt16 got_id = 0;
  ResType got_type = 0;
  Str255 got_name, want;
  got_name[0] = 0;
  GetResInfo(h, &got_id, &got_type, got_name);
  pstr_set(want, name ? name : "");
  // The size is checked first, so memcmp cannot read beyond the handle's data.
  const bool same = size_t(GetHandleSize(h)) == size && (size == 0 || std::memcmp(*h, data, size) == 0) &&
                    pstr_equal(got_name, want);
  ReleaseResource(h);
  return same;
}

void res_add_cstr(Handle handle, ResType type, SInt16 id, const char* name) {
  Str255 pname;
  pstr_set(pname, name);
  AddResource(handle, type, id, pname);
}

Handle res_get_named_cstr(ResType type, const char* name) {
  Str255 pname;
  pstr_set(pname, name);
  return GetNamedResource(type, pname);
}

void res_set_info_cstr(Handle handle, SInt16 id, const char* name) {
  if (!name) {
    SetResInfo(handle, id, nullptr);
    return;
  }
  Str255 pname;
  pstr_set(pname, name);
  SetResInfo(handle, id, pname);
}

void res_get_info_cstr(Handle handle, SInt16* id, ResType* type, char* name) {
  name[0] = 0;
  Str255 pname;
  pname[0] = 0;
  GetResInfo(handle, id, type, pname);
  pstr_get(pname, name);
}

// 'STR#': a count, then that many length-prefixed strings (the count little-endian,
// like the program's other Toolbox records).
void res_get_ind_string(char* out, SInt16 id, SInt16 index) {
  out[0] = 0;
  Handle h = GetResource(FOUR_CC("STR#"), id);
  if (!h || index < 1) return;
  bytes_reader r(*h, size_t(GetHandleSize(h)));
  UInt16 count = r.u16le();
  if (index > count) return;
  std::string s;
  // The strings vary in length, so the earlier ones must be read to reach the wanted one. A list
  // that ends too soon leaves `out` empty.
  for (SInt16 i = 1; i <= index; ++i)
    if (!r.pstring(&s)) return;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = 0;
}
