// Pages 23 and 24 of the Settings Wizard, for a still-image source: the number of
// frames an enhanced still averages, then the size and the quality or colours, with
// the source compressed by the setting the wizard would make and what it weighs.
#include <cstdio>

#include "engine/media.h"
#include "engine/windows/win_place.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "platform/win32/win32.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "shell/draw.h"
#include "shell/util/color.h"
#include "shell/util/str.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"

namespace {

wizwin_record& ww() { return g_wizwin; }

// The picture's space is the page less the bottom 46 pixels, where winwiz_draw_still_page frames
// the sliders, and less a further 4 on all sides, so the picture stays clear of that frame.
Rect preview_area() {
  Rect a = ww().page_rect;
  a.bottom = int16_t(a.bottom - 46);
  InsetRect(&a, 4, 4);
  return a;
}

}  // namespace

// Stores a slider's new value in g_wizard_still, from which wiz_make_still builds the setting. The
// value has to be stored before winwiz_draw_preview(true) runs, because that call makes the
// setting again. The frame count is stored without a redraw.
void winwiz_still_action(SInt32 ref, SInt32 value) {
  wizwin_record& w = ww();
  wizard_still_figures& f = g_wizard_still;
  switch (ref) {
    case kWizStillSlider: f.still_value = int16_t(value); break;
    case kWizQualitySlider:
    case kWizColoursSlider:
      (ref == kWizQualitySlider ? f.quality : f.colours) = int16_t(value);
      w.preview_dirty = 1;
      winwiz_draw_preview(true);
      // The draw has just painted preview_rect, so it is taken out of the update region and not
      // painted a second time.
      ValidWindowRect(w.window, &w.preview_rect);
      break;
    case kWizSizeSlider:
      // A left of 0 marks that no outline stands, so the next drag does not start from a stale
      // one.
      w.marquee_rect.left = 0;
      InvalWindowRect(w.window, &w.preview_rect);
      InvalWindowRect(w.window, &w.size_text_rect);
      f.size_percent = int16_t(value);
      w.preview_dirty = 1;
      winwiz_draw_preview(true);
      ValidWindowRect(w.window, &w.preview_rect);
      ValidWindowRect(w.window, &w.size_text_rect);
      {
        Rect all{};
        GetPortBounds(w.window, &all);
        // Coming after the ValidWindowRect calls, this outweighs them: the whole window is due for
        // repainting, since a smaller picture leaves the rim of a larger one standing around it.
        InvalWindowRect(w.window, &all);
      }
      break;
    default: break;
  }
}

// Moves the outline by the slider's live value. Nothing is compressed and size_percent keeps its
// old value until winwiz_still_action stores the new one.
void winwiz_size_tracking(ControlHandle, SInt16) {
  if (!ww().window) return;
  win_place_port port(ww().window);
  winwiz_draw_preview(false);
}

void winwiz_draw_still_page() {
  wizwin_record& w = ww();
  if (!w.window) return;
  win_place_port port(w.window);
  const Rect& pr = w.page_rect;
  Rect frame{int16_t(pr.bottom - 46), int16_t(pr.left + 4), int16_t(pr.bottom - 4), int16_t(pr.right - 4)};
  EraseRect(&frame);
  draw_frame_raised(&frame);
  control_set_font(kControlStyleFont9, nullptr);
  winwiz_text_at("Size", int16_t(frame.left + 4), int16_t(frame.bottom - 5));
  winwiz_text_at(g_wizard_answers.chosen(23, 1) ? "# Colors" : "Quality", int16_t(frame.left + 210),
                 int16_t(frame.bottom - 5));
  for (SInt32 c : {w.size_slider, w.quality_slider, w.colours_slider})
    if (c) control_redraw(c);
  winwiz_draw_preview(true);
}

