/*
 * Keeps the windows behind a modal dialog painted and lets the dialog be dragged, and also creates
 * dialogs from ordinary C titles. The filter returns nonzero only when it has consumed the event.
 */
#include "shell/dialog.h"

#include "platform/toolbox/osutils.h"
#include "shell/stubs.h"
#include "shell/util/cursor.h"
#include "shell/util/pstr.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/macstub.h"

Boolean dialog_filter_update_behind(WindowPtr dialog, EventRecord* event, SInt16 part) {
  if (!event) return 0;
  switch (event->what) {
    case updateEvt: {
      auto* window = reinterpret_cast<WindowPtr>(event->message);
      BeginUpdate(window);
      app_window_update(window);
      // The dialog's controls are left out here; only those of other windows are drawn.
      if (window != dialog) control_draw_all(window);
      EndUpdate(window);
      cursor_set_arrow();
      return 0;
    }
    case mouseDown:
      if (part == kPartInSysWindow) {
        SysBeep(30);
        return 0;
      }
      if (part == kPartInDrag && dialog) {
        // Bounds near the 16-bit coordinate limits leave the drag practically unrestricted.
        Rect desktop{-32000, -32000, 32000, 32000};
        macstub_DragWindow(dialog, event->where, &desktop);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

DialogPtr dialog_new_cstr(void* storage, const Rect* bounds, const char* title, Boolean visible,
                          SInt16 proc_id, WindowPtr behind, Boolean go_away, SInt32 refcon,
                          Handle items) {
  Str255 s;
  // A null title becomes an empty one.
  pstr_set(s, title ? title : "");
  return NewColorDialog(storage, bounds, s, visible, proc_id, behind, go_away, refcon, items);
}
