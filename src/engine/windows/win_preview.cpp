// The Dynamic Preview window.
#include "engine/windows/win_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "backends/quicktime/qt_media_out.h"
#include "engine/batch.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_place.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/controls.h"
#include "processing/palette/quant.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "processing/video/video_adjust.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/ui/win_set.h"
#include "shell/alert.h"
#include "shell/util/pen.h"
#include "shell/util/str.h"
#include "shell/util/text.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/text_native.h"
#include "shell/winlayer/window_native.h"
#include "shell/winlayer/winshell.h"

// Shows one frame of a movie at two chosen stages of processing, divided by a movable split.
// win_preview_show checks that there is something to preview, opens the window and calls
// win_preview_refresh, which runs win_preview_render. The render takes the frame through the
// stages in turn and offers each result to win_preview_tap, which copies the wanted ones into the
// two preview frames. Repainting draws from those frames, so moving the slider renders nothing
// again. The steps share the window record and the global video state, so a refresh is refused
// while a job runs.
win_preview_record g_win_preview;

namespace {

constexpr SInt16 kSliderTitle = 1600;
constexpr SInt16 kControlAreaHeight = 90;
// Applies to the width and to the whole height, control area included.
constexpr SInt16 kMinContent = 180;
constexpr SInt16 kBoxWidth = 120, kBoxHeight = 13;
constexpr SInt16 kButtonWidth = 130, kButtonHeight = 18;
constexpr SInt16 kNoVideoAlert = 5150;
constexpr SInt32 kSliderUnset = 9999;

const char* const kBusyText = "The Dynamic Preview cannot be made while a batch is being compressed.";

win_preview_record& P() { return g_win_preview; }

// A box that has not been created counts as off, so without controls both sides ask for the plain
// source.
bool box_on(int i) { return P().boxes[i] && control_get_value(P().boxes[i]) != 0; }

SInt16 before_tap() { return win_preview_tap_of(box_on(0), box_on(1)); }
SInt16 after_tap() { return win_preview_tap_of(box_on(2), box_on(3)); }

Rect frame_rect(GWorldPtr g) { return g ? gworld_get_rect(g) : Rect{0, 0, 0, 0}; }
// Counts four bytes for a pixel: a 320 x 240 frame gives 307200. No frame gives 0.
SInt32 frame_bytes(GWorldPtr g) {
  const Rect r = frame_rect(g);
  return SInt32(r.right - r.left) * SInt32(r.bottom - r.top) * 4;
}

// Formats whose compressor makes a frame the preview can decompress.
bool compressed_stage_offered(UInt8 format) {
  return format == 1 || format == 101 || format == 102 || format == 104 || format == 105;
}

// Set while a palette analysis started by the render's chain is not finished.
bool g_palette_open = false;

// A palette analysed from this one frame is finished into the setting's table, so
// the next job does not find it half made.
void end_palette() {
  // The flag is cleared before finishing, so a second call does nothing; win_preview_refresh
  // relies on this when it calls here twice after a failed render.
  if (!g_palette_open) return;
  g_palette_open = false;
  quant_finish(&g_setting_ctab);
}

// Compresses `frame` once in a mode without look-ahead (2 and 4 become 1 for the
// moment) and decompresses it into the chain's after frame.
SInt16 compress_once(GWorldPtr frame) {
  const UInt8 mode = g_proc_setting.comp_mode();
  if (mode == 4 || mode == 2) g_proc_setting.set_comp_mode(1);
  SInt16 code = compress_video_start(frame);
  if (code != 0) {
    // The compressor is closed on each path, but the close's own code is reported only when the
    // start and the frame succeeded, so the first error is the one returned.
    compress_video_close();
  } else if ((code = comp_video_frame()) == 0) {
    code = compress_video_close();
  } else {
    compress_video_close();
  }
  // Reached after success and failure alike, so the temporary mode does not leak into a later step
  // that reads the setting.
  g_proc_setting.set_comp_mode(mode);
  return code;
}

SInt16 read_source_frame() {
  // Both pointers are set back to the work frames first, because the render's compressed source
  // stage swaps them and this function is called again after it.
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  return media_video_in_read_frame(g_vid_cur_frame, -9001);
}

// Sizes the window to the A frame plus the control area, then places the picture and the controls.
// A 320 x 240 frame gives 320 x 330 content. A frame 100 wide gets the minimum width of 180, with
// the picture centred from 40 to 140. Without a frame the picture is empty and the content is 180
// x 180.
void layout() {
  win_preview_record& w = P();
  const Rect pic = frame_rect(g_vid_preview_frame_a);
  const SInt16 pw = SInt16(pic.right - pic.left), ph = SInt16(pic.bottom - pic.top);
  const SInt16 W = std::max(pw, kMinContent);
  const SInt16 H = std::max<SInt16>(SInt16(ph + kControlAreaHeight), kMinContent);
  const Rect content = win_place_content(w.window);
  // This runs on every update, so the window is resized only when its size really differs.
  if (content.right - content.left != W || content.bottom - content.top != H)
    win_place_size_content(w.window, W, H);
  w.picture = Rect{0, SInt16((W - pw) / 2), ph, SInt16((W - pw) / 2 + pw)};
  const SInt16 top = SInt16(H - kControlAreaHeight);
  const SInt16 mid = SInt16(W / 2);
  Rect slider{SInt16(top + 6), SInt16(mid - 50), SInt16(top + 22), SInt16(mid + 50)};
  control_set_rect(w.slider, &slider);
  // Boxes 0 and 1 form the left column for side A, 2 and 3 the right column for side B. The odd
  // ones sit one row, 15 pixels, lower.
  for (int i = 0; i < 4; ++i) {
    const SInt16 h = i < 2 ? 8 : SInt16(W - 8 - kBoxWidth);
    const SInt16 v = SInt16(top + 26 + (i % 2) * (kBoxHeight + 2));
    Rect r{v, h, SInt16(v + kBoxHeight), SInt16(h + kBoxWidth)};
    control_set_rect(w.boxes[i], &r);
  }
  Rect button{SInt16(H - 2 - kButtonHeight), SInt16(mid - kButtonWidth / 2), SInt16(H - 2),
              SInt16(mid + kButtonWidth / 2)};
  control_set_rect(w.button, &button);
  w.labels[0] = Point{SInt16(top + 66), 8};
  w.labels[1] = Point{SInt16(top + 66), SInt16(mid + 8)};
  control_set_value(w.slider, w.split);
  for (SInt32 c : {w.slider, w.boxes[0], w.boxes[1], w.boxes[2], w.boxes[3], w.button}) control_set_visible(c, 1);
}

void copy_part(GWorldPtr from, SInt16 left, SInt16 right) {
  const Rect& pic = P().picture;
  const SInt16 h = SInt16(pic.bottom - pic.top);
  if (right <= left || h <= 0) return;
  Rect dst{pic.top, SInt16(pic.left + left), pic.bottom, SInt16(pic.left + right)};
  // A side that has no image yet is erased, so that an earlier picture does not stay on the
  // screen.
  if (!from) {
    EraseRect(&dst);
    return;
  }
  // Source and destination have the same size, so the pixels are not scaled. The part keeps its
  // own columns, which makes the two halves join as one picture at the split.
  Rect src{0, left, h, right};
  CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(P().window), &src, &dst, ditherCopy, nullptr);
}