// With compress it makes the setting, compresses a frame into preview_buffer and copies it to the
// window; without, or when wiz_make_setting returns false, it draws just an outline. A 640 by 480
// source at 50 percent gives 320 by 240.
void winwiz_draw_preview(bool compress) {
  wizwin_record& w = ww();
  const float scale = float(w.size_slider ? control_get_value(w.size_slider) : g_wizard_still.size_percent) * 0.01f;
  if (!w.window) return;
  win_place_port port(w.window);
  const Rect area = preview_area();
  Rect src{};
  vid_get_src_rect(&src);
  const int16_t full_w = int16_t(float(src.right - src.left) * scale);
  const int16_t full_h = int16_t(float(src.bottom - src.top) * scale);
  const int16_t shown_w = std::min<int16_t>(full_w, int16_t(area.right - area.left));
  const int16_t shown_h = std::min<int16_t>(full_h, int16_t(area.bottom - area.top));
  const int16_t cx = int16_t((area.left + area.right) / 2), cy = int16_t((area.top + area.bottom) / 2);
  const Rect dest{int16_t(cy - shown_h / 2), int16_t(cx - shown_w / 2), int16_t(cy + shown_h / 2),
                  int16_t(cx + shown_w / 2)};
  if (compress && wiz_make_setting(false)) {
    // The buffer is compressed again only after a change or when there is none. A failed creation
    // leaves it null, so the next compressing draw tries again.
    if (w.preview_dirty || !w.preview_buffer) {
      w.preview_dirty = 0;
      if (w.preview_buffer) gworld_dispose(&w.preview_buffer);
      const Rect bounds{0, 0, full_h, full_w};
      if (full_w > 0 && full_h > 0 && gworld_create(&w.preview_buffer, &bounds, 32, nullptr) == 0) {
        g_vid_preview_open = 1;
        video_test_compress(w.preview_buffer);
        g_vid_preview_open = 0;
      } else {
        w.preview_buffer = nullptr;
      }
    }
    gworld_set(w.window, nullptr);
    if (w.preview_buffer) {
      RGBForeColor(color_get_rgb(5));
      RGBBackColor(color_get_rgb(0));
      // The buffer has the full scaled size, so a picture larger than the page area shows its
      // top-left part.
      const Rect part{0, 0, shown_h, shown_w};
      CopyBits(GetPortBitMapForCopyBits(w.preview_buffer), GetPortBitMapForCopyBits(w.window), &part, &dest,
               ditherCopy, nullptr);
      color_set_back(color_get_rgb(0));
    }
    w.preview_rect = dest;
  } else {
    if (w.marquee_rect.left != 0) draw_marquee_rect(w.window, &w.marquee_rect, 1);
    w.marquee_rect = dest;
    draw_marquee_rect(w.window, &w.marquee_rect, 1);
  }
  control_set_font(kControlStyleFont9, nullptr);
  const Rect& t = w.size_text_rect;
  EraseRect(&t);
  const SInt32 bytes = g_media.last_frame_size;
  if (compress && bytes > 0) {
    char size[64], line[96];
    str_format_data_size(float(bytes), size, 0, 1, 1024);
    winwiz_text_at(size, t.left, int16_t(t.top + 24));
    // The factor is 1 / 2560, so the time assumes 2560 bytes a second, the first speed in
    // wiz_calc_drates: 25600 bytes give 10.00 seconds.
    std::snprintf(line, sizeof line, "(approx. %.2f seconds", double(bytes) * 0.000390625);
    winwiz_text_at(line, t.left, int16_t(t.top + 36));
    winwiz_text_at("to download on 28.8 modem)", int16_t(t.left + 1), int16_t(t.top + 48));
  }
  const Rect& r = compress ? w.preview_rect : w.marquee_rect;
  char dims[48];
  std::snprintf(dims, sizeof dims, "%d x %d", r.right - r.left, r.bottom - r.top);
  winwiz_text_at(dims, t.left, int16_t(t.top + 12));
}
