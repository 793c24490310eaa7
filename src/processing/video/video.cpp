// The video frame chain.
#include "processing/video/video.h"

#include <algorithm>

#include "processing/video/gworld.h"
#include "processing/video/vid_scale.h"
#include "processing/video/vid_size.h"
#include "processing/video/video_adjust.h"
#include "processing/video/video_filters.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/alert.h"
#include "processing/palette/ctable.h"
#include "processing/palette/quant.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/util.h"
#include "shell/window.h"

// Carries one source frame through a chain of filters, using two work frames of which one holds
// the picture and the other takes a filter's output. video_preflight settles the job's options and
// flags in g_proc_setting and g_vid_job, video_start makes buffers and prepares filters to match,
// vid_process_1frame_do runs the chain, and video_close releases what the start made. The steps
// share the frame pointers and g_vid_state, so they have to run in that order. Failures come back
// as status codes, with kErrAlreadyReported meaning that the user has been told.
vid_job_info g_vid_job;
vid_hooks g_vid_hooks;

// The two work frames own their buffers. g_vid_cur_frame and g_vid_other_frame merely point at one
// or the other, and g_vid_out_frame points at the current frame or the dither frame, so these
// three must not be disposed themselves.
GWorldPtr g_vid_work_a = nullptr;
GWorldPtr g_vid_work_b = nullptr;
GWorldPtr g_vid_cur_frame = nullptr;
GWorldPtr g_vid_other_frame = nullptr;
GWorldPtr g_vid_extra_frame_a = nullptr;
GWorldPtr g_vid_extra_frame_b = nullptr;
GWorldPtr g_vid_preview_frame_a = nullptr;
GWorldPtr g_vid_preview_frame_b = nullptr;
GWorldPtr g_vid_dither_frame = nullptr;
GWorldPtr g_vid_static_frame = nullptr;
GWorldPtr g_vid_mask_frame = nullptr;
GWorldPtr g_vid_after_frame = nullptr;
GWorldPtr g_vid_out_frame = nullptr;

uint16_t g_vid_state = 0;
uint8_t g_vid_preview_open = 0;
uint8_t g_vid_frame_done = 0;
uint8_t g_vid_low_depth = 0;
uint8_t g_vid_make_palette = 0;
// The work frames were made for frames read at the output size.
static uint8_t g_vid_read_scaled = 0;