void draw_count(Point at, const char* label, SInt32 bytes) {
  control_set_font(kControlStyleFont9 | kControlStyleBold, nullptr);
  pen_move_to(at.h, at.v);
  text_draw_cstr(label);
  // The label's width has to be measured while the bold font is still set; the number then starts
  // right after it in the plain font.
  const SInt16 after = SInt16(at.h + text_width_cstr(label));
  control_set_font(kControlStyleFont9, nullptr);
  char text[64];
  str_format_data_size(float(bytes), text, 1, 0, 1024);
  pen_move_to(after, at.v);
  text_draw_cstr(text);
}

void draw_control_area() {
  const Rect content = win_place_content(P().window);
  const SInt16 top = SInt16(content.bottom - kControlAreaHeight);
  Rect area{top, 0, content.bottom, content.right};
  RGBColor back{0xC000, 0xC000, 0xC000};
  WINAPI_GetSysBackColor(&back);
  RGBColor saved{};
  GetForeColor(&saved);
  RGBForeColor(&back);
  PaintRect(&area);
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, grey{0x8080, 0x8080, 0x8080};
  const SInt16 mid = SInt16(content.right / 2);
  // A grey line with a white one beside it, one pixel down or to the right, looks like an engraved
  // groove.
  RGBForeColor(&grey);
  MoveTo(0, top);
  LineTo(content.right, top);
  MoveTo(mid, SInt16(top + 24));
  LineTo(mid, SInt16(content.bottom - kButtonHeight - 8));
  RGBForeColor(&white);
  MoveTo(0, SInt16(top + 1));
  LineTo(content.right, SInt16(top + 1));
  MoveTo(SInt16(mid + 1), SInt16(top + 24));
  LineTo(SInt16(mid + 1), SInt16(content.bottom - kButtonHeight - 8));
  RGBForeColor(&saved);
  // The sizes are drawn only when both are known, which leaves them out until a render has filled
  // both sides.
  if (P().before_bytes > 0 && P().after_bytes > 0) {
    draw_count(P().labels[0], "A: ", P().before_bytes);
    draw_count(P().labels[1], "B: ", P().after_bytes);
  }
}

