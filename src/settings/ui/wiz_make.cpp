/*
 * Turns the wizard's answers in g_wizard_answers into the current setting, g_curr_setting.
 * wiz_make_setting settles a name once per interview, starts from the defaults, lets the maker for
 * the chosen source or delivery fill the record, lays the summary page's edits on top and, if
 * asked, saves and applies the result. Helpers split a connection speed between sound and picture
 * and turn the picture's share into a frame size and rate. They all work on shared globals, so the
 * defaults must be loaded before a maker runs and the edits taken after it. Finding the wizard's
 * data files is also done here.
 */
#include "settings/ui/wiz_make.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/qclp.h"
#include "backends/quicktime/qt_acomp.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi.h"
#include "platform/toolbox/process.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/deflt.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "shell/alert.h"
#include "shell/prefs.h"
#include "backends/quicktime/export/qt_export.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"

wizard_answers g_wizard_answers;
wizard_figures g_wizard_settings{0, 0, 0, 0, '?', 0, 0, 0};
wizard_still_figures g_wizard_still{1, 100, 75, 256};
// An empty name means that the interview has not been named yet; wiz_name_interview fills it once
// and later makes reuse it.
char g_wizard_setting_name[kSettingNameMax + 1];
float g_wiz_sample_class;
setting_record g_wizard_summary;

namespace {

setting_record& cur() { return g_curr_setting; }
const wizard_answers& ans() { return g_wizard_answers; }
bool chosen(int page, int choice) { return g_wizard_answers.chosen(page, choice); }

// Keeps the missing-data message to one showing until wiz_init_strings clears it.
bool g_data_missing_said = false;

// The source's figures as the wizard reads them.
bool src_has_visual() { return g_media.has_visual != 0; }
bool src_has_av() { return g_media.has_video != 0 || g_media.has_sound != 0; }

// Each make begins here from the defaults, so nothing of an earlier make lingers when the user
// goes back and changes an answer. That is also why the summary edits have to be laid on again
// afterwards.
void start_from_defaults(const char* name) {
  settings_open_or_create(kWizardSettingsFolder, name);
  set_curr_deflt();
  settings_copy_curr_name(name);
  g_vid_job.video_active = src_has_visual() ? 1 : 0;
}

void save_and_apply_named(const char* name) {
  // Processing is given just the name, so the setting is saved under it first.
  settings_save_named(name);
  win_proc_apply_settings({std::string(name)}, 0);
}

// The fields the summary page edits, carried into the new setting.
void take_summary_edits() {
  // Runs only once the summary page has been shown, since before that the working copy holds
  // nothing of this interview. A field that becomes editable on the page must be copied here too,
  // or the next make loses the edit.
  const setting_record& s = g_wizard_summary;
  setting_record& c = cur();
  c.set_video_codec(s.video_codec());
  c.set_video_codec_maker(s.video_codec_maker());
  c.set_video_frame_rate(s.video_frame_rate());
  c.set_output_size(s.output_size());
  c.set_video_data_rate(s.video_data_rate());
  c.set_audio_codec(s.audio_codec());
  c.set_audio_rate(s.audio_rate());
  c.set_audio_stereo(s.audio_stereo());
  c.set_audio_bit_rate(s.audio_bit_rate());
  // The page edits the bit depth too; it is carried with the rest.
  c.set_audio_sample_size(s.audio_sample_size());
}

// Random playback: a key frame at least once a second, so that a jump anywhere
// decodes quickly.
void random_playback() {
  setting_record& s = cur();
  SInt32 fps = dec4_to_int(s.video_frame_rate());
  // Rates under one frame a second count as 1, so the interval cannot become 0. At 15 frames a
  // second an interval of 60 or 0 becomes 15, while 10 stays.
  if (fps < 1) fps = 1;
  if (s.keyframe_interval() == 0 || s.keyframe_interval() > uint32_t(fps)) s.set_keyframe_interval(uint32_t(fps));
}

}  // namespace