namespace {

constexpr uint8_t kFormatQuickTime = 1, kFormatRealVideo = 2, kFormatExport = 6,
                  kFormatAvi = 9, kFormatJpeg = 101, kFormatGif = 102;
constexpr uint8_t kFormatAiff = 201;
constexpr uint8_t kTrackProcess = 2;
constexpr int16_t kPassPalette = 2, kPassCompress = 4;
constexpr int kEffectSlots = 4;

enum : int16_t {
  kErrTextNoArea = 2203,
  kErrTextWorkA = 2204,
  kErrTextWorkB = 2205,
  kErrTextEffects = 2206,
  kErrTextDither = 2208,
  kErrTextStatic = 2209,
  kErrTextAfter = 2210,
  kErrTextMask = 2215,
};

setting_record& S() { return g_proc_setting; }


// A slot counts here when its panel is enabled, the slot is on and its mode is 1. Buffer
// allocation and run_effects both rest on this test, so the extra frames exist when a slot needs
// them.
bool effect_slot_per_frame(int slot) {
  return setting_enabled(4, 8) && S().effect_slot_on(slot) && S().effect_slot_mode(slot) == 1;
}

bool any_effect_per_frame() {
  for (int slot = 0; slot < kEffectSlots; ++slot)
    if (effect_slot_per_frame(slot)) return true;
  return false;
}

// A failure reported with its message (a code of -999 passes silently), answered
// as already reported.
int16_t fail(int16_t code, const char* message) {
  report_error(code, message);
  return kErrAlreadyReported;
}

// A step whose failure was not reported below is answered with its own code, so
// that the engine reports it once; a reported one stays -999.
bool failed(int16_t status, int16_t* out) {
  if (status == 0) return false;
  *out = status;
  return true;
}

// Without the hook the subtype is 0, which matches no four-character code, so vid_alloc then takes
// the job as not being an MPEG export.
OSType export_subtype() {
  return g_vid_hooks.qt_export_subtype ? g_vid_hooks.qt_export_subtype(&g_proc_setting) : 0;
}

// Decides whether a frame for the processed picture is needed and how large it is. `rect` is left
// unset for an export, so a caller may read it only after a true answer.
bool after_frame_wanted(Rect* rect) {
  bool minimize = g_prefs.minimize_preview != 0;
  Rect stored, display;
  vid_get_stored_rect(&g_proc_setting, &stored);
  vid_get_display_rect(&g_proc_setting, &display);
  switch (S().output_format()) {
    case kFormatRealVideo: {
      int8_t level = S().rm_player_level();
      bool sure = S().rm_surestream() != 0;
      // Level 5 needs SureStream, while level 6 is also satisfied by a codec other than RV10. With
      // SureStream off, level 6 and RV10 therefore gives no frame.
      bool preview = (level == 5 && sure) || (level == 6 && (sure || S().rv_codec() != FOUR_CC("RV10")));
      *rect = stored;
      return !minimize && preview;
    }
    case kFormatExport:
      return false;
    default:
      *rect = g_vid_preview_open ? display : stored;
      // An open preview overrides the minimize preference here, whereas the RealVideo case above
      // gives the preference the last word.
      return !minimize || g_vid_preview_open;
  }
}

// Makes one frame buffer; a failure is reported with the error text `id`.
int16_t make_frame(GWorldPtr* frame, const Rect& bounds, int16_t depth, CTabHandle ctab,
                   int16_t id) {
  // The code returned on failure is the already-reported one, so callers pass it up without a
  // second message.
  int16_t status = gworld_create(frame, &bounds, depth, ctab);
  if (status != 0) {
    report_error_res(status, id);
    return kErrAlreadyReported;
  }
  return 0;
}

// The QuickTime effects of the slots that run per frame, each starting from the
// previous slot's result.
void run_effects() {
  // The extra frames are made at the stored size when some slot runs per frame, so a null one
  // means there is nothing to do. The copies below use their rectangle for the current frame too,
  // which is why this step has to follow the scaling.
  if (!g_vid_hooks.qt_effects_slot_has_effect || !g_vid_extra_frame_a || !g_vid_extra_frame_b)
    return;
  // The caller's port and device are saved because drawing is redirected below; SetGWorld at the
  // end puts them back.
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  gworld_set(g_vid_work_b, nullptr);
  Rect bounds = g_vid_extra_frame_a->portRect;
  auto copy = [&](GWorldPtr from, GWorldPtr to) {
    CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(to), &bounds, &bounds,
             srcCopy, nullptr);
  };
  bool ran = false;
  for (int slot = 0; slot < kEffectSlots; ++slot) {
    if (!effect_slot_per_frame(slot) || !g_vid_hooks.qt_effects_slot_has_effect(slot)) continue;
    // The picture is loaded into frame b just once, before the first slot that runs. Later slots
    // find the preceding slot's result there.
    if (!ran) copy(g_vid_cur_frame, g_vid_extra_frame_b);
    ran = true;
    // Frame a is the effect's source and frame b its destination, so the last result has to move
    // back to a before rendering overwrites b.
    copy(g_vid_extra_frame_b, g_vid_extra_frame_a);
    bool prepared = g_vid_hooks.qt_effects_slot_prepared && g_vid_hooks.qt_effects_slot_prepared(slot);
    // The image description and source frames are set up for a slot not yet prepared; a prepared
    // slot goes straight to rendering.
    if (!prepared) {
      Point stored;
      vid_get_stored_size(&g_proc_setting, &stored);
      if (g_vid_hooks.qt_effects_make_image_desc)
        g_vid_hooks.qt_effects_make_image_desc(
            g_vid_hooks.qt_effects_slot_type ? g_vid_hooks.qt_effects_slot_type(slot) : 0,
            g_vid_hooks.qt_effects_slot_vendor ? g_vid_hooks.qt_effects_slot_vendor(slot) : 0,
            stored.v, stored.h, slot);
      if (g_vid_hooks.qt_effects_set_source)
        g_vid_hooks.qt_effects_set_source(g_vid_extra_frame_a, g_vid_extra_frame_b, slot);
    }
    int32_t percent = 0;
    const vid_job_info& j = g_vid_job;
    // Position in the movie as a percentage, with output time converted to the input's scale. At
    // output time 300 of scale 600, with an input scale of 600 and a duration of 1200, it is 300 *
    // 600 / 600 / 1200 * 100 = 25. A single frame or a zero divisor leaves it at 0.
    if (!j.single_frame && j.movie_in_duration != 0 && j.out_timescale != 0)
      percent = int32_t(double(j.out_curr_time) * j.in_timescale / j.out_timescale /
                        j.movie_in_duration * 100.0);
    if (g_vid_hooks.qt_effects_render_frame) g_vid_hooks.qt_effects_render_frame(percent, 100, slot);
  }
  // When no slot ran, frame b holds no picture of this frame, so it must not be copied back.
  if (ran) copy(g_vid_extra_frame_b, g_vid_cur_frame);
  SetGWorld(port, device);
}

