/*
 * Scales the source movie for processing and keeps g_media's frame size and the batch item's crop
 * in step with it. A chosen ratio is stored as a horizontal scale in g_qt_src.aspect_matrix, and
 * qt_media_apply_geometry then puts it on the movie. A separate pair of functions saves the track
 * and movie matrices while taking out their scaling, and puts them back later. Applying and
 * restoring both tell the movie controller and the Source window, when there are any, that the
 * frame has changed.
 */
#include "backends/quicktime/qt_media_geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backends/quicktime/qt_media.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "platform/bytes.h"
#include "platform/quicktime/controller.h"
#include "platform/toolbox/memory.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/toolbox/dialogs.h"
#include "platform/toolbox/resources.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/prefs.h"
#include "shell/util/dlg.h"
#include "shell/winlayer/winshell.h"

namespace {

// 16.16 for about 0.88887, which brings a width of 720 to about 640.
constexpr Fixed kCcirScale = 0xE38D;
constexpr float kPresets[] = {1.0f, 0.888885f, 0.888885f, 1.066666f, 1.3328f, 1.18472f};
float g_custom_aspect = 1.0f;

// With the box moved to the origin, right and bottom can be read as width and height.
Rect box_at_origin(Movie m) {
  Rect r{};
  GetMovieBox(m, &r);
  OffsetRect(&r, SInt16(-r.left), SInt16(-r.top));
  return r;
}

MatrixRecord horizontal(Fixed scale) {
  MatrixRecord m;
  SetIdentityMatrix(&m);
  m.matrix[0][0] = scale;
  return m;
}

void movie_changed(Movie movie) {
  if (g_win_in.controller) MCMovieChanged(g_win_in.controller, movie);
  if (g_win_in.window) win_in_sv_size(8);
}

}  // namespace

// The box is measured before and after the matrix is set, because the crop has to be carried from
// one to the other. On the first pass the CCIR resize wins over a chosen aspect; once
// geometry_applied is set, later passes go straight to the aspect matrix.
UInt8 qt_media_apply_geometry(Movie movie) {
  if (!movie) return g_qt_src.geometry_applied;
  const Rect box0 = box_at_origin(movie);
  if (!g_qt_src.geometry_applied) {
    const int w = box0.right, h = box0.bottom;
    if (w == 720 && (h == 486 || h == 480) && g_prefs.ccir_auto_resize) {
      const MatrixRecord m = horizontal(kCcirScale);
      SetMovieMatrix(movie, &m);
      g_qt_src.geometry_applied = 1;
    } else if (g_qt_src.aspect_matrix.matrix[0][0] != 0) {
      SetMovieMatrix(movie, &g_qt_src.aspect_matrix);
      g_qt_src.geometry_applied = 1;
    }
  } else {
    SetMovieMatrix(movie, &g_qt_src.aspect_matrix);
  }
  const Rect box1 = box_at_origin(movie);
  g_media.src_height = box1.bottom;
  g_media.src_width = box1.right;
  const SInt16 item = g_batch.curr_entry;
  Rect crop = box0, frame = box0;
  if (batch_get_manual_crop(item, &crop) != noErr) crop = box0;
  if (batch_get_source_crop(item, &frame) != noErr) frame = box0;
  if (EmptyRect(&crop)) crop = box0;
  // The crop goes from the frame it was stored against to the old box, then to the new one: a left
  // edge at 72 of 720 lands at 64 of 640.
  crop = media_map_rect(media_map_rect(crop, frame, box0), box0, box1);
  batch_put_manual_crop(item, &crop);
  movie_changed(movie);
  // Storing the new box with the crop gives the next call the frame to map from.
  batch_put_source_crop(item, &box1);
  return g_qt_src.geometry_applied;
}

