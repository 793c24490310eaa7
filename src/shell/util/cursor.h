// The cursor by kind.
#pragma once

#include <cstdint>

enum : int16_t {
  cursor_kind_wait = 0,
  cursor_kind_text = 1,
  cursor_kind_cross = 2,
  cursor_kind_move = 3,
  cursor_kind_wait2 = 4,
  cursor_kind_arrow = 8,
  cursor_kind_move2 = 1005,
  cursor_kind_own = 1006,
};

// Sets the cursor of kind `kind`; an unknown kind leaves it unchanged.
void cursor_set(int16_t kind);
void cursor_set_arrow();