// Palette analysis of the frame; in a single-frame job the palette is finished at
// once and the dither frame made again with it.
int16_t palette_step() {
  const vid_job_info& j = g_vid_job;
  // The frame's colours are gathered in a palette pass, in a compressing pass that has no separate
  // palette pass before it, or for a single frame. Stage 2 stops the gathering in each case.
  bool examine = j.palette_stage != 2 &&
                 (j.pass_kind == kPassPalette || (j.pass_kind == kPassCompress && !j.palette_pass) ||
                  j.single_frame);
  if (examine) {
    OSErr status = quant_examine(g_vid_cur_frame);
    if (status != noErr) return status;
  }
  // A job of many frames ends here. Finishing the palette now would base it on the frames seen so
  // far.
  if (!j.single_frame || j.palette_stage != 0) return 0;
  OSErr status = quant_finish(&g_setting_ctab);
  if (status != noErr || !g_setting_ctab || S().video_depth() > 8 || !g_vid_dither_frame) return 0;
  // Rectangle and depth are read before the disposal, since the new frame is made from them.
  Rect rect = gworld_get_rect(g_vid_dither_frame);
  int16_t depth = GetPixDepth(GetGWorldPixMap(g_vid_dither_frame));
  gworld_dispose(&g_vid_dither_frame);
  util_compact_memory();
  // The depth is raised to at least 8 bits, so a 4-bit dither frame comes back as an 8-bit one
  // using the finished colour table.
  return gworld_create(&g_vid_dither_frame, &rect, std::max<int16_t>(depth, 8),
                       reinterpret_cast<CTabHandle>(g_setting_ctab));
}

// The noise reduction before the scale, and the blurs, run on the frame at the
// source's size.
bool nr_before_scaling() {
  const uint8_t mode = S().nr_mode();
  // Mode 1 filters before the scale and mode 3 both before and after it; vid_process_1frame_do
  // tests modes 2 and 3 for the later run.
  return setting_enabled(3, 9) && (mode == 1 || mode == 3);
}

bool blur_runs() {
  const uint8_t kind = S().blur_kind();
  // The kinds accepted here must stay in step with the switch in vid_process_1frame_do. A blur
  // missing from this test would run on a frame already read at the output size.
  return setting_enabled(3, 6) && kind >= 1 && kind <= 4;
}

// The job's frames are to be read at the output size: a job of many frames whose
// source reader can scale, the whole source picture (no crop) and a chain whose
// first step is the plain reduction of it. Decided with the setting, so the work
// frames are made for it.
bool frames_read_at_output_size() {
  const vid_job_info& j = g_vid_job;
  if (!j.video_active || j.single_frame || !g_vid_hooks.media_video_in_scales || !g_vid_hooks.media_video_in_scales())
    return false;
  // These steps work on the picture before it is scaled, so one of them being active rules out a
  // reader that scales.
  if (video_fdom_active() || video_deinterlace_active() || video_theads_active() || nr_before_scaling() ||
      blur_runs())
    return false;
  Rect src, out;
  vid_get_src_rect(&src);
  vid_get_stored_rect(&g_proc_setting, &out);
  const Rect whole{0, 0, j.src_size.v, j.src_size.h};
  // The source rectangle must equal the whole picture and the crop must start at the corner;
  // either one failing means part of the picture is to be cut out first.
  return g_crop_rect.left == 0 && g_crop_rect.top == 0 && EqualRect(&src, &whole) &&
         vid_scale_is_plain_reduction(src, out);
}

}  // namespace

bool vid_read_at_output_size(GWorldPtr frame, Rect* output) {
  // Answers true just for the current work frame of a started chain; g_vid_read_scaled was settled
  // in vid_alloc, when the frames were sized.
  if (g_vid_state != 1 || !g_vid_read_scaled || !frame || frame != g_vid_cur_frame) return false;
  vid_get_stored_rect(&g_proc_setting, output);
  // The pixel map's bounds give the buffer's real extent, so the reader is not sent to write an
  // output rectangle larger than the memory behind it.
  const Rect b = (*GetGWorldPixMap(frame))->bounds;
  return output->left == 0 && output->top == 0 && output->right <= b.right - b.left &&
         output->bottom <= b.bottom - b.top;
}