void control_action(WindowPtr, SInt32 ref, SInt32, SInt32) {
  switch (ref) {
    case kPreviewBeforeFilteredRef:
    case kPreviewBeforeCompressedRef:
    case kPreviewAfterFilteredRef:
    case kPreviewAfterCompressedRef: win_preview_set_dirty(); break;
    case kPreviewUpdateRef: win_preview_refresh(); break;
    default: break;
  }
}

// Both the live tracking and the finished slider action end here. The split is kept even when no
// window is open, and only the picture is redrawn, not the control area.
void slider_moved(SInt16 value) {
  win_preview_record& w = P();
  w.split = std::clamp<SInt16>(value, 0, 100);
  if (!w.window) return;
  win_place_port port(w.window);
  win_preview_draw_split(0);
}

void slider_tracking(ControlHandle control, SInt16) { slider_moved(GetControlValue(control)); }
void slider_action(WindowPtr, SInt32, SInt32 value, SInt32) { slider_moved(SInt16(value)); }

// Mouse-downs reach the slider, which draws itself and tracks the mouse; the check
// boxes and the button are native and report their own clicks.
void mouse_proc(intptr_t record, intptr_t, intptr_t) {
  win_preview_record& w = P();
  if (!record || !w.window) return;
  EventRecord e = win_place_mouse_event(w.window, record);
  win_place_port port(w.window);
  Point p = e.where;
  GlobalToLocal(&p);
  ControlHandle control = nullptr;
  const SInt16 part = FindControl(p, w.window, &control);
  if (!part || !control) return;
  TrackControl(control, p, nullptr);
  control_clicked(w.window, &e, control, part);
}

// Without the Advanced Settings window the preview is of the Source window's item
// with that item's own setting: the current setting may be the one the batch last
// looked at, for another row.
void use_source_item_setting() {
  // Each early return leaves the current setting as it is, so a missing item or an item without a
  // setting name does not stop the refresh.
  if (win_set_window() || !g_batch.curr_res_id) return;
  batch_entry e{};
  const SInt16 n = batch_find_entry(g_batch.curr_res_id);
  if (n < 0 || batch_get_entry(n, &e) != noErr || e.setting_name().empty()) return;
  settings_load_named(e.setting_name().c_str());
}

