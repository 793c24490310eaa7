// Resource forks: the map read, every resource loaded, then a change written back
// (the update path appends and may compact what it read).
#include "fuzz_target.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

namespace {

// Indices are 1-based, as the Resource Manager counts them, and both loops stop at 64 so that a
// damaged map cannot keep the run going for long.
void walk(SInt16 ref, Handle* first) {
  UseResFile(ref);
  for (SInt16 t = 1; t <= Count1Types() && t <= 64; ++t) {
    ResType type = 0;
    Get1IndType(&type, t);
    for (SInt16 i = 1; i <= Count1Resources(type) && i <= 64; ++i) {
      Handle h = Get1IndResource(type, i);
      if (!h) continue;
      SInt16 id = 0;
      ResType got = 0;
      Str255 name;
      GetResInfo(h, &id, &got, name);
      GetResourceSizeOnDisk(h);
      // With first given, the first handle found stays loaded for the caller to change; the others
      // are released.
      if (first && !*first) *first = h;
      else ReleaseResource(h);
    }
  }
}

}  // namespace

BRIXEL_FUZZ_TARGET(resource_fork) {
  std::string path = fuzz::put_file("input", nullptr, 0);
  fuzz::put_file("input.#res", data, size);
  FSSpec spec{};
  if (!fspath_set(&spec, path)) return;
  SInt16 saved = CurResFile();
  SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
  if (ref > 0) {
    Handle first = nullptr;
    walk(ref, &first);
    if (first) {
      SetHandleSize(first, GetHandleSize(first) + 3);
      ChangedResource(first);
      WriteResource(first);
    }
    Handle added = NewHandleClear(16);
    AddResource(added, FOUR_CC("BXfz"), 128, reinterpret_cast<ConstStr255Param>("\x04" "fuzz"));
    // AddResource takes over the handle only when it succeeds; after an error it still belongs to
    // this function.
    if (ResError() != noErr) DisposeHandle(added);
    UpdateResFile(ref);
    CloseResFile(ref);
  }
  // Opened again read-only, so that the map just written is itself parsed.
  ref = FSpOpenResFile(&spec, fsRdPerm);
  if (ref > 0) {
    walk(ref, nullptr);
    CloseResFile(ref);
  }
  UseResFile(saved);
}