// Sets the frame pointers to null without disposing them, so it has to run before buffers exist;
// calling it during a job would lose them.
int16_t video_init() {
  trace_msg("video_init");
  for (GWorldPtr* p : {&g_vid_work_a, &g_vid_work_b, &g_vid_cur_frame, &g_vid_other_frame,
                       &g_vid_extra_frame_a, &g_vid_extra_frame_b, &g_vid_preview_frame_a,
                       &g_vid_preview_frame_b, &g_vid_dither_frame, &g_vid_static_frame,
                       &g_vid_mask_frame, &g_vid_after_frame, &g_vid_out_frame})
    *p = nullptr;
  g_vid_preview_open = 0;
  g_vid_frame_done = 0;
  g_vid_state = 0;
  video_fdom_free();
  quant_reset();
  return 0;
}

void video_shutdown() {}

// Besides estimating memory, this rewrites g_proc_setting to the values in force. video_start must
// come after it, because vid_alloc and the filters read the adjusted depth, palette size and
// flags.
int16_t video_preflight(uint32_t* bytes_needed) {
  vid_job_info& j = g_vid_job;
  *bytes_needed = 0;
  // The flags are cleared before the early returns, so a job without video does not inherit them
  // from the preceding one.
  j.palette_pass = 0;
  g_vid_make_palette = 0;
  g_vid_low_depth = 0;
  j.video_active = 0;
  if (!j.output_has_video) return 0;
  j.video_active = j.has_visual;
  vid_update_crop_rect();
  uint8_t format = S().output_format();
  if (format == kFormatAiff) j.video_active = 0;
  if (!j.video_active) return 0;
  Point stored;
  vid_get_stored_size(&g_proc_setting, &stored);
  if (format == kFormatQuickTime) {
    auto wants = [](int16_t panel, uint8_t mode, uint8_t present) {
      // The mode is tested as a bit, so a track set to process along with other options still
      // counts, provided that the source has such a track.
      return setting_enabled(2, panel) && (mode & kTrackProcess) && present;
    };
    j.video_active = wants(2, S().track_mode_video(), j.has_video_track) ||
                     wants(8, S().track_mode_mpeg(), j.has_mpeg) ||
                     wants(4, S().track_mode_text(), j.has_text) ||
                     wants(5, S().track_mode_sprite(), j.has_sprite) ||
                     wants(6, S().track_mode_3d(), j.has_3d);
    if (!j.video_active) return 0;
  }
  if (format == kFormatAvi && !(setting_enabled(2, 12) && S().track_mode_video() == kTrackProcess))
    return 0;
  if (S().crop_mode() == 2 && setting_enabled(3, 1)) {
    // The setting stores margins, which are turned into a rectangle within the source size before
    // being checked.
    Rect crop = vid_crop_from_margins(S().crop_rect(), j.src_size);
    if (!vid_crop_valid(crop, j.src_size))
      return fail(-1, "Your cropping setting is invalid! Re-check before compressing.");
  }
  // A palette needs at least two colours, so a stored 0 or 1 becomes 2 before quant_start receives
  // it.
  if (S().palette_colors() < 2) S().set_palette_colors(2);
  // A depth whose panel is off is not in force: the frames stay full colour (the
  // GIF settings store 256 there). A GIF's still preflight sets 8 bits, which
  // holds: its palette of the setting's colours is made on the frame.
  const bool gif_depth = format == kFormatGif && S().video_depth() <= 8;
  if ((!setting_enabled(5, 3) && !gif_depth) || format == kFormatRealVideo ||
      (format == kFormatExport &&
       !(g_vid_hooks.qt_export_panel_enabled && g_vid_hooks.qt_export_panel_enabled(5, 3))))
    S().set_video_depth(32);
  // Tested after the depth may have been forced to 32, so a low depth that is not in force does
  // not ask for a palette pass.
  if (S().video_depth() <= 8) g_vid_low_depth = 1;
  if (setting_enabled(3, 12) && S().palette_mode() == 4) g_vid_make_palette = 1;
  // A palette for the whole movie needs the frames examined in a pass of their own. A single frame
  // does without, since palette_step finishes its palette on the spot.
  if (g_vid_low_depth && g_vid_make_palette && !j.single_frame) j.palette_pass = 1;

  Rect src, stored_rect;
  vid_get_src_rect(&src);
  vid_get_stored_size(&g_proc_setting, &stored);
  vid_get_stored_rect(&g_proc_setting, &stored_rect);
  // The signs are checked separately because two negative sides give a positive area: -2 by -3
  // would pass as 6.
  if (int32_t(stored.v) * int32_t(stored.h) <= 0 || stored.v < 0 || stored.h < 0) {
    report_error_res(-1, kErrTextNoArea);
    return kErrAlreadyReported;
  }
  int64_t sw = src.right - src.left, sh = src.bottom - src.top;
  // Width and height are maximised independently, as in vid_alloc, because the work frames must
  // hold the picture both before and after scaling.
  int64_t W = std::max<int64_t>(sw, stored.h), H = std::max<int64_t>(sh, stored.v);
  int64_t Sa = int64_t(stored.v) * stored.h, A = sw * sh;
  // Two work frames at four bytes a pixel: a 640 by 480 source stored at 320 by 240 needs 8 * 640
  // * 480 = 2457600 bytes. The sum is kept in 64 bits because large sides overflow 32, and is
  // capped at INT32_MAX at the end.
  int64_t estimate = 8 * W * H;
  if (S().video_depth() <= 8) {
    // One byte a pixel for the dither frame.
    estimate += Sa;
    if (S().dither_mode() == 4) estimate += 3 * Sa;
  }
  if (video_theads_active()) estimate += 5 * A;
  // The after frame, at four bytes a pixel.
  if (!g_prefs.minimize_preview) estimate += 4 * Sa;
  if (S().scale_method() == 3 && (setting_enabled(3, 2) || !EqualRect(&src, &stored_rect)))
    estimate += 4 * sw * stored.v + 400 * int64_t(stored.h) + 400 * int64_t(stored.v);
  if (any_effect_per_frame()) estimate += 8 * A;

  // A feature switched off gets zero seconds, so later code can go by the duration alone.
  if (!S().vfade_in()) S().set_vfade_in_secs(0);
  if (!S().vfade_out()) S().set_vfade_out_secs(0);
  if (!S().hold_first()) S().set_hold_first_secs(0);
  if (!S().hold_last()) S().set_hold_last_secs(0);
  if (format == kFormatJpeg) {
    S().set_video_codec(FOUR_CC("jpeg"));
    S().set_video_codec_maker(FOUR_CC("appl"));
  }
  *bytes_needed = uint32_t(std::min<int64_t>(estimate, INT32_MAX));
  trace_printf("video_preflight: %d needed total\r", int(*bytes_needed));
  return 0;
}

