// The delivery-medium paths of the setting maker: QuickTime for discs and kiosks,
// the Web, a family of alternates (one per connection speed) and Windows Media.
#include <cstdio>
#include <string>
#include <vector>

#include "backends/quicktime/qclp.h"
#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_codecs.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/windows/win_process.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/deflt.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/settings_store.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "backends/quicktime/qt_svq1.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"

namespace {

// Each path below edits the one global setting in place through this reference and passes its
// data-rate figures through g_wizard_settings. Steps therefore depend on order: defaults come
// first, audio is fitted next, and video gets what audio leaves.
setting_record& cur() { return g_curr_setting; }
bool chosen(int page, int choice) { return g_wizard_answers.chosen(page, choice); }
// Sample rates are stored as 16.16 fixed point. 44100 becomes 2890137600, which fits only because
// the type is unsigned; whole rates above 65535 would overflow.
constexpr uint32_t hz(uint32_t v) { return v << 16; }

// Measures the audio of the current setting in bytes a second. The cache is reset first so that
// the figure follows the fields just changed; the fitting steps call this after every change.
float audio_now() {
  qt_acomp_rate_cache_reset();
  return float(audio_calc_datarate_out(&cur()));
}

// A frame size and snapped rate for a pixel budget, with its trace line.
float size_for(float pixel_rate, bool slide_show, Point* size, const char* what) {
  // The size is chosen from the unsnapped rate. Snapping then changes the rate in place, so
  // callers store and test the snapped one.
  float rate = wiz_choose_frame_size(pixel_rate, slide_show, size);
  wiz_snap_frame_rate(&rate);
  char line[160];
  std::snprintf(line, sizeof line, "%s: pixel_rate=%d, size=%dx%d, fps=%f", what,
                int(pixel_rate), int(size->h), int(size->v), double(rate));
  trace_msg(line);
  return rate;
}

void store_size_and_rate(Point size, float rate) {
  cur().set_video_frame_rate(float_to_dec4(rate));
  cur().set_output_size(size);
}

}  // namespace

