#include "shell/winlayer/pattern.h"

#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

// 'PAT#': a count (little-endian, like the other Toolbox records), then 8-byte
// patterns. Only patterns that lie within the resource are read.
void pattern_get_indexed(Pattern* out, SInt16 list_id, SInt16 index) {
  if (!out || index < 1) return;
  Handle h = GetResource(FOUR_CC("PAT#"), list_id);
  if (!h) return;
  bytes_reader r(*h, size_t(GetHandleSize(h)));
  UInt16 count = r.u16le();
  for (SInt16 i = 1; i <= index && i <= count; ++i) {
    Pattern p;
    if (!r.bytes(p.pat, sizeof p.pat)) return;
    *out = p;
  }
}