int16_t video_start() {
  if (!g_vid_job.video_active) return 0;
  // The allocation has shown its own message, so the silent code is passed and this text does not
  // appear.
  if (vid_alloc_buffers() != 0) return fail(kErrAlreadyReported, "Cannot allocate image buffers.");
  // A start that fails part-way gives its buffers back: no later close will.
  auto abandon = [](int16_t code, const char* message) {
    vscle_sin_cleanV();
    vid_disp_buff(false);
    return fail(code, message);
  };
  // The steps below need the buffers: scaling and field dominance are both set up from the current
  // frame.
  int16_t status = video_deinterlace_start();
  if (status != 0) return abandon(status, "Cannot start deinterlace.");
  Rect stored;
  vid_get_stored_rect(&g_proc_setting, &stored);
  status = vid_scale_setup(g_vid_cur_frame, &stored);
  if (status != 0) return abandon(status, "Cannot set up for scaling.");
  if (video_theads_active()) {
    status = video_theads_setup();
    if (status != 0) return abandon(status, "Cannot set up static mask");
  }
  g_vid_frame_done = 0;
  g_vid_job.out_video_media_time = 0;
  // The table is built once per start and used for each frame, so a changed gamma, brightness or
  // contrast takes effect at the next start.
  video_adjust_lut_build();
  // A resumed job, or one past stage 0, must not start the analysis again.
  if (g_vid_make_palette && !g_vid_job.resuming && g_vid_job.palette_stage == 0) {
    status = quant_start(S().palette_colors(), 1);
    // The chain does not go on without it: no frame could be examined, and the job
    // would write its movie with a palette nobody made while the setting asks for
    // the movie's own.
    if (status != 0) return abandon(status, "Cannot start palette analysis.");
  }
  status = video_fdom_start(g_vid_cur_frame);
  if (status != 0) return abandon(status, "Cannot set up field dominance correction");
  // Set last, so that video_close does nothing after a failed start, whose buffers `abandon` has
  // already released.
  g_vid_state = 1;
  return 0;
}