// Two branches: a fixed Sorenson recipe for one narrow set of answers, and a budget path that
// splits a total between audio and video. The size fitting and the page 14 override at the end
// apply to both.
void wiz_make_qt_disc() {
  setting_record& s = cur();
  wizard_figures& w = g_wizard_settings;
  const wizard_answers& a = g_wizard_answers;
  bool fa = a.answer_p3[0], fb = a.answer_p3[1], fc = a.answer_p3[2];
  // With no answer on page 3, fb and fc both stand, which leads to the lowest total of the row and
  // the 15 frames a second cap.
  if (!fa && !fb && !fc) fb = fc = true;

  // Taken only when fa is the sole answer. The page 14 answer forces the other branch, since it
  // replaces the codecs at the end.
  if (fa && !fb && !fc && !a.answer_p14_2) {
    s.set_video_codec(FOUR_CC("SVQ1"));
    s.set_video_codec_maker(FOUR_CC("SVis"));
    if (a.answer_p5 == 0 || a.answer_p5 == 1) {
      w.total_datarate = 92160;
      s.set_audio_stereo(0);
    } else {
      w.total_datarate = 153600;
      s.set_audio_stereo(1);
    }
    float f = 25;
    wiz_snap_frame_rate(&f);
    s.set_video_frame_rate(float_to_dec4(f));
    // A key frame every five seconds, counted in frames of the snapped rate: 25 frames a second
    // gives 125.
    s.set_keyframe_interval(uint32_t(5.0f * f));
    s.set_audio_codec(FOUR_CC("ima4"));
    s.set_audio_sample_size(16);
    s.set_audio_rate(hz(44100));
  } else {
    static const float totals[4][3] = {
        {307200, 512000, 921600},  // multimedia and kiosks, or the best disc
        {92160, 112640, 133120},   // the slowest disc
        {256000, 358400, 460800},
        {184320, 204800, 245760},
    };
    // The default row serves answer_p5 == 1 and whatever the tests below do not catch.
    int row = 3;
    if (a.answer_p2 == 2 || a.answer_p2 == 3 || (a.answer_p2 == 0 && a.answer_p5 == 3))
      row = 0;
    else if (a.answer_p5 == 0)
      row = 1;
    else if (a.answer_p5 == 2)
      row = 2;
    // Columns rise from left to right and the most limited target wins: fc before fb before fa.
    // With fb and fc both set, row 3 gives 184320.
    w.total_datarate = totals[row][fc ? 0 : fb ? 1 : 2];

    // Audio share in percent: 15 as a base, 27 or 10 with one choice, 22 with both. At 184320
    // bytes a second, 15% is 27648.
    int n = 15;
    if (chosen(21, 0)) n += 12;
    if (chosen(21, 1)) n -= 5;
    w.audio_datarate = float(n) * w.total_datarate * 0.01f;
    char line[96];
    std::snprintf(line, sizeof line, "assigned g_wizard_settings.audio_datarate= %d\r",
                  int(w.audio_datarate));
    trace_msg(line);

    g_audio_job.output_has_audio = g_media.has_sound != 0;
    s.set_audio_stereo(g_media.snd_stereo ? 1 : 0);
    // The thresholds sit just under the nominal rates so that a source slightly off still gets its
    // own step. A source at or below 22000 gets 11025, even if it was slower.
    uint32_t rate = g_media.snd_rate > 44000 ? 44100 : g_media.snd_rate > 22000 ? 22050 : 11025;
    if ((fb || fc) && rate > 22050) rate = 22050;
    s.set_audio_rate(hz(rate));
    s.set_audio_codec(FOUR_CC("ima4"));
    s.set_audio_sample_size(16);
    const float budget = w.audio_datarate;
    // Audio is cut one step at a time, to mono, then 22050, then 11025, with a new measurement
    // before each cut, so it keeps the best quality that fits. After the last cut the result
    // stands even if it is still over the budget.
    if (audio_now() > budget) s.set_audio_stereo(0);
    if (audio_now() > budget && rate > 22050) s.set_audio_rate(hz(rate = 22050));
    if (audio_now() > budget) s.set_audio_rate(hz(11025));
    // The measured rate replaces the planned share, so bytes the audio did not need go to the
    // video below.
    w.audio_datarate = audio_now();
    std::snprintf(line, sizeof line, "actual g_wizard_settings.audio_datarate= %d\r",
                  int(w.audio_datarate));
    trace_msg(line);

    g_vid_job.video_active = g_media.has_visual ? 1 : 0;
    w.video_datarate = w.total_datarate - w.audio_datarate;
    // A negative float must not be converted to an unsigned type, so audio that eats the whole
    // total leaves a video rate of 0.
    s.set_video_data_rate(w.video_datarate > 0 ? uint32_t(w.video_datarate) : 0);

    int f;
    if (chosen(21, 4))
      f = a.answer_p5 == 0 ? 8 : a.answer_p5 == 1 ? 12 : 25;
    else
      f = a.answer_p5 == 0 ? 10 : a.answer_p5 == 1 ? 25 : 30;
    const int src = int(dec4_to_float(g_media.src_frame_rate));
    // Avoids inventing frames the source lacks. The source rate is truncated, and the extra 1 lets
    // 29.97 (29) keep a target of 30; a 15 fps source with a target of 25 drops to 15.
    if (f > src + 1)
      f = src >= 29 ? 30 : src >= 23 ? 25 : src >= 14 ? 15 : src >= 11 ? 12 : src >= 9 ? 10 : 8;
    if (fb && f > 25) f = 25;
    if (fc && f > 15) f = 15;
    float snapped = float(f);
    wiz_snap_frame_rate(&snapped);
    const int whole = int(snapped);
    s.set_video_frame_rate(int_to_dec4(whole));
    // About three key frames a second, for example every 8 frames at 25. The floor of 1 prevents
    // an interval of 0.
    s.set_keyframe_interval(uint32_t(whole / 3 < 1 ? 1 : whole / 3));
  }

  if (!chosen(21, 6)) s.set_nr_kind(1);
  if (g_media.src_height > 350) {
    setting_set_enabled(3, 5, 1);
    s.set_deinterlace_mode(1);
  }
  Point stored{};
  // Points are height first: the limit is 240 high by 320 wide.
  vid_fit_size_to_area(Point{g_media.src_height, g_media.src_width}, Point{240, 320}, &stored);
  s.set_stored_size(stored);

  // Must stay last: it overrides the 'ima4' audio codec set in the branch above.
  if (a.answer_p14_2) {
    s.set_output_format(9);
    s.set_avi_fourcc(FOUR_CC("cvid"));
    s.set_audio_codec(FOUR_CC("NONE"));
    s.set_audio_wave_format(1);
    setting_set_enabled(5, 21, 1);
  }
}