// Gives 0 when idle, otherwise shows an alert and gives -1. The render writes to the same process
// and video job records that a running job uses, so the two must not overlap.
SInt16 refuse_while_busy() {
  if (process_get_state() == kProcessIdle) return 0;
  alert_info(kBusyText);
  return -1;
}

// The rectangles here are placeholders; layout sets the real ones on the next update. On a failure
// the controls made so far are left for the caller, which disposes of the whole window.
SInt16 make_controls() {
  win_preview_record& w = P();
  Rect r{0, 0, 16, 100};
  if (control_create(&w.slider, w.window, kControlSlider, &r, nullptr, kSliderTitle, 0, 100, slider_action,
                     nullptr, kPreviewSliderRef, 1) != noErr)
    return -1;
  control_set_slider_action(w.slider, slider_tracking);
  // The order must match the box indexes that before_tap and after_tap read: filtered then
  // compressed for A, then the same for B.
  const SInt32 refs[4] = {kPreviewBeforeFilteredRef, kPreviewBeforeCompressedRef, kPreviewAfterFilteredRef,
                          kPreviewAfterCompressedRef};
  for (int i = 0; i < 4; ++i) {
    Rect b{0, 0, 13, 10};
    if (control_create(&w.boxes[i], w.window, kControlCheckBox, &b, nullptr, SInt16(1601 + i), 0,
                       kControlStyleFont9, control_action, nullptr, refs[i], 1) != noErr)
      return -1;
  }
  Rect b{0, 0, 13, 10};
  if (control_create(&w.button, w.window, kControlPushButton, &b, nullptr, 1605, 0, kControlStyleFont9,
                     control_action, nullptr, kPreviewUpdateRef, 1) != noErr)
    return -1;
  // With only this box on, a new window compares the source in A with the filtered frame in B.
  control_set_value(w.boxes[2], 1);
  control_set_title(w.button, "Update (Ctrl+D)");
  return 0;
}

}  // namespace

SInt16 win_preview_tap_of(bool filtered, bool compressed) {
  return filtered ? (compressed ? kPreviewTapFilteredCompressed : kPreviewTapFiltered)
                  : (compressed ? kPreviewTapCompressed : kPreviewTapSource);
}

// Gives the first picture column that belongs to side B, from 0 to width. It rounds down: a split
// of 50 in a width of 321 is 160.5 and gives 160.
SInt16 win_preview_split_column(SInt16 split, SInt16 width) {
  const SInt32 s = std::clamp<SInt16>(split, 0, 100);
  return SInt16(std::floor(double(s) * 0.01 * double(width)));
}

void win_preview_init() {
  // Clearing the bytes also drops the window pointer without closing the window, so this belongs
  // before the window is first opened. The values that are not zero have to be set afterwards.
  std::memset(&g_win_preview, 0, sizeof g_win_preview);
  P().split = 50;
  P().slider = kSliderUnset;
  P().dirty = 1;
}

WindowPtr win_preview_window() { return P().window; }

void win_preview_set_dirty() { P().dirty = 1; }