void qt_media_correct_scaled(Movie movie) {
  if (!movie) return;
  if (g_qt_src.saved_track_matrices) DisposeHandle(g_qt_src.saved_track_matrices);
  g_qt_src.saved_track_matrices = nullptr;
  const SInt32 n = GetMovieTrackCount(movie);
  // n counts tracks of every kind while i indexes visual tracks only, so the high values of i may
  // find nothing and leave their entries zero.
  for (SInt32 i = n; i >= 1; --i) {
    Track t = GetMovieIndTrackType(movie, i, VisualMediaCharacteristic, movieTrackCharacteristic);
    if (!t) continue;
    // Allocated at the first visual track, before any track is altered, so a failed allocation
    // leaves the movie as it was.
    if (!g_qt_src.saved_track_matrices) {
      g_qt_src.saved_track_matrices = NewHandleClear(Size(n) * Size(sizeof(MatrixRecord)));
      if (!g_qt_src.saved_track_matrices) return;
    }
    MatrixRecord m;
    GetTrackMatrix(t, &m);
    std::memcpy(*g_qt_src.saved_track_matrices + size_t(i - 1) * sizeof m, &m, sizeof m);
    // Only the two scale terms become 1.0; the track's offset stays.
    m.matrix[0][0] = m.matrix[1][1] = 0x10000;
    SetTrackMatrix(t, &m);
  }
  GetMovieMatrix(movie, &g_qt_src.saved_matrix);
  // A null matrix sets the identity, so the original has to be saved first.
  SetMovieMatrix(movie, nullptr);
}

void qt_media_restore_scaled(Movie movie) {
  if (!movie || g_media.avi_reader) return;
  if (Handle h = g_qt_src.saved_track_matrices) {
    // Counting from the handle's size keeps the copy inside the saved block even if the track
    // count has changed.
    const SInt32 entries = SInt32(GetHandleSize(h) / Size(sizeof(MatrixRecord)));
    for (SInt32 i = 1; i <= entries; ++i) {
      Track t = GetMovieIndTrackType(movie, i, VisualMediaCharacteristic, movieTrackCharacteristic);
      MatrixRecord m;
      std::memcpy(&m, *h + size_t(i - 1) * sizeof m, sizeof m);
      if (t && m.matrix[2][2] != 0) SetTrackMatrix(t, &m);  // an entry never saved stays zero
    }
    DisposeHandle(h);
    g_qt_src.saved_track_matrices = nullptr;
  }
  Rect frame{};
  if (batch_get_source_crop(g_batch.curr_entry, &frame) == noErr) {
    // A stored frame takes precedence: the movie is fitted into it, and the saved matrix serves
    // only when the item has none.
    SetMovieBox(movie, &frame);
  } else {
    SetMovieMatrix(movie, &g_qt_src.saved_matrix);
  }
  const Rect box = box_at_origin(movie);
  if (g_win_in.controller) MCMovieChanged(g_win_in.controller, movie);
  g_media.src_height = box.bottom;
  g_media.src_width = box.right;
  if (g_win_in.window) win_in_sv_size(8);
}

OSErr qt_media_in_restore_geometry() {
  if (g_prefs.correct_scaled_video) qt_media_restore_scaled(g_qt_src.movie);
  std::memset(&g_qt_src.aspect_matrix, 0, sizeof g_qt_src.aspect_matrix);
  return 0;
}

void qt_media_reset_source_matrix() { SetIdentityMatrix(&g_qt_src.saved_matrix); }

void qt_media_aspect_preset(SInt16 index, float* value) {
  float v = 1.0f;
  if (index >= 2 && index <= 6) v = kPresets[index - 1];
  else if (index == kAspectCustomPreset) v = g_custom_aspect;
  const Fixed scale = index == 1 ? 0x10000 : Fixed(65536.0f * v);
  if (value) *value = float(scale) / 65536.0f;
}

void qt_media_set_aspect(float ratio) {
  // Starting from the identity leaves only the horizontal term to fill in; a refused ratio
  // therefore leaves square pixels.
  SetIdentityMatrix(&g_qt_src.aspect_matrix);
  const float width = float(g_media.src_width) * ratio;
  // A ratio of 0 (an emptied field) would make the frame vanish: refused as well.
  if (!(ratio > 0.0f) || width > 4000.0f) {
    alert_info("The aspect ratio you selected is out of range and was not applied.");
    return;
  }
  g_qt_src.aspect_matrix.matrix[0][0] = Fixed(65536.0f * ratio);
}

void qt_media_src_rect_hook(Rect*) {}

void qt_media_aspect_block(uint8_t block[kAspectBlockSize]) {
  std::memset(block, 0, kAspectBlockSize);
  bytes_put_u32le(block + 0, uint32_t(uintptr_t(winshell_instance())));
  bytes_put_u32le(block + 4, uint32_t(uintptr_t(winshell_frame_hwnd())));
  bytes_put_u32le(block + 8, uint32_t(kAspectBlockSize));
  for (size_t i = 0; i < kAspectTextCount; ++i) {
    const float v = i < 6 ? kPresets[i] : 1.0f;
    char text[32];
    std::snprintf(text, sizeof text, "%f", double(v));
    // At most 14 characters are copied into a 15-byte slot, and the cleared block supplies the
    // terminator. Slot 2 starts at 12 + 2 * 15 = 42.
    std::memcpy(block + kAspectTexts + i * kAspectTextSize, text,
                std::min(std::strlen(text), kAspectTextSize - 1));
  }
  bytes_put_u32le(block + kAspectCountAt, uint32_t(kAspectTextCount));
}