// Shared by QuickTime and RealMedia delivery. The figures are worked out first because the later
// choices read them from g_wizard_settings; the codec letter picked from the samples then decides
// the codec, key frames and quality.
void wiz_make_web() {
  setting_record& s = cur();
  wizard_figures& w = g_wizard_settings;
  const wizard_answers& a = g_wizard_answers;
  wiz_calc_drates();
  const bool real = a.delivery == 1;
  s.set_output_format(real ? 2 : 1);
  setting_set_enabled(1, 20, 1);
  if (!real) {
    setting_set_enabled(1, 6, 1);
    setting_set_enabled(1, 10, 0);
    s.set_html_controller(chosen(22, 6) ? 1 : 0);
    s.set_html_autoplay(chosen(22, 7) ? 1 : 0);
    s.set_html_loop(chosen(22, 8) ? 1 : 0);
    setting_set_enabled(10, 1, 1);
    setting_set_enabled(10, 4, 1);
    static const uint32_t speed[4] = {2, 3, 4, 5}, quality[4] = {2, 4, 6, 8};
    // Runs from the fastest speed down and stops at the first hit, so only the fastest chosen one
    // counts: choices 0 and 2 give speed 4 and quality 6.
    for (int i = 3; i >= 0; --i)
      if (chosen(18, i)) {
        s.set_alt_connection_speed(speed[i]);
        s.set_alt_quality(quality[i]);
        break;
      }
  } else {
    setting_set_enabled(1, 12, 1);
    setting_set_enabled(1, 13, 1);
    setting_set_enabled(1, 24, 0);
  }
  wiz_set_extension();
  if (!real && (w.codec_letter == 'S' || (w.codec_letter == 'C' && w.video_datarate > 30720)))
    s.set_comp_submode(1);
  else
    s.set_comp_submode(2);
  if (a.answer_p8 == 0) {
    setting_set_enabled(2, 3, 0);
    g_audio_job.output_has_audio = false;
  }
  if (chosen(22, 1)) {
    setting_set_enabled(8, 20, 1);
    s.set_volume_mode(2);
  }
  if (chosen(22, 2)) setting_set_enabled(8, 25, 1);
  if (w.video_datarate < 20480) setting_set_enabled(8, 21, 1);
  // Cleared before the RealMedia path and the key-frame choice read it.
  if (!g_media.has_visual) w.video_datarate = 0;
  if (real) wiz_make_realmedia();

  // Without a sample width the movie is 192 wide; the height follows at 4:3, so 144.
  const int16_t width = w.sample_width ? w.sample_width : int16_t(192);
  const Point size{int16_t(width * 3 / 4), width};
  Point stored{};
  vid_fit_size_to_area(Point{g_media.src_height, g_media.src_width}, size, &stored);
  s.set_output_size(size);
  s.set_stored_size(stored);
  s.set_nr_kind(1);
  s.set_nr_mode(2);
  if (g_media.src_height > 350) s.set_deinterlace_mode(1);
  s.set_crop_mode(1);
  s.set_crop_constraint(2);

  // For the codecs with moving samples, sample_quality holds a frame rate. Zero or less falls back
  // to 12; case 'J' reads the same field as a percentage and sets its own rate.
  dec4 rate = float_to_dec4(w.sample_quality);
  if (rate <= 0) rate = int_to_dec4(12);
  s.set_video_frame_rate(rate);
  s.set_video_fixed_durations(0);
  const float fps = dec4_to_float(rate);
  switch (w.codec_letter) {
    case 'C':
      s.set_video_codec(FOUR_CC("cvid"));
      s.set_video_codec_maker(FOUR_CC("appl"));
      // The richer the data rate, the closer the key frames: every half second, every second, or
      // every five seconds. At 12 fps that is 6, 12 or 60 frames.
      s.set_keyframe_interval(uint32_t(w.video_datarate > 81920   ? fps * 0.5f
                                       : w.video_datarate > 30720 ? fps
                                                                  : fps * 5));
      break;
    case 'H':
      s.set_video_codec(FOUR_CC("h263"));
      s.set_video_codec_maker(FOUR_CC("appl"));
      s.set_keyframe_interval(uint32_t(fps * 10));
      setting_set_enabled(1, 8, 1);
      break;
    case 'J':
      s.set_video_codec(FOUR_CC("jpeg"));
      s.set_video_codec_maker(FOUR_CC("appl"));
      // Here sample_quality is a percentage scaled to 1024, so 50 gives 512. A negative value
      // selects the lowest quality together with depth 40.
      if (w.sample_quality < 0) {
        s.set_spatial_quality(0);
        s.set_video_depth(40);
      } else {
        s.set_spatial_quality(uint32_t(1024.0f * w.sample_quality * 0.01f));
      }
      s.set_video_frame_rate(int_to_dec4(15));
      // JPEG frames do not depend on each other, so each one is a key frame.
      s.set_keyframe_interval(1);
      s.set_video_fixed_durations(1);
      break;
    case 'S':
      s.set_video_codec(FOUR_CC("SVQ1"));
      s.set_video_codec_maker(FOUR_CC("SVis"));
      s.set_keyframe_interval(uint32_t(fps * 10));
      setting_set_enabled(1, 8, 1);
      break;
    default: break;
  }
  // Tested after the switch because it reads the codec stored there. Mode 4 is used only if the
  // codec reports it; otherwise mode 1.
  s.set_comp_mode(s.video_codec() == FOUR_CC("SVQ1") && qt_codecs_supports_mode(s.video_codec(), s.video_codec_maker(), 4)
                      ? 4
                      : 1);
}

