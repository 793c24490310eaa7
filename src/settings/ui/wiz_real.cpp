// The RealMedia choices of the setting maker: player level, streams, SureStream
// or a single stream, the audiences with their RealAudio codecs, video rates and
// frame rates.
#include <iterator>

#include "engine/media.h"
#include "engine/media_out_name.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "backends/other/comp_rm.h"
#include "shell/stubs.h"
#include "shell/util/dec4.h"

namespace {

setting_record& cur() { return g_curr_setting; }
bool chosen(int page, int choice) { return g_wizard_answers.chosen(page, choice); }

// Total bits a second of each audience; audience 2 is never offered.
constexpr float kAudienceBits[6] = {20000, 30000, 0, 80000, 160000, 320000};

// Page 16's five choices become a mask that skips bit 2: choices 0 and 1 keep their number and 2
// to 4 move up one, so choices 0 and 2 give bits 0 and 3. The chosen audiences are then worked
// through in rising order. Each pass overwrites the shared total, audio rate, frame rate and
// output size, so the highest chosen audience decides what stays there.
void surestream() {
  setting_record& s = cur();
  wizard_figures& w = g_wizard_settings;
  s.set_rm_surestream(1);
  uint8_t audiences = 0;
  for (int k = 0; k < 5; ++k)
    if (chosen(16, k)) audiences |= uint8_t(1u << (k < 2 ? k : k + 1));
  s.set_rm_audiences(int8_t(audiences));
  for (size_t i = 0; i < 6; ++i) {
    if (!(audiences & (1u << i))) continue;
    const float b = kAudienceBits[i];
    w.total_datarate = float(int(b) / 8);
    float a = 0;
    // Codec and flavour go in with their present values, because wiz_ra_audio_share leaves them
    // alone when there is no sound or no RealAudio codec.
    OSType codec = s.ra_codec_per_audience(i);
    uint32_t flavour = s.ra_flavor_per_audience(i);
    wiz_ra_audio_share(b, &a, &codec, &flavour);
    s.set_ra_codec_per_audience(i, codec);
    s.set_ra_flavor_per_audience(i, flavour);
    w.audio_datarate = a / 8;
    if (g_vid_job.video_active) {
      // The picture gets what the codec really leaves over. At 80000 bits a 25 percent share asks
      // for 20000, the speech table settles on 16000, and 64000 bits remain: 8000 bytes a second
      // here, 64 kilobits below.
      wiz_rm_video_size((b - a) / 8, true);
      s.set_rm_audience_kbps(i, uint32_t((b - a) / 1000));
      // Reads back the frame rate that wiz_rm_video_size has just stored, so it must follow that
      // call. Adding 0.9 before the cut turns 7.5 into 8 but leaves 12 at 12.
      int fps = int(dec4_to_float(s.video_frame_rate()) + 0.9f);
      s.set_rm_audience_fps(i, uint32_t(fps < 1 ? 1 : fps));
    }
  }
}

void single_stream() {
  wizard_figures& w = g_wizard_settings;
  cur().set_rm_surestream(0);
  // Must come first: it stores the audio rate that the video budget below subtracts.
  wiz_ra_single_audio();
  if (g_vid_job.video_active) wiz_rm_video_size(w.total_datarate - w.audio_datarate, false);
}

}  // namespace

void wiz_make_realmedia() {
  setting_record& s = cur();
  s.set_output_format(2);
  s.set_rm_player_level(6);
  wiz_set_extension();
  const bool video = g_vid_job.video_active, audio = g_audio_job.output_has_audio;
  s.set_rm_stream_flags(video && audio ? 3 : video ? 2 : 1);
  if (chosen(15, 1))
    single_stream();
  else
    surestream();
}

