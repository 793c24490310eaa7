/*
 * Holds the current setting and a second copy of it, describes the record's fields in a table, and
 * builds the default values. The defaults are written by one helper per group of fields into
 * whatever record is passed, so they also serve a record that is not the current one. Resetting
 * the current setting goes further: it also changes the global panel switches, the setting's name
 * and the audio codec handle. The panel list must be registered before that, or the default
 * switches are ignored.
 */
#include "settings/setting_record.h"

#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/settings_store.h"
#include "platform/toolbox/memory.h"
#include "shell/trace.h"

setting_record g_curr_setting;
setting_record g_proc_setting;

// The field list is expanded once with three macros: a single value, an array with its count and
// stride, and a text, marked by the final true. A field added to SETTING_RECORD_FIELDS therefore
// appears here by itself. Single values and texts have count 1 and a stride equal to their size.
const setting_field_info k_setting_fields[] = {
#define SETTING_F(name, off, enc) {#name, off, setting_enc::enc::size, 1, setting_enc::enc::size, false},
#define SETTING_A(name, off, enc, count, stride) {#name, off, setting_enc::enc::size, count, stride, false},
#define SETTING_T(name, off, size) {#name, off, size, 1, size, true},
    SETTING_RECORD_FIELDS(SETTING_F, SETTING_A, SETTING_T)
#undef SETTING_F
#undef SETTING_A
#undef SETTING_T
};
const size_t k_setting_field_count = sizeof k_setting_fields / sizeof k_setting_fields[0];

// Copies the whole record, so later edits to the current setting do not reach the copy until this
// runs again. The panel switches and auxiliary handles are globals of their own and are not
// copied.
void setting_copy_to_proc() { g_proc_setting = g_curr_setting; }