// The interview's name, chosen at its first make. The counter runs 1 to 50 and then
// lets the last name stand, which may name a setting file already there; unlike
// the naming rule alone, that file is written over only when the user says so (it
// is someone's setting). False when the user keeps it: nothing is made then.
bool wiz_name_interview() {
  if (g_wizard_setting_name[0]) return true;
  wiz_unique_name(g_wizard_setting_name);
  if (wiz_may_replace(g_wizard_setting_name)) return true;
  // Clearing the name makes the next call choose again. The counter in the preferences has already
  // moved on, so that call starts from the following number.
  g_wizard_setting_name[0] = 0;
  return false;
}

void wizard_answers_reset() {
  wizard_answers& a = g_wizard_answers;
  // Here -1 stands for not answered, as 0 is a real choice. In wiz_calc_drates an answer_p8 of -1
  // matches no case and leaves the audio codec as the defaults set it.
  a.answer_p5 = a.answer_p6 = a.answer_p8 = -1;
  a.p25_popup = 0;
  a.answer_p2 = 0;
  a.answer_p14_1 = a.answer_p14_2 = 0;
  a.delivery = 0;
  a.page18_count = 0;
  std::memset(a.choice_flags, 0, sizeof a.choice_flags);
  // Choices that are ticked before the user has seen the page: {19, {3, 6}} ticks choices 3 and 6
  // of page 19. The flags are cleared first, so ticks of an earlier interview do not survive.
  static const struct {
    int page;
    std::initializer_list<int> choices;
  } preset[] = {{3, {0, 1}}, {19, {3, 6}}, {21, {2, 5, 7}}, {22, {6}},
                {23, {0, 2}}, {25, {0}}, {28, {3, 6, 7}}};
  for (const auto& p : preset)
    for (int c : p.choices) a.set_chosen(p.page, c, true);
}

// The order of the tests matters: delivery 2 comes before everything else, then several speeds for
// the Web, then a still source, then MPEG, and only then the answer of page 2. Returns false only
// when the user refuses to replace an existing setting. Even without save_and_apply,
// g_curr_setting is overwritten.
bool wiz_make_setting(bool save_and_apply) {
  trace_msg("wiz_make_setting");
  const wizard_answers& a = ans();
  if (a.delivery == 2) {
    if (!wiz_name_interview()) return false;
    start_from_defaults(g_wizard_setting_name);
    wiz_make_windows_media();
    if (g_wizard_settings.summary_shown) take_summary_edits();
    if (save_and_apply) save_and_apply_named(g_wizard_setting_name);
    trace_msg("\xC3wiz_make_setting");
    return true;
  }
  // Several speeds ticked on page 18 are handed to wiz_make_alternates as a whole; the interview's
  // name and the summary edits are not used on this path.
  if (a.answer_p2 == 1 && a.delivery == 0 && a.page18_count > 1) {
    wiz_make_alternates();
    trace_msg("\xC3wiz_make_setting");
    return true;
  }
  if (!wiz_name_interview()) return false;
  start_from_defaults(g_wizard_setting_name);
  if (a.answer_p2 == 5) {
    wiz_make_still();
  } else if (a.answer_p14_1) {
    wiz_make_mpeg();
  } else {
    // The options go in before the maker, so where both set a field the maker's value stands.
    wiz_apply_options();
    switch (a.answer_p2) {
      case 0:
      case 2:
      case 3: wiz_make_qt_disc(); break;
      case 1: wiz_make_web(); break;
      case 4: wiz_make_dv(); break;
      default: break;
    }
  }
  // Needs the frame rate the maker has set, so it follows the makers. The summary edits come after
  // it, so the user's own values win.
  if (chosen(22, 5) && wizard_random_playback_offered()) random_playback();
  if (g_wizard_settings.summary_shown) take_summary_edits();
  if (save_and_apply) save_and_apply_named(g_wizard_setting_name);
  trace_msg("\xC3wiz_make_setting");
  return true;
}