void wiz_ra_single_audio() {
  if (g_ra_codec_count == 0) return;
  setting_record& s = cur();
  float a = 0;
  OSType codec = s.ra_codec();
  uint32_t flavour = s.ra_codec_flavor();
  // The shared figures are bytes a second and the codec tables work in bits, hence the factor of 8
  // on the way in and out.
  wiz_ra_audio_share(g_wizard_settings.total_datarate * 8, &a, &codec, &flavour);
  s.set_ra_codec(codec);
  s.set_ra_codec_flavor(flavour);
  g_wizard_settings.audio_datarate = a / 8;
}

void wiz_ra_audio_share(float total_bits, float* audio_bits, OSType* codec, uint32_t* flavour) {
  // Nothing is written in this case, so callers set their audio figure to 0 beforehand.
  if (g_ra_codec_count == 0) return;
  if (!g_media.has_sound || chosen(19, 0)) {
    g_audio_job.output_has_audio = false;
    g_wizard_settings.audio_datarate = 0;
    *audio_bits = 0;
    return;
  }
  g_audio_job.output_has_audio = true;
  float share = 100;
  // Sound alone gets the whole rate. Beside a picture it starts at a quarter, and one choice from
  // each group of page 19 moves it between 7.5 and 62.5 percent.
  if (g_media.has_visual) {
    share = 25;
    if (chosen(19, 1)) share += 25;
    if (chosen(19, 2)) share -= 12.5f;
    if (chosen(19, 5)) share += 12.5f;
    if (chosen(19, 4)) share -= 5;
  }
  float a = share * 0.01f * total_bits;
  wiz_ra_codec_for_rate(&a, g_media.snd_stereo != 0, chosen(19, 5) || chosen(19, 6), codec,
                        flavour);
  *audio_bits = a;
}

void wiz_ra_codec_for_rate(float* bits, bool stereo, bool music, OSType* codec,
                           uint32_t* flavour) {
  struct row {
    float below;
    OSType codec;
    uint32_t flavour;
    float rate;
  };
  static const row speech[] = {{8500, FOUR_CC("sipr"), 0, 6500},   {16000, FOUR_CC("sipr"), 1, 8500},
                               {32000, FOUR_CC("sipr"), 3, 16000}, {44000, FOUR_CC("cook"), 7, 32000},
                               {64000, FOUR_CC("cook"), 5, 44000}, {0, FOUR_CC("cook"), 14, 64000}};
  static const row stereo_music[] = {{96000, FOUR_CC("cook"), 11, 44000}, {0, FOUR_CC("cook"), 13, 96000}};
  static const row mono_music[] = {{8000, FOUR_CC("cook"), 8, 6000},   {12000, FOUR_CC("cook"), 0, 8000},
                                   {16000, FOUR_CC("cook"), 1, 12000}, {32000, FOUR_CC("cook"), 2, 16000},
                                   {44000, FOUR_CC("cook"), 4, 32000}, {64000, FOUR_CC("cook"), 5, 44000},
                                   {0, FOUR_CC("cook"), 6, 64000}};
  const float r = *bits;
  const row* table = speech;
  size_t n = std::size(speech);
  if (music && stereo && r > 44000)
    table = stereo_music, n = std::size(stereo_music);
  else if (music)
    table = mono_music, n = std::size(mono_music);
  // The last row is the fallback for high rates, so its limit of 0 is never compared. The limits
  // are exclusive: speech at exactly 16000 bits passes the second row and takes the third. A rate
  // under the lowest row is raised to it, 1500 to 6500 for speech.
  const row* pick = &table[n - 1];
  for (size_t i = 0; i + 1 < n; ++i)
    if (r < table[i].below) {
      pick = &table[i];
      break;
    }
  *codec = pick->codec;
  *flavour = pick->flavour;
  *bits = pick->rate;
}

void wiz_rm_video_size(float budget, bool surestream) {
  if (!g_vid_job.video_active) return;
  Point size{};
  const float rate = wiz_size_for_budget(budget, wiz_size_plan{20, 150.0f, 20.0f, 50.0f, nullptr}, surestream, &size);
  cur().set_video_frame_rate(float_to_dec4(rate));
  cur().set_output_size(size);
}
