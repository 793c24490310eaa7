// Applying settings to the selected items, each further setting making an
// alternate of the item. In a file of its own so that tests of the requests
// that call it can link a recorder in its place.
#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/memory.h"
#include "shell/alert.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"

void win_proc_apply_settings(const std::vector<std::string>& names, SInt16 group) {
  if (!g_procwin.window || !win_process_entries()) return;
  trace_msg("win_proc_apply_settings");
  win_process_update(9);
  InvalWindowRect(g_procwin.window, &g_procwin.summary_rect);
  cursor_set_busy(1);
  // Rows added below lie past the rows selected now and are never visited.
  for (SInt16 n : win_process_selected_rows()) {
    // An item whose source cannot be found still takes its first setting; only the
    // alternates, which need the source, are left out.
    FSSpec source{};
    const bool have_source = batch_resolve_alias(n, &source, 0) == noErr;
    Rect crop{}, source_crop{};
    SInt32 in = 0, out = 0, poster = 0, position = 0;
    Handle keyframes = nullptr;
    batch_get_manual_crop(n, &crop);
    bool has_inout = batch_get_inout(n, &in, &out) == noErr;
    bool has_poster = batch_get_poster_time(n, &poster) == noErr;
    bool has_position = batch_get_source_time(n, &position) == noErr;
    bool has_source_crop = batch_get_source_crop(n, &source_crop) == noErr;
    bool has_keyframes = batch_get_keyframes(n, &keyframes) == noErr && keyframes;
    SInt16 id = group ? win_process_new_group_id() : SInt16(0);
    for (size_t j = 0; j < names.size(); ++j) {
      SInt16 target = n;
      if (j > 0) {
        if (!have_source || g_batch.count >= kBatchMaxItems) break;
        target = win_process_add_item(&source, 0, 0);
        if (target < 0) break;
        Handle icon = batch_icon(n);
        if (icon) {
          Handle copy = icon;
          if (HandToHand(&copy) == noErr) batch_set_icon(target, copy);
        }
        win_process_entries()[target].set_media_kind(win_process_entries()[n].media_kind());
      }
      if (group) win_process_entries()[target].set_alt_group(id);
      batch_set_setting_name(target, names[j].c_str());
      if (j == 0) continue;  // the item's own data are already its own
      if (!EmptyRect(&crop)) batch_put_manual_crop(target, &crop);
      if (has_inout) batch_put_inout(target, in, out);
      if (has_poster) batch_put_poster_time(target, poster);
      if (has_position) batch_put_source_time(target, position);
      if (has_source_crop) batch_put_source_crop(target, &source_crop);
      if (has_keyframes) batch_put_keyframes(target, keyframes);
    }
    if (keyframes) DisposeHandle(keyframes);
  }
  cursor_set_arrow();
  win_process_sort();
  trace_msg("\xC3" "win_proc_apply_settings");
}