// Steps the counter kept in the preferences until a name is used neither in the batch nor by a
// settings file. After 50 it wraps to 1, so 50 tries go through all the numbers once. The copy
// takes the whole array, so out must have the full declared size.
void wiz_unique_name(char out[kSettingNameMax + 1]) {
  char name[kSettingNameMax + 1] = {0};
  for (int tries = 0; tries < 50; ++tries) {
    int counter = g_prefs.wizard_name_counter + 1;
    if (counter > 50 || counter < 1) counter = 1;
    g_prefs.wizard_name_counter = int8_t(counter);
    std::snprintf(name, sizeof name, "Wizard #%d", counter);
    bool used = false;
    const SInt32 count = batch_item_count();
    for (SInt16 n = 0; n < count && !used; ++n) {
      batch_entry e;
      if (batch_get_entry(n, &e) == noErr && e.setting_name() == name) used = true;
    }
    // A settings file of that name is another interview's setting: never taken over.
    if (!used && settings_find_file(name) == noErr) used = true;
    if (!used) break;
  }
  std::memcpy(out, name, sizeof name);
}

// Asks only when a settings file of that name exists. After wiz_unique_name that happens just when
// all 50 names were taken.
bool wiz_may_replace(const char* name) {
  if (settings_find_file(name) != noErr) return true;
  const std::string question = std::string("A setting named \"") + name + "\" is already there.  Replace it?";
  return alert_yes_no(question.c_str());
}

void wiz_apply_options() {
  setting_record& s = cur();
  setting_set_enabled(1, 10, 0);
  // Where page 22 offers "Random playback" its sixth choice is no fade.
  const bool fade5 = chosen(22, 5) && !wizard_random_playback_offered();
  if (chosen(22, 3) || chosen(22, 4) || fade5) {
    setting_set_enabled(9, 1, 1);
    s.set_vfade_in(1);
    s.set_vfade_out(1);
    s.set_vfade_in_secs(kDec4One);
    s.set_vfade_out_secs(kDec4One);
    int16_t kind = s.vfade_in_kind();
    // The later tests override the earlier ones: with several fades ticked, choice 4 beats choice
    // 5, which beats choice 3. Fading in and out get the same kind and last one second each.
    if (chosen(22, 3)) kind = 2;
    if (fade5) kind = 3;
    if (chosen(22, 4)) kind = 1;
    s.set_vfade_in_kind(kind);
    s.set_vfade_out_kind(kind);
  }
  if (chosen(22, 0)) {
    setting_set_enabled(9, 2, 1);
    s.set_afade_in(1);
    s.set_afade_out(1);
    s.set_afade_in_secs(kDec4One);
    s.set_afade_out_secs(kDec4One);
  }
  if (chosen(22, 1)) {
    setting_set_enabled(8, 20, 1);
    s.set_volume_mode(2);
  }
  if (chosen(21, 6)) {
    s.set_nr_repeat(1);
    s.set_scale_method(1);
    s.set_nr_mode(2);
  }
  // Stands after the test of choice 6 on purpose of order: with both ticked, method 3 replaces the
  // 1 set above.
  if (chosen(21, 7)) s.set_scale_method(3);
}

