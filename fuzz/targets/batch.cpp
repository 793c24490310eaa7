// Batch files and what they hold: the item list and each item's records, the
// aliases to its files, and the resume block of a suspended item.
#include "engine/batch.h"
#include "engine/resume.h"
#include "fuzz_target.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

// The input is the batch file's fork.
BRIXEL_FUZZ_TARGET(batch_file) {
  static bool ready = false;
  if (!ready) batch_init();
  ready = true;
  std::string path = fuzz::put_file("Fuzzed Batch", nullptr, 0);
  fuzz::put_file("Fuzzed Batch.#res", data, size);
  FSSpec spec{};
  if (!fspath_set(&spec, path) || batch_open(&spec) != noErr) return;
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    FSSpec file{};
    batch_resolve_alias(n, &file, 1);
    batch_resolve_alias(n, &file, kAliasOutput);
    Rect r{};
    SInt32 a = 0, b = 0;
    batch_get_manual_crop(n, &r);
    batch_get_source_crop(n, &r);
    batch_get_inout(n, &a, &b);
    batch_get_poster_time(n, &a);
    batch_get_source_time(n, &a);
    Handle h = nullptr;
    if (batch_get_keyframes(n, &h) == noErr && h) DisposeHandle(h);
    h = nullptr;
    if (batch_get_resume_block(n, &h) == noErr && h) DisposeHandle(h);
    if (Handle icon = batch_icon(n)) {
      Rect frame{};
      QDGetPictureBounds(icon, &frame);
    }
  }
  batch_close();
}

// An alias record, resolved from a file in the scratch folder.
BRIXEL_FUZZ_TARGET(alias) {
  Handle h = nullptr;
  if (PtrToHand(data, &h, long(size)) != noErr) return;
  FSSpec from{};
  fspath_set(&from, fuzz::put_file("from", nullptr, 0));
  FSSpec target{};
  Boolean changed = 0;
  ResolveAlias(&from, reinterpret_cast<AliasHandle>(h), &target, &changed);
  ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &target, &changed);
  DisposeHandle(h);
}

BRIXEL_FUZZ_TARGET(resume_block) {
  Handle h = nullptr;
  if (PtrToHand(data, &h, long(size)) != noErr) return;
  Handle queue = nullptr;
  resume_unpack_block(h, &queue);
  if (queue) DisposeHandle(queue);
  DisposeHandle(h);
}