// Returns 0 when the preview was made, but also when the user was only told to choose or correct a
// setting. With the window already open it brings it forward and refreshes it instead of opening
// another.
SInt16 win_preview_show() {
  win_preview_record& w = P();
  if (SInt16 busy = refuse_while_busy()) return busy;
  if (!win_in_window()) {
    // Noted before the Source window opens, because opening it can change which window is in
    // front; the settings window is then selected again.
    const bool settings_in_front = win_set_window() && FrontDocumentWindow() == win_set_window();
    if (OSErr err = win_process_open_selected(win_set_visible() ? 0 : 1)) return err;
    if (!win_in_window()) return -1;
    if (settings_in_front) SelectReferencedWindow(win_set_window());
  }
  if (!win_set_window()) {
    const SInt16 n = g_batch.curr_res_id ? batch_find_entry(g_batch.curr_res_id) : SInt16(-1);
    batch_entry e{};
    if (n < 0 || batch_get_entry(n, &e) != noErr) return -1;
    if (e.setting_name().empty()) {
      alert_info("You must select settings for this file before doing a preview.");
      return 0;
    }
    if (e.status() == kStatusSettingError) {
      alert_info("You must select valid settings for this file before doing a preview.");
      return 0;
    }
  }
  media_update_format_info();
  if (!g_media.has_visual || !g_media.fmt_video) {
    win_preview_dispose(w.window);
    alert_info_res(kNoVideoAlert);
    return -1;
  }
  g_vid_preview_open = 1;
  if (w.window) {
    SelectReferencedWindow(w.window);
    gworld_set(w.window, nullptr);
    return win_preview_refresh();
  }
  if (!win_in_at_full_size()) win_in_sv_size(8);
  settings_save_if_modified();
  WindowPtr window = generic_window_open(kWindowPreview, kDescriptorPreview, 0, win_preview_update, win_preview_close);
  if (!window) {
    g_vid_preview_open = 0;
    return -1;
  }
  // Stored before the controls are made, since make_controls, the mouse handler and
  // win_preview_dispose all find the window through the record.
  w.window = window;
  winshell_set_preview_handler(1, win_preview_update_cmd);
  winshell_set_preview_handler(2, mouse_proc);
  window_ensure_visible(window);
  gworld_set(window, nullptr);
  if (make_controls() != 0) {
    win_preview_dispose(window);
    return -1;
  }
  // The window is shown before the first render, because the render may have to write a message
  // into it, such as when video output is disabled.
  SelectReferencedWindow(window);
  ShowReferencedWindow(window);
  generic_window_bring_to_top(window);
  return win_preview_refresh();
}

SInt16 win_preview_refresh() {
  win_preview_record& w = P();
  if (!w.window) return -1;
  if (SInt16 busy = refuse_while_busy()) return busy;
  cursor_set_busy(0);
  // Both sides are marked empty so that win_preview_tap fills them again; it skips a side that is
  // already set.
  w.before_set = w.after_set = 0;
  use_source_item_setting();
  SInt16 code = win_preview_render();
  if (code != 0) {
    end_palette();
    video_close();
  }
  qt_media_restore_track_enables();
  end_palette();
  // Runs after a successful render too, and an error from closing replaces the render's code.
  if (SInt16 closed = video_close()) code = closed;
  if (w.window) {
    // The render only fills the preview frames. Invalidating the window makes the following update
    // draw them.
    Rect all = win_place_content(w.window);
    InvalWindowRect(w.window, &all);
    WINAPI_InvalidateWindow(GetPortNativeWindow(w.window), 0, 0);
  }
  w.dirty = 0;
  cursor_set_busy(1);
  return code;
}

// Offers the result of one stage to both sides, and copies it, scaled, to each side that wants
// this stage and is still empty. True means both sides are filled and the render can stop. False
// means go on if status is noErr, or give up if it is not. If A wants the source and B the
// filtered frame, the source tap fills A and returns false, and the filtered tap fills B and
// returns true.
bool win_preview_tap(SInt16 tap, GWorldPtr frame, SInt32 bytes, OSErr* status) {
  win_preview_record& w = P();
  *status = noErr;
  struct side {
    SInt16 tap;
    GWorldPtr buffer;
    UInt8* set;
    SInt32* bytes;
  } sides[2] = {{before_tap(), g_vid_preview_frame_a, &w.before_set, &w.before_bytes},
                {after_tap(), g_vid_preview_frame_b, &w.after_set, &w.after_bytes}};
  for (side& s : sides) {
    if (s.tap != tap || *s.set) continue;
    if (!frame || !s.buffer) {
      *status = -1;
      return false;
    }
    if (OSErr e = video_copybits_scaled(frame, s.buffer)) {
      *status = e;
      return false;
    }
    *s.bytes = bytes;
    *s.set = 1;
  }
  return w.before_set && w.after_set;
}