namespace {

// Ten-thousandths, rounded to nearest: 0.5 gives 5000 and 15.0 gives 150000. The cast cuts toward
// zero, so the half is added or subtracted by sign. Frame rates use the same scale.
constexpr int32_t dec4(double seconds) { return int32_t(seconds * 10000.0 + (seconds < 0 ? -0.5 : 0.5)); }
// Puts the rate in the upper 16 bits, so 11025 becomes 722534400. A rate above 65535 would lose
// its top bits.
constexpr uint32_t fixed_hz(uint32_t hz) { return hz << 16; }
// Colour 10 of the program's drawing colours.
constexpr RGBColor kFadeBlue = {0, 0, 65535};

void deflt_output_group(setting_record& s) {
  s.set_unnamed_1c4(50);
  s.set_html_controller(1);
  s.set_html_autoplay(1);
  s.set_html_loop(0);
  s.set_rm_link_text("Click to launch RealPlayer.");
  s.set_still_text("Still");
  s.set_still_item2(3);
  s.set_still_item4(2);
  // This value and the stream type 3 below are also what setting_fix_old fills in for a zero;
  // change them together.
  s.set_unnamed_310(2);
  s.set_mpeg_stream_type(3);
  s.set_mpeg_version(1);
  s.set_unnamed_331(1);
  s.set_poster_codec(FOUR_CC("jpeg"));
  s.set_poster_codec_maker(FOUR_CC("appl"));
  s.set_poster_quality(768);
  s.set_rm_player_level(6);
  s.set_rm_surestream(1);
  s.set_rm_audiences(18);
  s.set_rm_stream_flags(3);
  s.set_avi_convert_option(3);
  s.set_unnamed_413(1);
  s.set_autoplay_mode(1);
  s.set_alt_connection_speed(3);
}

void deflt_track_image_group(setting_record& s) {
  s.set_track_mode_video(2);
  s.set_track_mode_audio(2);
  s.set_track_mode_text(1);
  s.set_track_mode_sprite(1);
  s.set_track_mode_3d(1);
  s.set_track_mode_music(1);
  s.set_track_mode_mpeg(2);
  s.set_track_mode_timecode(1);
  s.set_track_mode_other1(1);
  s.set_track_type_other1(FOUR_CC("????"));
  s.set_track_mode_other2(1);
  s.set_track_type_other2(FOUR_CC("????"));
  s.set_asf_video_mode(2);

  s.set_scale_method(2);
  s.set_blur_kind(1);
  s.set_deinterlace_mode(1);
  // Point takes the vertical value first, so this is 320 wide and 240 high.
  s.set_output_size(Point{240, 320});
  s.set_crop_mode(1);
  s.set_crop_constraint(3);
  s.set_size_mode(2);
  s.set_nr_kind(1);
  s.set_nr_threshold_low(5.0f);
  s.set_nr_threshold_high(95.0f);
  s.set_nr_mode(2);
  s.set_nr_repeat(1);
  s.set_gauss_radius(1.5f);
  s.set_gauss_amount(50.0f);
  s.set_unsharp_radius(1.5f);
  s.set_unsharp_amount(50.0f);
  s.set_enhance_count(1);
  s.set_itelecine_option(1);
  s.set_pixel_aspect(10000);
  s.set_resolution_mode(1);
}

void deflt_adjust_audio_group(setting_record& s) {
  // setting_fix_old forces these same modes. Other values here would be overwritten on its next
  // pass and leave a fresh setting marked as modified.
  static constexpr uint8_t kSlotModes[4] = {1, 1, 1, 2};
  for (size_t i = 0; i < 4; ++i) s.set_effect_slot_mode(i, kSlotModes[i]);

  s.set_audio_codec(FOUR_CC("ima4"));
  s.set_audio_rate(fixed_hz(11025));
  s.set_audio_sample_size(16);
  s.set_audio_stereo(0);
  s.set_volume_mode(1);
  s.set_volume_percent(100);
  s.set_ra_codec(FOUR_CC("sipr"));
  s.set_ra_codec_flavor(0);
  static constexpr struct {
    OSType codec;
    uint32_t flavor;
  } kRa[6] = {{FOUR_CC("sipr"), 0}, {FOUR_CC("sipr"), 1}, {FOUR_CC("sipr"), 1},
              {FOUR_CC("cook"), 2}, {FOUR_CC("cook"), 5}, {FOUR_CC("cook"), 11}};
  // Row i belongs to audience i, the same index the RV20 loop uses, so audience 3 gets 'cook' with
  // flavor 2.
  for (size_t i = 0; i < 6; ++i) {
    s.set_ra_codec_per_audience(i, kRa[i].codec);
    s.set_ra_flavor_per_audience(i, kRa[i].flavor);
  }
  s.set_audio_bit_rate(32000);
  s.set_audio_wave_format(1);
  s.set_normalize_percent(70);
  s.set_highpass_hz(20);
  s.set_lowpass_hz(20000);
  s.set_noise_removal_choice(1);
  s.set_noise_removal_amount(5);
  s.set_dynrange_low(20);
  s.set_dynrange_high(70);
  s.set_dynrange_amount(40);
  s.set_gate_choice(1);
  s.set_gate_level(25);
  s.set_gate_time(0.2f);
  s.set_notch_choice(1);
  s.set_notch_hz(60);
  s.set_notch_width(10);
  s.set_notch_octaves(1);
  s.set_reverb_choice(1);
  s.set_reverb_param_a(70);
  s.set_reverb_param_b(10);
  s.set_qdmc_param1(16);
  s.set_qdmc_param2(50);
  s.set_qdmc_param3(82);
  s.set_qdmc_param4(27);
  s.set_qclp_rate(2);
  s.set_qclp_variable(0);
  s.set_mp3_quality(5);
  s.set_mp3_mode(0);
  s.set_dynrange_choice(3);
}

void deflt_fade_video_group(setting_record& s) {
  s.set_vfade_in_kind(1);
  s.set_vfade_in_color(kFadeBlue);
  s.set_vfade_out_kind(1);
  s.set_vfade_out_color(kFadeBlue);
  s.set_vfade_in_secs(dec4(0.5));
  s.set_vfade_out_secs(dec4(0.5));
  s.set_afade_in_secs(dec4(0.5));
  s.set_afade_out_secs(dec4(0.5));
  s.set_hold_first_secs(dec4(0.0));
  s.set_hold_last_secs(dec4(0.0));
  s.set_hiq_quality(50);
  s.set_hiq_track(1);

  s.set_palette_mode(4);
  s.set_palette_colors(256);
  s.set_unnamed_1099(2);

  s.set_video_codec(FOUR_CC("cvid"));
  // Agrees with is_apple_codec, which lists 'cvid'. A new default codec needs its maker changed
  // here as well, because the repair pass fills in a maker only where it is 0.
  s.set_video_codec_maker(FOUR_CC("appl"));
  s.set_video_depth(24);
  s.set_video_data_rate(184320);
  s.set_size_limit_unit(1);
  s.set_size_limit(5000);
  s.set_video_frame_rate(dec4(15.0));
  s.set_spatial_quality(512);
  s.set_temporal_quality(512);
  s.set_keyframe_mode(2);
  s.set_keyframe_interval(15);
  s.set_video_rate_tolerance(50);
  s.set_dither_mode(2);
  s.set_dither_param_a(100);
  s.set_dither_param_b(10);
  s.set_comp_mode(1);
  s.set_comp_submode(1);
  s.set_unnamed_bc6(50);

  s.set_rv_codec(FOUR_CC("RV20"));
  s.set_rv_codec_flavor(0);
  s.set_rv_option(1);
  static constexpr uint32_t kKbps[6] = {15, 28, 35, 65, 120, 200};
  static constexpr uint32_t kFps[6] = {1, 5, 10, 15, 15, 30};
  // Both tables are read by audience: the first gets 15 and 1, the last 200 and 30. Each must keep
  // six values to match the loop.
  for (size_t i = 0; i < 6; ++i) {
    s.set_rv_codec_per_audience(i, FOUR_CC("RV20"));
    s.set_rv_flavor_per_audience(i, 0);
    s.set_rm_audience_kbps(i, kKbps[i]);
    s.set_rm_audience_fps(i, kFps[i]);
  }

  s.set_svq_scalability(1);
  s.set_svq_custom_value(50);
  s.set_svq_watermark(4);
  s.set_svq_watermark_margin(4);
  s.set_svq_watermark_param(75);
  s.set_mpeg_ref_interval(3);
  s.set_unnamed_c44(20);
  s.set_avi_fourcc(FOUR_CC("cvid"));
  s.set_svq_speed_quality(100);
  s.set_svq_refresh(4.0f);
}

// Apart from the MP42 codec, the stream values equal those of the main video. Settings older than
// version 2000 do not keep these, since setting_fix_old copies their main video values over them.
void deflt_second_stream_group(setting_record& s) {
  s.set_s2_codec(FOUR_CC("MP42"));
  s.set_s2_fourcc(FOUR_CC("MP42"));
  s.set_s2_quality(512);
  s.set_s2_depth(24);
  s.set_s2_data_rate(184320);
  s.set_s2_limit_unit(1);
  s.set_s2_limit(5000);
  s.set_s2_frame_rate(dec4(15.0));
  s.set_s2_keyframe_mode(2);
  s.set_s2_keyframe_interval(15);

  s.set_alt_language(0);
  s.set_alt_platform(1);
  s.set_alt_quality(5);
  s.set_alt_cpu_power(200);
  s.set_alt_req_kind(1);
  s.set_alt_req_value(0);
  s.set_alt_quicktime_version(3);
}

}  // namespace

