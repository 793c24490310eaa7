// Cursors: the standard ones and 'CURS' resources, remembered by id for the window
// layer, which gives its native windows the matching shape.
#include <map>

#include "platform/quickdraw/qd_internal.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/resources.h"

namespace {

int16_t g_cursor_id = 0;
void (*g_listener)(int16_t, const Cursor*) = nullptr;
std::map<const void*, int16_t> g_known;  // cursor data -> id

Cursor g_standard[6];
Cursor* g_standard_ptr[6];

CursHandle standard(int16_t id) {
  g_standard_ptr[id] = &g_standard[id];
  g_known[&g_standard[id]] = id;
  return &g_standard_ptr[id];
}

void apply(int16_t id, const Cursor* c) {
  g_cursor_id = id;
  if (g_listener) g_listener(id, c);
}

}  // namespace

void InitCursor() { apply(0, nullptr); }

void SetCursor(const Cursor* crsr) {
  if (!crsr) return;
  auto it = g_known.find(crsr);
  apply(it != g_known.end() ? it->second : int16_t(-1), crsr);
}

CursHandle GetCursor(int16_t cursorID) {
  if (cursorID >= iBeamCursor && cursorID <= moveCursor) return standard(cursorID);
  Handle h = GetResource(FOUR_CC("CURS"), cursorID);
  if (!h || !*h) return nullptr;
  g_known[*h] = cursorID;
  return reinterpret_cast<CursHandle>(h);
}

int16_t QDCurrentCursorID() { return g_cursor_id; }

void qd_cursor_set_listener(void (*listener)(int16_t, const Cursor*)) { g_listener = listener; }