// Makes one setting per chosen speed, each saved under its own name, then applies them all to the
// batch in one call so that they form a family.
void wiz_make_alternates() {
  // Choice 2 outranks choice 0. The factor scales every row: 5120 becomes 15360 with 3.0, or 4608
  // with 0.9.
  const float f = chosen(17, 2) ? 3.0f : chosen(17, 0) ? 0.9f : 1.0f;
  const int v = g_have_qdm2 ? 4 : 3;
  struct row {
    float total;
    int version;
    uint32_t speed, quality;
  };
  const row rows[4] = {{3072 * f, 3, 2, 2}, {5120 * f, v, 3, 4}, {12288 * f, v, 4, 6},
                       {20480 * f, v, 5, 8}};
  std::vector<std::string> names;
  auto make = [&](const row& r) {
    char name[kSettingNameMax + 1];
    wiz_unique_name(name);
    // A refusal skips this alternate only; the others are still made.
    if (!wiz_may_replace(name)) return;
    settings_open_or_create(kWizardSettingsFolder, name);
    wiz_make_alternate(r.version, r.total);
    // The name and the alternate fields are set after wiz_make_alternate, which starts by loading
    // the defaults into the current setting.
    settings_copy_curr_name(name);
    setting_set_enabled(10, 1, 1);
    setting_set_enabled(10, 4, 1);
    cur().set_alt_connection_speed(r.speed);
    cur().set_alt_quality(r.quality);
    settings_save_named(name);
    names.emplace_back(name);
  };
  for (int i = 0; i < 4; ++i)
    if (chosen(18, i)) make(rows[i]);
  // An extra QuickTime 3 alternate where none was made.
  if (chosen(18, 4) && !chosen(18, 0) && v == 4) {
    for (int i = 1; i < 4; ++i)
      if (chosen(18, i)) {
        row r = rows[i];
        r.version = 3;
        make(r);
        break;
      }
  }
  if (!names.empty()) win_proc_apply_settings(names, 1);
}