// Filters that write their destination are followed by a swap; those that leave the result in the
// source are not. A new step must follow the same rule, or the next one reads the wrong picture.
int16_t vid_process_1frame_do() {
  if (g_vid_hooks.perform_start) g_vid_hooks.perform_start(2);
  // Nothing is handed on until the last step succeeds, so a failed frame never
  // leaves the compressor an earlier picture.
  g_vid_out_frame = nullptr;
  if (!g_vid_cur_frame || !g_vid_other_frame) return -1;
  int16_t result = 0;

  int16_t status = video_fdom();
  if (status != 0) return fail(status, "Error changing field dominance");

  trace_msg("v_deinterlace_frame");
  if (failed(v_deinterlace_frame(), &result)) return result;

  if (video_theads_active()) {
    status = video_theads_apply_mask(g_vid_cur_frame, g_vid_other_frame);
    if (status != 0) {
      report_error_res(status, kErrTextMask);
      return kErrAlreadyReported;
    }
    // The masked picture is in the other frame, so the swap makes it current.
    vid_swap_frames();
  }

  if (nr_before_scaling()) {
    if (failed(vid_fil_nr_adapt(g_vid_cur_frame, g_vid_other_frame, 0), &result)) return result;
    vid_swap_frames();
  }

  if (setting_enabled(3, 6)) {
    switch (S().blur_kind()) {
      case 4:
        // No swap here: gaussian uses the other frame as scratch space and leaves its result in
        // the current one.
        if (failed(gaussian(g_vid_cur_frame, g_vid_other_frame), &result)) return result;
        break;
      case 3:
        if (failed(vidblur_good_extreme(g_vid_cur_frame, g_vid_other_frame), &result)) return result;
        vid_swap_frames();
        break;
      case 1:
      case 2:
        if (failed(video_filter_blur(g_vid_cur_frame, g_vid_other_frame), &result)) return result;
        vid_swap_frames();
        break;
      default: break;
    }
  }

  // From here on the picture is at the stored size, which the effects and the dither frame rely
  // on.
  if (failed(vid_scale_frame(g_vid_cur_frame, g_vid_other_frame), &result)) return result;

  const uint8_t nr_mode = S().nr_mode();
  if (setting_enabled(3, 9) && (nr_mode == 2 || nr_mode == 3)) {
    uint8_t repeat = S().nr_repeat();
    // A count outside 1 to 99 becomes 1 and is written back, so 0 and 100 both give one pass.
    if (repeat < 1 || repeat > 99) S().set_nr_repeat(repeat = 1);
    for (int i = 0; i < repeat; ++i) {
      if (failed(vid_fil_nr_adapt(g_vid_cur_frame, g_vid_other_frame, 2), &result)) return result;
      // Swapping inside the loop feeds each pass the result of the one before.
      vid_swap_frames();
    }
  }

  if (setting_enabled(3, 7) && failed(unsharp(g_vid_cur_frame, g_vid_other_frame), &result))
    return result;

  run_effects();

  if (setting_enabled(9, 1)) {
    trace_msg("video_fade_frame");
    if (failed(video_fade_frame(g_vid_cur_frame), &result)) return result;
  }

  trace_msg("video_filter_adjust_rgb");
  if (failed(video_filter_adjust_rgb(g_vid_cur_frame), &result)) return result;
  if (failed(video_filter_adjust_hsl(g_vid_cur_frame), &result)) return result;

  // Comes after the colour steps so that the palette is built from final colours, and before the
  // dithering because a single frame's dither frame may be remade here.
  if (g_vid_make_palette && failed(palette_step(), &result)) return result;

  const vid_job_info& j = g_vid_job;
  // While a palette is still being gathered there is none to reduce to, so the full-colour frame
  // is handed on instead.
  if (g_vid_dither_frame && j.pass_kind != kPassPalette && j.palette_stage != 1) {
    trace_msg("video_reduce_depth");
    if (failed(video_filter_dither(g_vid_cur_frame, g_vid_dither_frame), &result)) return result;
    g_vid_out_frame = g_vid_dither_frame;
  } else {
    g_vid_out_frame = g_vid_cur_frame;
  }
  return 0;
}

void vid_swap_frames() {
  // The frame about to become the destination takes the rectangle of the one just written, so both
  // agree afterwards. If a filter wrote 320 by 240 while the current frame was 640 by 480, both
  // end at 320 by 240.
  Rect r = gworld_get_rect(g_vid_other_frame);
  gworld_set_rect(g_vid_cur_frame, &r);
  if (g_vid_cur_frame == g_vid_work_a) {
    g_vid_cur_frame = g_vid_work_b;
    g_vid_other_frame = g_vid_work_a;
  } else {
    g_vid_cur_frame = g_vid_work_a;
    g_vid_other_frame = g_vid_work_b;
  }
}