// Goes through source, compressed source, filtered and filtered compressed in that order, and
// stops as soon as both sides are filled. Early returns close nothing here: win_preview_refresh
// finishes the palette and closes the video afterwards.
SInt16 win_preview_render() {
  const bool wants_compressed_source =
      before_tap() == kPreviewTapCompressed || after_tap() == kPreviewTapCompressed;
  g_process.single_frame = 1;
  g_time.movie_out_timescale = 600;
  g_time.out.timescale = 600;
  g_vid_job.single_frame = 1;
  g_vid_job.movie_out_timescale = 600;
  g_vid_job.out_timescale = 600;
  setting_copy_to_proc();
  // Changes the job's setting, not the current one, and has to come after the copy, which would
  // otherwise overwrite it.
  if (g_proc_setting.comp_mode() == 4) g_proc_setting.set_comp_mode(3);
  if (!g_media.has_visual) {
    win_preview_draw_text("No input video");
    return -1;
  }
  if (SInt16 code = process_preflight()) return code;
  if (!process_out_video()) {
    win_preview_draw_text("Video output disabled");
    return -1;
  }
  if (SInt16 code = video_start()) return code;
  g_palette_open = g_vid_make_palette && g_batch.palette_round == 0;
  OSErr status = noErr;
  if (SInt16 code = read_source_frame()) return code;
  if (win_preview_tap(kPreviewTapSource, g_vid_cur_frame, frame_bytes(g_vid_cur_frame), &status)) return 0;
  if (status) return status;

  // This extra compression is done only when a side asks for it, because it also costs a second
  // read of the source frame.
  if (wants_compressed_source) {
    Rect display{};
    vid_get_display_rect(&g_proc_setting, &display);
    // The compressor gets the frame at the display size, so the source is scaled into the other
    // work frame, which then becomes the current one.
    gworld_set_rect(g_vid_other_frame, &display);
    if (OSErr e = video_copybits_scaled(g_vid_cur_frame, g_vid_other_frame)) return e;
    vid_swap_frames();
    g_vid_out_frame = g_vid_cur_frame;
    if (g_vid_dither_frame && g_process.pass_kind != kPassPalette && g_batch.palette_round != 1) {
      if (SInt16 code = video_filter_dither(g_vid_cur_frame, g_vid_dither_frame)) return code;
      g_vid_out_frame = g_vid_dither_frame;
    }
    if (SInt16 code = compress_once(g_vid_out_frame)) return code;
    if (win_preview_tap(kPreviewTapCompressed, g_vid_after_frame, g_media.last_frame_size, &status)) return 0;
    if (status) return status;
    // The filters start again from the frame as read, not from its scaled copy.
    if (SInt16 code = read_source_frame()) return code;
  }

  if (SInt16 code = vid_process_1frame_do()) return code;
  if (win_preview_tap(kPreviewTapFiltered, g_vid_out_frame, frame_bytes(g_vid_out_frame), &status)) return 0;
  if (status) return status;

  if (SInt16 code = compress_once(g_vid_cur_frame)) return code;
  win_preview_tap(kPreviewTapFilteredCompressed, g_vid_after_frame, g_media.last_frame_size, &status);
  return status;
}

void win_preview_update() {
  win_preview_record& w = P();
  if (!w.window) return;
  win_place_port port(w.window);
  // Comes before the drawing because it sets the picture rectangle and the label positions that
  // the drawing uses.
  layout();
  win_preview_draw_split(1);
  control_set_font(kControlStyleFont9, nullptr);
  control_draw_all(w.window);
  DrawControls(w.window);  // the slider draws itself
  w.dirty = 0;
}