// Builds one alternate from the defaults: audio takes a share of the total, its measured rate is
// subtracted, and Sorenson video is sized for the remainder. Video must come last for that reason.
void wiz_make_alternate(int version, float total) {
  setting_record& s = cur();
  wizard_figures& w = g_wizard_settings;
  set_curr_deflt();
  wiz_apply_options();
  if (!chosen(19, 0)) {
    // The audio share in percent; the choices multiply. Choice 5 alone gives 30, choices 5 and 6
    // give 36. At a total of 5120 the plain 20% is 1024 bytes a second.
    float share = 20;
    if (chosen(19, 1)) share *= 1.5f;
    if (chosen(19, 2)) share /= 1.5f;
    if (chosen(19, 5)) share *= 1.5f;
    if (chosen(19, 6)) share *= 1.2f;
    w.audio_datarate = share * 0.01f * total;
    wiz_alt_audio(version, w.audio_datarate);
    w.audio_datarate = audio_now();
  }
  const float video = total - w.audio_datarate;
  s.set_video_data_rate(video > 0 ? uint32_t(video) : 0);
  if (version > 2) setting_set_enabled(1, 8, 1);
  setting_set_enabled(10, 6, 1);
  s.set_alt_quicktime_version(uint32_t(version));
  if (chosen(17, 0)) setting_set_enabled(1, 7, 1);
  wiz_alt_sorenson(version, video);
}

// Picks the best codec step that the budget, in bytes a second, allows. Music uses QDesign if the
// codec for this version is present; everything else uses Qclp.
void wiz_alt_audio(int version, float budget) {
  setting_record& s = cur();
  const bool music = chosen(19, 5) || chosen(19, 6);
  const bool qdesign = (version == 3 && g_have_qdmc) || (version > 3 && g_have_qdm2);
  if (music && qdesign) {
    s.set_audio_codec(version < 4 ? FOUR_CC("QDMC") : FOUR_CC("QDM2"));
    uint32_t rate, bits;
    // Bit rates are in bits, the budget in bytes: 16000 bits is 2000 bytes, just under the 2048
    // that opens that step. The lowest step stands however small the budget is.
    if (budget < 2048) rate = 8000, bits = 8000;
    else if (budget < 4096) rate = 11025, bits = 16000;
    else if (budget < 6144) rate = 22050, bits = 32000;
    else rate = 44100, bits = 48000;
    s.set_audio_rate(hz(rate));
    s.set_audio_bit_rate(bits);
    return;
  }
  s.set_audio_codec(FOUR_CC("Qclp"));
  // The steps alternate sample rate and Qclp rate, so 8000 Hz at rate 2 ranks above 11025 Hz at
  // rate 1.
  if (budget < 1100) s.set_audio_rate(hz(8000)), s.set_qclp_rate(1);
  else if (budget < 1700) s.set_audio_rate(hz(11025)), s.set_qclp_rate(1);
  else if (budget < 2300) s.set_audio_rate(hz(8000)), s.set_qclp_rate(2);
  else s.set_audio_rate(hz(11025)), s.set_qclp_rate(2);
  // The atom is built from the setting, so the sample rate and Qclp rate must be stored before
  // this call.
  qclp_make_settings_atom(s, &g_setting_qtac);
  g_setting_qtac_codec = FOUR_CC("Qclp");
}