void setting_record_defaults(setting_record& s) {
  // Clearing first makes the result independent of what the record held, and leaves zero in each
  // field that no helper sets.
  s.clear();
  s.set_setting_version(kSettingVersion);
  s.set_output_format(1);
  // The output naming's extension for format 1.
  s.set_file_extension(".mov");
  deflt_output_group(s);
  deflt_track_image_group(s);
  deflt_adjust_audio_group(s);
  deflt_fade_video_group(s);
  deflt_second_stream_group(s);
}

void set_curr_deflt() {
  trace_msg("set_curr_deflt-1");
  // Entries keep their place and lose only their switch, including those added on demand.
  for (auto& e : g_panel_list.entries) e.enabled = 0;
  // This handle was made for the previous audio codec, which the defaults replace. Setting it to
  // null keeps it from being disposed of twice.
  if (g_setting_qtac) {
    DisposeHandle(g_setting_qtac);
    g_setting_qtac = nullptr;
  }
  settings_copy_curr_name("Untitled");
  trace_msg("set_curr_deflt-2");
  setting_record_defaults(g_curr_setting);
  trace_msg("set_curr_deflt-3");

  static constexpr uint8_t kOn[][2] = {{1, 12}, {1, 5}, {1, 8}, {1, 6}, {2, 2},  {2, 3},
                                       {2, 12}, {2, 13}, {2, 14}, {2, 15}, {3, 1}, {3, 2},
                                       {3, 9},  {8, 3},  {8, 4},  {8, 6},  {8, 18}, {5, 18},
                                       {5, 21}};
  // Switches on 18 of the 19 pairs; for (2, 14) the expression gives 0, so that one is set to off.
  for (auto& p : kOn) setting_set_enabled(p[0], p[1], !(p[0] == 2 && p[1] == 14));
}