// Fills the setting for a still image from g_wizard_still. Choice 1 of page 23 switches from a
// quality to a palette with a number of colours, the same test that labels the slider in
// winwiz_draw_still_page.
void wiz_make_still() {
  setting_record& s = cur();
  const wizard_still_figures& w = g_wizard_still;
  s.set_crop_constraint(0);
  Rect src{};
  vid_get_src_rect(&src);
  const double scale = double(w.size_percent) * 0.01;
  // A Point takes its vertical part first, so the height leads: 640 by 480 at 50 percent is stored
  // as {240, 320}.
  s.set_output_size(Point{int16_t(double(src.bottom - src.top) * scale),
                          int16_t(double(src.right - src.left) * scale)});
  if (!chosen(23, 1)) {
    s.set_output_format(101);
    setting_set_enabled(3, 9, 1);
    // Scales percent to a range of 0 to 1024: 75 becomes 768.
    s.set_spatial_quality(uint32_t(double(w.quality) * 1024.0 * 0.01));
  } else {
    s.set_output_format(102);
    s.set_video_depth(8);
    setting_set_enabled(3, 9, 0);
    setting_set_enabled(3, 12, 1);
    s.set_palette_mode(4);
    s.set_palette_colors(w.colours);
  }
  wiz_set_extension();
  s.set_enhance_still(chosen(23, 3) ? 1 : 0);
  // The count is kept in one byte, so still_value has to stay within 0 to 255.
  s.set_enhance_count(uint8_t(w.still_value));
}

void wiz_make_mpeg() {
  setting_record& s = cur();
  deflt_mpeg_base(s);
  const dec4 r = g_media.src_frame_rate;
  dec4 rate;
  // A dec4 holds the rate times 10000, so 299700 is 29.97. The rates 23.97 and 23.976 are tested
  // first, as they would otherwise fall through to 24. A source at 25 stays 25, and one at 15 gets
  // 24.
  if (r == 299700 || r == 239700 || r == 239760)
    rate = 299700;
  else if (r > 270000)
    rate = 300000;
  else if (r > 245000)
    rate = 250000;
  else
    rate = 240000;
  s.set_video_frame_rate(rate);
  if (!src_has_visual())
    s.set_mpeg_stream_type(2);
  else
    s.set_mpeg_stream_type(src_has_av() ? 3 : 1);
}

void wiz_make_dv() {
  deflt_dv_base(cur());
  qt_export_check_options();
}

// Rounds a computed rate to one that divides the source's evenly, so that frames are dropped at a
// steady pace: 11 becomes 12.5 for a source at 25, 12 at 24 and 10 at 30. Under 5 a separate
// ladder applies whatever the source; 0.05 and less pass unchanged.
void wiz_snap_frame_rate(float* rate) {
  float f = *rate;
  const float s = dec4_to_float(g_media.src_frame_rate);
  if (f < 5) {
    if (f > 3.5f) f = 4;
    else if (f > 2.5f) f = 3;
    else if (f > 1.5f) f = 2;
    else if (f > 0.75f) f = 1;
    else if (f > 0.35f) f = 0.5f;
    else if (f > 0.17f) f = 0.25f;
    else if (f > 0.1f) f = 0.125f;
    else if (f > 0.05f) f = 0.1f;
  } else if (s > 24.5f && s < 26) {
    f = f >= 22 ? 25 : f >= 10 ? 12.5f : 6.25f;
  } else if (s > 23 && s <= 24.5f) {
    f = f >= 21 ? 24 : f >= 10 ? 12 : f >= 7 ? 8 : 6;
  } else {
    f = f >= 27 ? 30 : f >= 13 ? 15 : f >= 8 ? 10 : f >= 6.5f ? 7.5f : f >= 5.5f ? 6 : 5;
  }
  *rate = f;
}

// Tries the sizes from 320 by 240 downwards and takes the first that reaches 80 percent of the
// target rate. With 400000 pixels a second and a target of 10, 320 by 240 gives 5.2 and fails, 240
// by 180 gives 9.26 and is taken. If none reaches it, the smallest size stands with whatever rate
// it allows.
float wiz_choose_frame_size(float pixel_rate, bool slide_show, Point* size) {
  float target = slide_show ? 0.5f : 10.0f;
  if (chosen(20, 1)) target *= 1.5f;
  if (chosen(20, 0)) target *= 0.5f;
  if (chosen(20, 2)) target *= 0.5f;
  const float s = dec4_to_float(g_media.src_frame_rate);
  // The source cannot give more frames than it has, so the target is capped; a rate of 0 is
  // ignored.
  if (s > 0 && s < target) target = s;
  static const Point sizes[] = {{240, 320}, {180, 240}, {144, 192}, {120, 160}};
  float rate = 0;
  for (const Point& p : sizes) {
    rate = pixel_rate / (float(p.h) * float(p.v));
    *size = p;
    if (rate >= 0.8f * target) break;
  }
  return rate;
}