int16_t video_close() {
  // Makes a second close, or one after a failed start, harmless.
  if (g_vid_state == 0 || !g_vid_job.video_active) return 0;
  trace_msg("video_close");
  vid_scale_close();
  // Preview frames outlast the close; the next vid_alloc_buffers disposes them.
  vid_disp_buff(true);
  video_deinterlace_close();
  video_fdom_free();
  if (g_vid_hooks.qt_effects_slot_end)
    for (int slot = 0; slot < kEffectSlots; ++slot) g_vid_hooks.qt_effects_slot_end(slot);
  quant_ob_close();
  g_vid_job.last_frame_size = 0;
  g_vid_state = 0;
  return 0;
}

int16_t vid_alloc_buffers() {
  trace_msg("vid_alloc_buffers");
  // Old buffers go first, so a repeated start does not leak them, and the null pointers let a
  // partial allocation be released below.
  vid_disp_buff(false);
  if (!g_vid_job.video_active) return 0;
  int16_t status = vid_alloc();
  if (status != 0) {
    vid_disp_buff(false);
    return fail(status, "Unable to allocate video buffer(s)");
  }
  if (g_vid_after_frame) {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    // The after frame is erased so that it does not show leftover memory before a picture is drawn
    // into it. This needs it as the current port, hence the save and restore.
    gworld_set(g_vid_after_frame, nullptr);
    Rect r = gworld_get_rect(g_vid_after_frame);
    EraseRect(&r);
    SetGWorld(port, device);
  }
  return 0;
}

// A failure part-way leaves the frames made so far in place; vid_alloc_buffers releases them, so
// call that instead of this.
int16_t vid_alloc() {
  OSType subtype = export_subtype();
  util_compact_memory();
  Rect src, stored_rect, display;
  Point stored;
  vid_get_src_rect(&src);
  vid_get_stored_size(&g_proc_setting, &stored);
  vid_get_stored_rect(&g_proc_setting, &stored_rect);
  vid_get_display_rect(&g_proc_setting, &display);

  // Frames read at the output size never hold the source's: the work frames are
  // made at the stored size, which no step needs more of.
  g_vid_read_scaled = frames_read_at_output_size();
  // Each side takes the larger of source and stored: a 640 by 480 source stored at 320 by 600 gets
  // frames of 640 by 600.
  Rect work{0, 0, std::max<int16_t>(g_vid_read_scaled ? 0 : int16_t(src.bottom - src.top), stored.v),
            std::max<int16_t>(g_vid_read_scaled ? 0 : int16_t(src.right - src.left), stored.h)};
  if (make_frame(&g_vid_work_a, work, 32, nullptr, kErrTextWorkA) != 0 ||
      make_frame(&g_vid_work_b, work, 32, nullptr, kErrTextWorkB) != 0)
    return kErrAlreadyReported;
  // The buffers can be larger than the picture, so their active area is set to the source
  // rectangle where the chain begins.
  gworld_set_rect(g_vid_work_a, &src);
  gworld_set_rect(g_vid_work_b, &src);
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;

  if (any_effect_per_frame() &&
      (make_frame(&g_vid_extra_frame_a, stored_rect, 32, nullptr, kErrTextEffects) != 0 ||
       make_frame(&g_vid_extra_frame_b, stored_rect, 32, nullptr, kErrTextEffects) != 0))
    return kErrAlreadyReported;
  if (g_vid_preview_open &&
      (make_frame(&g_vid_preview_frame_a, display, 32, nullptr, kErrTextEffects) != 0 ||
       make_frame(&g_vid_preview_frame_b, display, 32, nullptr, kErrTextEffects) != 0))
    return kErrAlreadyReported;

  int16_t depth = S().video_depth();
  bool mpeg = S().output_format() == kFormatExport && subtype == FOUR_CC("MPEG");
  // An MPEG export gets this frame even at full colour and is forced to 32 bits; at other depths
  // it is made when the setting is below full colour.
  if (depth != 32 || mpeg) {
    if (mpeg) depth = 32;
    CTabHandle ctab = nullptr;
    if (depth <= 8) {
      // The setting's colour table is fetched before g_setting_ctab is read, because an indexed
      // frame is created with it.
      ctable_get();
      ctab = reinterpret_cast<CTabHandle>(g_setting_ctab);
    }
    if (make_frame(&g_vid_dither_frame, stored_rect, depth, ctab, kErrTextDither) != 0)
      return kErrAlreadyReported;
  }
  // The static frame has the source's size, as the mask is applied before scaling.
  if (video_theads_active() &&
      make_frame(&g_vid_static_frame, src, 32, nullptr, kErrTextStatic) != 0)
    return kErrAlreadyReported;
  g_vid_after_frame = nullptr;
  Rect after;
  if (after_frame_wanted(&after) &&
      make_frame(&g_vid_after_frame, after, 32, nullptr, kErrTextAfter) != 0)
    return kErrAlreadyReported;
  return 0;
}

