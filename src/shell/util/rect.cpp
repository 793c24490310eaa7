// Rectangle helpers.
#include "shell/util/rect.h"

// LocalToGlobal converts one point at a time, so the rectangle is split and rebuilt.
void rect_local_to_global(Rect* rect) {
  Point tl{rect->top, rect->left}, br{rect->bottom, rect->right};
  LocalToGlobal(&tl);
  LocalToGlobal(&br);
  *rect = Rect{tl.v, tl.h, br.v, br.h};
}