// Turns bytes a second into pixels a second through the plan's factors, then into a size and rate.
// A budget of 10000 with a motion factor of 60 gives 200000 pixels, hence 160 by 120 at 10.4,
// snapped to 10 for a source at 30.
float wiz_size_for_budget(float budget, const wiz_size_plan& plan, bool keep_motion, Point* size) {
  float rate = 0;
  bool slide = chosen(plan.page, 3);
  if (!slide) {
    float p = budget * plan.motion / 3.0f;
    if (chosen(plan.page, 0)) p *= 0.7f;
    if (chosen(plan.page, 1)) p *= 1.5f;
    rate = wiz_choose_frame_size(p, false, size);
    wiz_snap_frame_rate(&rate);
    // The rate is already snapped here, so 3.6 has become 4 and stays motion. A lower rate turns
    // into a slide show, which works out size and rate afresh, unless keep_motion forbids it.
    if (rate < 4 && !keep_motion) slide = true;
  }
  if (slide) {
    const float p = budget * (chosen(plan.page, 0) ? plan.slides_low : plan.slides_high) / 3.0f;
    rate = wiz_choose_frame_size(p, true, size);
    wiz_snap_frame_rate(&rate);
    if (plan.slide_trace) {
      char line[160];
      std::snprintf(line, sizeof line, "%s: pixel_rate=%d, size=%dx%d, fps=%f", plan.slide_trace, int(p),
                    int(size->h), int(size->v), double(rate));
      trace_msg(line);
    }
  }
  return rate;
}

void wiz_calc_drates() {
  trace_msg("wiz_calc_drates");
  wizard_figures& w = g_wizard_settings;
  const wizard_answers& a = ans();
  setting_record& s = cur();
  // Bytes a second for the choices of page 18; the first one ticked counts. Choice 3 alone gives
  // 20480 * 3 = 61440.
  static const float speeds[] = {2560, 5120, 12288, 20480};
  for (int i = 0; i < 4; ++i)
    if (chosen(18, i)) {
      w.total_datarate = speeds[i];
      if (chosen(18, 3)) w.total_datarate *= 3;
      break;
    }
  if (a.delivery == 0) {
    s.set_output_format(1);
    g_audio_job.format_has_audio = true;
    // With a single speed page 8 decides whether the sound is left out; with several, page 19
    // does.
    const bool left_out = a.page18_count < 2 ? chosen(8, 0) : chosen(19, 0);
    g_audio_job.output_has_audio = g_media.has_sound && !left_out;
    s.set_audio_stereo(0);
    s.set_audio_sample_size(16);
    const OSType q = g_have_qdm2 ? FOUR_CC("QDM2") : FOUR_CC("QDMC");
    auto qdesign = [&](uint32_t hz, uint32_t bits) {
      s.set_audio_codec(q);
      s.set_audio_rate(hz << 16);
      s.set_audio_bit_rate(bits);
    };
    auto purevoice = [&](int16_t rate) {
      s.set_audio_codec(FOUR_CC("Qclp"));
      s.set_audio_rate(8000u << 16);
      s.set_qclp_rate(rate);
      // The atom is built from the record, so codec and rate are set first. The codec it belongs
      // to is noted beside it.
      qclp_make_settings_atom(s, &g_setting_qtac);
      g_setting_qtac_codec = FOUR_CC("Qclp");
    };
    switch (a.answer_p8) {
      case 1: purevoice(1); break;
      case 2: qdesign(8000, 8000); break;
      case 3: purevoice(2); break;
      case 4: qdesign(11025, 12000); break;
      case 5: qdesign(22050, 20000); break;
      case 6: qdesign(44100, 48000); break;
      default: break;
    }
  } else {
    g_audio_job.output_has_audio = g_media.has_sound && !chosen(19, 0);
    s.set_output_format(2);
    wiz_ra_single_audio();
  }
  if (!g_audio_job.output_has_audio) {
    w.audio_datarate = 0;
  } else {
    // The codec and rate have just changed, so cached figures are dropped before the new data rate
    // is asked for.
    qt_acomp_rate_cache_reset();
    w.audio_datarate = float(audio_calc_datarate_out(&s));
  }
  // The picture gets what the sound leaves. At 5120 with sound at 2500 that is 2620, which falls
  // in sample class 2. If the sound takes more than the total, the figure goes negative while the
  // setting gets 0.
  w.video_datarate = w.total_datarate - w.audio_datarate;
  s.set_video_data_rate(w.video_datarate > 0 ? uint32_t(w.video_datarate) : 0);
  if (!src_has_visual()) w.video_datarate = 0;
  const float v = w.video_datarate;
  g_wiz_sample_class = v < 768     ? 0.5f
                       : v < 1536  ? 1
                       : v < 3072  ? 2
                       : v < 4608  ? 4
                       : v < 7680  ? 5
                       : v < 15360 ? 10
                       : v < 35840 ? 20
                       : v < 76800 ? 50
                                   : 100;
  trace_msg("\xC3wiz_calc_drates");
}