// Draws A to the left of the split column and B from that column on. With a width of 320 and a
// split of 25 the column is 80: A covers 0 to 79 and B 80 to 319. The control area is repainted
// only when labels is set.
void win_preview_draw_split(Boolean labels) {
  win_preview_record& w = P();
  if (!w.window) return;
  win_place_port port(w.window);
  const SInt16 width = SInt16(w.picture.right - w.picture.left);
  const SInt16 column = win_preview_split_column(w.split, width);
  copy_part(w.before_set ? g_vid_preview_frame_a : nullptr, 0, column);
  copy_part(w.after_set ? g_vid_preview_frame_b : nullptr, column, width);
  // The line between the two images, while both halves show.
  if (column > 0 && column < width && w.picture.bottom > w.picture.top) {
    PenNormal();
    ForeColor(whiteColor);
    MoveTo(SInt16(w.picture.left + column), w.picture.top);
    LineTo(SInt16(w.picture.left + column), SInt16(w.picture.bottom - 1));
    ForeColor(blackColor);
  }
  if (labels) draw_control_area();
}

void win_preview_draw_text(const char* text) {
  win_preview_record& w = P();
  if (!w.window || !text) return;
  win_place_port port(w.window);
  const Rect content = win_place_content(w.window);
  control_set_font(kControlStyleFont12 | kControlStyleBold, nullptr);
  ForeColor(blackColor);
  // Centred across the window and in the space above the control area. The limits keep the start
  // of a long text inside the left edge and the baseline at least 12 pixels down.
  const SInt16 h = SInt16((content.right - text_width_cstr(text)) / 2);
  const SInt16 v = SInt16((content.bottom - kControlAreaHeight) / 2 + 6);
  pen_move_to(std::max<SInt16>(h, 0), std::max<SInt16>(v, 12));
  text_draw_cstr(text);
}

void win_preview_idle(WindowPtr) {
  win_preview_record& w = P();
  if (!w.window) return;
  if (!g_media.fmt_video) win_preview_draw_text("Video output disabled");
  const bool offered = compressed_stage_offered(g_curr_setting.output_format());
  // Boxes 1 and 3 are the compressed choices of A and B. When the format has no such stage they
  // are switched off as well as disabled, so the next render does not ask for it. The enabled
  // state is set only when it changes.
  for (int i : {1, 3}) {
    if (!w.boxes[i]) continue;
    if (!offered) control_set_value(w.boxes[i], 0);
    if (control_is_enabled(w.boxes[i]) != offered) control_set_enabled(w.boxes[i], offered ? 1 : 0);
  }
}

void win_preview_update_cmd(intptr_t, intptr_t, intptr_t) { win_preview_refresh(); }

void win_preview_close() { win_preview_dispose(P().window); }

// A null argument means whichever preview window is open; a different window is ignored, and so is
// a call when none is open.
void win_preview_dispose(WindowPtr window) {
  win_preview_record& w = P();
  if (!w.window || (window && window != w.window)) return;
  g_vid_preview_open = 0;
  WindowPtr closing = w.window;
  // Cleared before the window is destroyed, so any callback that arrives during the disposal finds
  // no window and returns.
  w.window = nullptr;
  control_dispose_window(closing);
  generic_window_dispose(closing);
  w.slider = kSliderUnset;
  std::memset(w.boxes, 0, sizeof w.boxes);
  w.button = 0;
  w.before_set = w.after_set = 0;
  w.before_bytes = w.after_bytes = 0;
  // The preview frames live as long as the window; a job must not carry them.
  if (g_vid_state == 0) {
    gworld_dispose(&g_vid_preview_frame_a);
    gworld_dispose(&g_vid_preview_frame_b);
  }
}

void win_preview_activate() {}
void win_preview_deactivate(WindowPtr) {}
void win_preview_key(WindowPtr, EventRecord*) {}