void wiz_alt_sorenson(int version, float budget) {
  setting_record& s = cur();
  Point size{};
  float rate = 0;
  bool slide = version <= 2 || chosen(20, 3);
  s.set_video_codec(FOUR_CC("SVQ1"));
  s.set_video_codec_maker(FOUR_CC("SVis"));
  if (!slide) {
    // Pixels a second for the byte budget; small budgets get a higher factor to keep the picture
    // usable. For 4096 bytes: 136533, doubled to 273067.
    float p = budget * 100.0f / 3.0f;
    if (chosen(20, 0)) p *= 0.7f;
    if (chosen(20, 1)) p *= 1.5f;
    p *= budget <= 5120 ? 2.0f : budget <= 10240 ? 1.5f : 1.0f;
    rate = size_for(p, false, &size, "Sorenson");
    // Motion under 4 frames a second is given up, and the size is worked out again as a slide show
    // with fewer pixels a byte.
    if (rate < 4) slide = true;
  }
  if (slide) {
    const float p = budget * (chosen(20, 0) ? 30.0f : 50.0f) / 3.0f;
    rate = size_for(p, true, &size, "slideshow");
  }
  store_size_and_rate(size, rate);
  // A slide show at or below 5120 falls through to mode 2. Above 10240 the mode already in the
  // setting stays.
  if (budget <= 5120 && !slide)
    s.set_resolution_mode(3);
  else if (budget <= 10240)
    s.set_resolution_mode(2);
  // Custom settings are not used for alternates, whatever the compressor takes.
  (void)qt_svq1_custom_capable();
  s.set_comp_mode(1);
  setting_set_enabled(6, 5, 1);
}

// Sizes one or two video streams for the chosen connection speeds, all sharing one audio track.
// The audio is fitted to the slowest speed and then taken off each rate before the video is sized.
void wiz_make_windows_media() {
  setting_record& s = cur();
  static const float speeds[5] = {2560, 5120, 12288, 20480, 40960};
  std::vector<float> rates;
  for (int i = 0; i < 5; ++i)
    if (chosen(27, i)) rates.push_back(speeds[i]);
  // The page asks for one rate at least; without one the slowest stands.
  if (rates.empty()) rates.push_back(speeds[0]);
  const size_t n = rates.size();
  // The speeds were added in rising order, so front and back are the extremes. With two rates, mid
  // is the same as hi; with three it is the middle one.
  float lo = rates.front(), hi = rates.back(), mid = rates[n / 2];
  if (chosen(26, 2)) lo *= 2, mid *= 2, hi *= 2;
  const bool two_streams = g_media.has_visual && chosen(26, 0) && n > 1;

  deflt_asf_base();
  s.set_output_format(8);
  wiz_set_extension();
  g_audio_job.output_has_audio = g_media.has_sound && !chosen(28, 0);
  s.set_track_mode_audio(2);
  setting_set_enabled(2, 15, g_audio_job.output_has_audio);
  setting_set_enabled(2, 3, g_audio_job.output_has_audio);
  wiz_wm_audio(lo);
  if (g_audio_job.output_has_audio) {
    // Uses the bit rate the setting ended up with, not the planned share, and converts it to
    // bytes. A rate that audio fills completely becomes 0, not negative.
    const float a = float(s.audio_bit_rate()) / 8.0f;
    auto less = [a](float& r) { r = r > a ? r - a : 0; };
    less(lo), less(mid), less(hi);
  }
  g_vid_job.video_active = g_media.has_visual ? 1 : 0;
  s.set_track_mode_video(2);
  setting_set_enabled(2, 13, g_media.has_visual);
  setting_set_enabled(2, 2, g_media.has_visual);
  s.set_video_depth(32);
  wiz_wm_video(mid);
  if (two_streams && g_vid_job.video_active) {
    // With two rates mid equals hi, so the first stream takes lo to keep the streams different:
    // 2560 and 5120 give lo and hi, each less the audio.
    s.set_video_data_rate(uint32_t(mid == hi ? lo : mid));
    setting_set_enabled(2, 14, 1);
    s.set_asf_video_mode(2);
    s.set_s2_data_rate(uint32_t(hi));
  } else {
    s.set_video_data_rate(uint32_t(mid));
    setting_set_enabled(2, 14, 0);
    s.set_s2_data_rate(uint32_t(mid));
  }
  // One key frame a second; wiz_wm_video must have stored the frame rate before this.
  s.set_keyframe_interval(uint32_t(dec4_to_int(s.video_frame_rate())));
}