// Looks up a file in the wizard's data folder by a name with ':' between its parts. Returns -1 for
// a name it refuses and otherwise the last error of the search; out may be null and is written
// only on success.
OSErr wiz_find_data_file(const char* name, FSSpec* out) {
  if (!name || !name[0]) return -1;
  // Folders are separated by ':'; a part that names its parent would leave the
  // data folder.
  std::string relative;
  size_t start = 0;
  const std::string text = name;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == ".." || part.find('/') != std::string::npos) return -1;
    // Empty parts are skipped, so ":a::b" gives "/a/b". A name of nothing but colons leaves
    // relative empty and is refused below.
    if (!part.empty()) relative += "/" + part;
    start = end + 1;
  }
  if (relative.empty()) return -1;
  // Beside the program first, then in the folder the program was installed in.
  char module[1024] = {0};
  WINAPI_GetModuleFilename(nullptr, module, SInt32(sizeof module));
  std::string program = module;
  const size_t slash = program.rfind('/');
  program = slash == std::string::npos ? std::string() : program.substr(0, slash);
  OSErr err = fnfErr;
  for (const std::string& folder : {program, platform_executable_folder()}) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + kWizardDataFolder + relative;
    FSSpec spec{};
    err = NativePathNameToFSSpec(path.c_str(), &spec, 0);
    if (err == noErr) {
      FInfo info{};
      // A path that converts is not enough: the file counts as found only when its info can be
      // read too.
      err = FSpGetFInfo(&spec, &info);
    }
    if (err == noErr) {
      if (out) *out = spec;
      return noErr;
    }
  }
  if (!g_data_missing_said) {
    g_data_missing_said = true;
    if (g_settings_hooks.alert_info_res) g_settings_hooks.alert_info_res(kMsgWizardDataMissing);
  }
  return err;
}

// Lets the missing-data message appear again and moves wizard_once from 0 to 1; other values of it
// stay.
void wiz_init_strings() {
  g_data_missing_said = false;
  if (g_prefs.wizard_once == 0) g_prefs.wizard_once = 1;
}

void wiz_set_extension() {
  char ext[32] = {0};
  media_out_extension(ext);
  g_curr_setting.set_file_extension(ext);
}