void vid_disp_buff(bool keep_previews) {
  app_window_focus_other(nullptr);
  gworld_clear_rects();
  gworld_dispose(&g_vid_work_a);
  gworld_dispose(&g_vid_work_b);
  // These two pointed into the work frames just disposed and would dangle otherwise. The same goes
  // for g_vid_out_frame below.
  g_vid_cur_frame = g_vid_other_frame = nullptr;
  g_vid_read_scaled = 0;
  gworld_dispose(&g_vid_dither_frame);
  g_vid_out_frame = nullptr;
  gworld_dispose(&g_vid_static_frame);
  gworld_dispose(&g_vid_after_frame);
  gworld_dispose(&g_vid_mask_frame);
  if (!keep_previews) {
    gworld_dispose(&g_vid_preview_frame_a);
    gworld_dispose(&g_vid_preview_frame_b);
  }
  gworld_dispose(&g_vid_extra_frame_a);
  gworld_dispose(&g_vid_extra_frame_b);
}

// With no active video the media is told to forget its track; otherwise its edits are begun. A
// missing hook counts as success.
int16_t video_resume_open() {
  if (!g_vid_job.video_active) {
    if (g_vid_hooks.video_media_forget) g_vid_hooks.video_media_forget();
    return 0;
  }
  return g_vid_hooks.video_media_begin_edits ? g_vid_hooks.video_media_begin_edits() : 0;
}

// True when the end of this frame reaches the end of the movie, measured in input time or in
// output time, whichever comes first.
bool vid_is_last_frame() {
  const vid_job_info& j = g_vid_job;
  // The frame duration is converted to the input's scale: a duration of 1 at scale 30 is 20 at
  // scale 600, so a frame at 1180 of 1200 is the last. A zero output scale skips this test.
  if (j.movie_out_timescale != 0 &&
      double(j.in_curr_time) +
              double(j.out_frame_duration) * j.movie_in_timescale / j.movie_out_timescale >=
          double(j.movie_in_duration))
    return true;
  // The sum is made in 64 bits, so a late time plus the duration cannot wrap round and look early.
  return uint64_t(j.out_curr_time) + j.out_frame_duration >= j.movie_out_duration;
}

namespace {
int16_t test_compress_frame(GWorldPtr destination) {
  vid_job_info& j = g_vid_job;
  // Set before the preflight, which leaves out the separate palette pass for a single frame;
  // palette_step then finishes the palette at once.
  j.single_frame = 1;
  j.movie_out_timescale = 600;
  j.out_timescale = 600;
  setting_copy_to_proc();
  if (S().comp_mode() == 4) S().set_comp_mode(3);
  if (!j.has_visual) return -1;
  uint32_t needed = 0;
  int16_t status = video_preflight(&needed);
  if (status == 0) status = video_start();
  if (status != 0) return status;
  if (!g_vid_hooks.media_video_in_read_frame || !g_vid_hooks.compress_video_start ||
      !g_vid_hooks.comp_video_frame || !g_vid_hooks.compress_video_close)
    return -1;
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  status = g_vid_hooks.media_video_in_read_frame(g_vid_cur_frame, -9001, nullptr);
  if (status == 0) status = vid_process_1frame_do();
  if (status != 0) return status;
  int16_t comp_mode = S().comp_mode();
  // Mode 2 is replaced by 1 for the length of the compression, and the saved mode is put back on
  // the paths below.
  if (comp_mode == 2) S().set_comp_mode(1);
  status = g_vid_hooks.compress_video_start(g_vid_out_frame);
  if (status != 0) {
    // The compressor is closed even though its start failed, and an error from closing takes
    // precedence over the first one.
    OSErr closed = g_vid_hooks.compress_video_close();
    S().set_comp_mode(comp_mode);
    return closed != 0 ? closed : status;
  }
  status = g_vid_hooks.comp_video_frame();
  if (status == 0) status = g_vid_hooks.compress_video_close();
  S().set_comp_mode(comp_mode);
  if (status != 0) return status;
  return video_copybits_scaled(g_vid_after_frame, destination);
}
}  // namespace

int16_t video_test_compress(GWorldPtr destination) {
  cursor_set_busy(0);
  if (g_vid_hooks.media_out_test_spec) g_vid_hooks.media_out_test_spec();
  test_compress_frame(destination);
  // Runs whatever the test gave, so a failure after a successful start still releases the buffers
  // and filters.
  int16_t status = video_close();
  cursor_set_busy(1);
  return status;
}