namespace {

constexpr SInt16 kAspectDialogId = 6060;
enum : SInt16 { kAspectItemOK = 1, kAspectItemCancel = 2, kAspectItemPreset = 4, kAspectItemRatio = 5 };
// Items 1 to 6 of the dialog's preset pop-up are presets 1 to 6; item 7 the custom value.
constexpr SInt16 kAspectPopupCustom = 7;

// The dialog of the resource file: 0 with the ratio chosen, -998 when cancelled,
// -1 when its resources are missing. The 'DLOG' is read by offset (little-endian):
// the rectangle, then its title at 18.
OSErr aspect_dialog(float* ratio) {
  Handle dlog = GetResource(FOUR_CC("DLOG"), kAspectDialogId);
  Handle items = GetResource(FOUR_CC("DITL"), kAspectDialogId);
  // 19 bytes cover the fixed part and the title's length byte, the least that the reads below
  // need.
  if (!dlog || !*dlog || GetHandleSize(dlog) < 19 || !items) return -1;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(*dlog);
  Rect bounds{SInt16(bytes_get_u16le(d)), SInt16(bytes_get_u16le(d + 2)), SInt16(bytes_get_u16le(d + 4)),
              SInt16(bytes_get_u16le(d + 6))};
  char title[256] = {};
  // The length byte is limited to what the resource really holds; at 255 or less it also leaves
  // room for the terminator in title.
  const size_t n = std::min<size_t>(d[18], size_t(GetHandleSize(dlog)) - 19);
  std::memcpy(title, d + 19, n);
  DialogPtr dialog = dialog_new_cstr(nullptr, &bounds, title, 1, 0, reinterpret_cast<WindowPtr>(-1), 0, 0, items);
  if (!dialog) return -1;
  dlg_set_item_text_cstr(dlg_get_item_handle(dialog, kAspectItemRatio), "1");
  SInt16 hit = 0;
  while (hit != kAspectItemOK && hit != kAspectItemCancel) {
    ModalDialog(nullptr, &hit);
    if (hit == kAspectItemPreset) {
      const SInt16 item = dlg_get_item_value(dialog, kAspectItemPreset);
      float v = 1.0f;
      // The pop-up's item 7 has to be turned into preset 8, since qt_media_aspect_preset answers
      // 1.0 for 7.
      qt_media_aspect_preset(item == kAspectPopupCustom ? SInt16(kAspectCustomPreset) : item, &v);
      dlg_set_item_float5(dialog, kAspectItemRatio, v);
    }
  }
  if (hit == kAspectItemOK) dlg_get_item_float(dialog, kAspectItemRatio, ratio);
  DisposeDialog(dialog);
  app_update_cursor(1);
  return hit == kAspectItemOK ? OSErr(0) : OSErr(-998);
}

}  // namespace

void qt_media_aspect_cmd() {
  // With Shift held the program's own dialog is used, otherwise the companion library's.
  if (winshell_shift_down()) {
    float ratio = 1.0f;
    if (aspect_dialog(&ratio) != 0) return;
    qt_media_set_aspect(ratio);
    qt_media_apply_geometry(g_qt_src.movie);
    return;
  }
  uint8_t block[kAspectBlockSize];
  qt_media_aspect_block(block);
  WINAPI_AspectRatio_Dialog(block);
  if (!bytes_get_u32le(block + kAspectOkAt)) return;
  // The block holds the custom ratio as the bits of a float, so they are copied over and not
  // converted as a number.
  uint32_t bits = bytes_get_u32le(block + kAspectCustomAt);
  float custom;
  std::memcpy(&custom, &bits, sizeof custom);
  // Stored before the preset is looked up, because index 8 reads this value.
  g_custom_aspect = custom;
  float v = 1.0f;
  qt_media_aspect_preset(SInt16(bytes_get_u32le(block + kAspectIndexAt)), &v);
  qt_media_set_aspect(v);
  qt_media_apply_geometry(g_qt_src.movie);
}
