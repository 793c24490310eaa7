// The cursor by kind.
#include "shell/util/cursor.h"

#include "platform/quickdraw/quickdraw.h"

namespace {
constexpr int16_t kOwnCursorResource = 1007;

// GetCursor gives null when the resource cannot be loaded; the present cursor then stays.
void set_standard(int16_t id) {
  if (CursHandle c = GetCursor(id)) SetCursor(*c);
}
}  // namespace

void cursor_set(int16_t kind) {
  switch (kind) {
    case cursor_kind_text: set_standard(iBeamCursor); break;
    case cursor_kind_cross: set_standard(crossCursor); break;
    case cursor_kind_move:
    case cursor_kind_move2: set_standard(moveCursor); break;
    case cursor_kind_wait:
    case cursor_kind_wait2: set_standard(watchCursor); break;
    // InitCursor also resets the hide level, so a hidden cursor becomes visible again.
    case cursor_kind_arrow: InitCursor(); break;
    // The kind is not the resource number: kind 1006 loads resource 1007.
    case cursor_kind_own:
      if (CursHandle c = GetCursor(kOwnCursorResource)) SetCursor(*c);
      break;
    default: break;  // unknown kinds leave the cursor as it is
  }
}

void cursor_set_arrow() { InitCursor(); }