void wiz_wm_audio(float rate) {
  setting_record& s = cur();
  wizard_figures& w = g_wizard_settings;
  SInt32 src = g_media.snd_rate;
  // An implausible source rate counts as 22050, which rules out the flavours that need 44100.
  if (src < 8000 || src > 48000) src = 22050;
  s.set_audio_sample_size(16);
  s.set_audio_stereo(0);
  if (chosen(28, 0)) {
    g_audio_job.output_has_audio = false;
    s.set_audio_bit_rate(0);
    return;
  }
  g_audio_job.output_has_audio = g_media.has_sound != 0;
  // Sound without pictures gets the whole rate. With pictures the share starts at 25% and ranges
  // from 7.5% to 62.5% with the choices.
  float share = 100;
  if (g_media.has_visual) {
    share = 25;
    if (chosen(28, 1)) share += 25;
    if (chosen(28, 2)) share -= 12.5f;
    if (chosen(28, 5)) share += 12.5f;
    if (chosen(28, 4)) share -= 5;
  }
  const float a = share * 0.01f * rate;
  w.audio_datarate = a;
  if (chosen(28, 4) && !chosen(28, 5) && a < 4000) {
    s.set_audio_wave_format(304);
    // Fixed speech steps in bytes a second; 616 also stands for smaller shares. The setting takes
    // bits, so 1055 becomes 8440.
    const float speech = a >= 1055 ? 1055 : a >= 805 ? 805 : 616;
    s.set_audio_rate(hz(8000));
    s.set_audio_bit_rate(uint32_t(8 * speech));
    w.audio_datarate = speech;
    return;
  }
  s.set_audio_wave_format(117);
  OSType flavour;
  if (!g_media.snd_stereo || a < 2498) {
    // A step needs both enough bytes and a fast enough source. At 5100 bytes with a 22050 source,
    // the 44100 steps are passed over and 'VOXp' is taken.
    flavour = a >= 6008 && src >= 44100   ? FOUR_CC("VOXs")
              : a >= 5017 && src >= 44100 ? FOUR_CC("VOXr")
              : a >= 4005 && src >= 44100 ? FOUR_CC("VOXq")
              : a >= 3004 && src >= 22050 ? FOUR_CC("VOXp")
              : a >= 2000                 ? FOUR_CC("VOXk")
              : a >= 1249                 ? FOUR_CC("VOXj")
                                          : FOUR_CC("VOXi");
  } else {
    flavour = a >= 10034 && src >= 44100 ? FOUR_CC("VOXy")
              : a >= 8010 && src >= 44100 ? FOUR_CC("VOXx")
              : a >= 6008 && src >= 22050 ? FOUR_CC("VOXw")
                                          : FOUR_CC("VOXt");
    s.set_audio_stereo(1);
  }
  s.set_audio_codec(flavour);
  // Called once the flavour is stored; the caller reads the audio bit rate after this returns.
  qt_acomp_voxware_defaults();
}

// Gives both streams the same codec and picks one frame size and rate from a single budget, so the
// second stream differs only in its data rate.
void wiz_wm_video(float rate) {
  setting_record& s = cur();
  s.set_video_codec(FOUR_CC("MP42"));
  s.set_s2_codec(FOUR_CC("MP42"));
  s.set_video_codec_maker(FOUR_CC("MSFT"));
  s.set_s2_codec_maker(FOUR_CC("MSFT"));
  s.set_avi_fourcc(FOUR_CC("MP42"));
  Point size{};
  // At 200 pixels a byte, 4000 bytes a second asks for 800000 pixels a second, before the page's
  // choices scale it. Choice 1 of page 29 keeps motion even under 4 frames a second.
  const float fps =
      wiz_size_for_budget(rate, wiz_size_plan{29, 200.0f, 50.0f, 100.0f, "MPEG-4 slideshow"}, chosen(29, 1), &size);
  store_size_and_rate(size, fps);
}
