// The checks of an item's audio settings before processing, with the memory the
// audio work will need, and the estimate of the output audio data rate.
#include <cstring>

#include "engine/media_format.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/util.h"

namespace {

uint32_t hz(Fixed rate) { return util_sample_rate_hz(rate); }

// The first failed check's text, or null.
const char* audio_setting_problem(const setting_record& s) {
  // Works in whole hertz. The halving rounds down: at 11025 Hz half is 5512, so a high pass of
  // 5512 is already refused.
  const int32_t r = int32_t(hz(Fixed(s.audio_rate())));
  const int32_t half = r / 2;
  const bool lp = setting_enabled(8, 23), hp = setting_enabled(8, 24);
  const bool dyn = setting_enabled(8, 26), notch = setting_enabled(8, 28);
  const int64_t highpass = s.highpass_hz(), lowpass = s.lowpass_hz();
  // Passing through int32_t turns a 32-bit value with its top bit set negative, so the frequency
  // and octave checks refuse it rather than seeing a huge number.
  const int64_t notch_hz = int32_t(s.notch_hz()), notch_width = int32_t(s.notch_width());
  const int64_t octaves = int32_t(s.notch_octaves());
  if (s.audio_rate() == 0) return "Invalid audio sample rate";
  if (s.audio_sample_size() != 8 && s.audio_sample_size() != 16)
    return "Invalid audio sample size (must be 8 or 16)";
  // Equal cut-offs are refused too, since no band would remain between them. Each filter's limits
  // are tested only while its panel is on, so stale values of a disabled filter don't stop the
  // job.
  if (lp && hp && highpass >= lowpass)
    return "Invalid audio high or low pass frequency (high pass must be less than low pass)";
  if (hp && highpass >= half)
    return "Invalid audio high pass frequency (must be less than one half of the output sample "
           "rate)";
  if (lp && lowpass <= 0) return "Invalid audio low pass frequency (must be greater than 0)";
  if (dyn && s.dynrange_low() > s.dynrange_high())
    return "Invalid audio dynamic range min or max amplitude (min must be less than or equal to "
           "max)";
  if (dyn && s.dynrange_high() == 0)
    return "Invalid audio dynamic range max amplitude (must be greater than 0)";
  if (notch && notch_hz <= 0) return "Invalid audio notch frequency (must be greater than 0)";
  if (notch && notch_hz >= half)
    return "Invalid audio notch frequency (must be less than one half of the output sample rate)";
  // The width is held against the full output rate, unlike the frequency and the octaves, which
  // are held against half of it.
  if (notch && notch_width >= r) return "Invalid audio notch width (must be less than output sample rate)";
  if (notch && octaves >= half)
    return "Invalid audio notch octaves (must be less than one half of the output sample rate)";
  if (notch && octaves < 0) return "Invalid audio notch octaves (must be greater than or equal to 0)";
  return nullptr;
}

// Adds up bytes in 64 bits, from the output rate, source rate and channel count. With 44100 Hz on
// both sides, 16-bit stereo and none of these panels on, the sum is 88200 + 882000 + 882000 +
// 176400 + 176400 = 2205000. It needs the settled rate and format, so audio_preflight calls it
// after filling them in.
uint32_t audio_memory_estimate(const setting_record& s) {
  const uint32_t r = hz(Fixed(s.audio_rate()));
  const uint32_t src = hz(g_audio_job.src_rate);
  const uint32_t c = s.audio_stereo() ? 2 : 1;
  auto on = [](int panel) { return setting_enabled(8, uint8_t(panel)); };
  uint64_t e = 0;
  if (on(24)) e += 65536;
  if (on(23)) e += 65536;
  if (on(26)) e += 8ull * r + 393204;
  if (on(28)) e += 65536;
  if (on(27)) e += 4ull * r;
  if (on(29)) e += 54ull * r;
  if (on(20)) e += 2ull * r;
  if (on(3)) e += 2ull * src + 2ull * r;
  if (on(2)) e += 2ull * r;
  // Counted once however many of the three filters are on, and also when the output rate is below
  // the source's with none of them on.
  if (on(23) || on(24) || on(28) || r < src) e += 6ull * r + 327680;
  if (on(25)) e += 516ull * c + 6ull * r + 43520;
  if (s.audio_stereo()) e += 2ull * r;
  e += 10ull * r * c + 10ull * src * c + 2ull * r * c + uint64_t(s.audio_sample_size() / 8) * r * c;
  // Saturates instead of wrapping, so an enormous requirement can't come out as a small one.
  return e > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(e);
}

}  // namespace

bool audio_codec_sets_format(const setting_record& s) {
  return s.output_format() == 1 && s.audio_codec() == FOUR_CC("Qclp");
}

bool audio_output_planned() {
  if (!g_audio_job.format_has_audio) return false;
  const setting_record& s = g_proc_setting;
  const uint8_t format = s.output_format();
  // Format 1 tests a single bit, so modes 2 and 3 both pass; format 9 accepts exactly 2.
  if (format == 1 && !(setting_enabled(2, 3) && (s.track_mode_audio() & 2))) return false;
  if (format == 9 && !(setting_enabled(2, 15) && s.track_mode_audio() == 2)) return false;
  return g_audio_job.source_has_sound;
}

// Settles the format in g_proc_setting first and validates it afterwards, so the checks and the
// estimate see the values the chain will use. On an error the estimate stays 0, but rate, size and
// channels may already have been rewritten. Output without sound returns 0 before the Sound
// Manager check, so silent jobs don't depend on it.
OSErr audio_preflight(uint32_t* estimate) {
  *estimate = 0;
  g_audio_job.output_has_audio = audio_output_planned();
  if (!g_audio_job.output_has_audio) return 0;
  setting_record& s = g_proc_setting;
  const uint8_t format = s.output_format();
  if (g_audio.sm_version / 65536u < 3 || (g_audio.sm_version & 0xFFFFu) < 0x20) {
    report_error_res(-1, 2101);
    return kErrAlreadyReported;
  }
  // Each property is taken from the source only when its own panel is off. Format 2 keeps the
  // setting's values untouched.
  if (format != 2) {
    if (!setting_enabled(8, 3)) s.set_audio_rate(uint32_t(g_audio_job.src_rate));
    if (!setting_enabled(8, 4)) s.set_audio_sample_size(g_audio_job.src_sample_size);
    if (!setting_enabled(8, 6)) s.set_audio_stereo(g_audio_job.src_stereo);
  }
  // Must follow the source defaults, as it overrides both them and the user's choices. The rate is
  // 16.16 fixed point, hence the shift; the checks below then work with a half rate of 4000 Hz.
  if (audio_codec_sets_format(s)) {
    s.set_audio_rate(8000u << 16);
    s.set_audio_stereo(0);
    s.set_audio_sample_size(16);
  }
  if (const char* problem = audio_setting_problem(s)) {
    report_error(-1, problem);
    return kErrAlreadyReported;
  }
  const uint32_t e = audio_memory_estimate(s);
  // A fade that is switched off gets a length of zero, so code reading only the seconds sees no
  // fade. This happens only once the checks have passed.
  if (!s.afade_in()) s.set_afade_in_secs(0);
  if (!s.afade_out()) s.set_afade_out_secs(0);
  *estimate = e;
  return 0;
}

namespace {
// The RealAudio codec of the setting: its own pair, or that of the highest
// audience chosen for SureStream.
bool ra_codec_of(const setting_record& s, OSType* codec, uint32_t* flavor) {
  // The outputs are written only when the result is true, so a caller must test it before using
  // them.
  if (s.rm_player_level() == 4 || !s.rm_surestream()) {
    *codec = s.ra_codec();
    *flavor = s.ra_codec_flavor();
    return true;
  }
  // Scans from the top bit down, so the highest chosen audience wins: a mask of 22 (bits 4, 2 and
  // 1) takes entry 4. With none of the six bits set the answer is false.
  for (int bit = 5; bit >= 0; --bit) {
    if (uint8_t(s.rm_audiences()) & (1u << bit)) {
      *codec = s.ra_codec_per_audience(size_t(bit));
      *flavor = s.ra_flavor_per_audience(size_t(bit));
      return true;
    }
  }
  return false;
}
}  // namespace

// The result is in bytes per second. It relies on output_has_audio, so audio_preflight has to run
// first for the same job.
uint32_t audio_calc_datarate_out(const setting_record* setting) {
  if (!g_audio_job.output_has_audio || !g_audio_job.format_has_audio) return 0;
  const setting_record& s = *setting;
  const uint8_t format = s.output_format();
  float u = 0;
  // The uncompressed rate: 44100 Hz, stereo, 16-bit gives 44100 x 2 x 2 = 176400. For format 2 it
  // stays 0.
  if (format != 2)
    u = float(hz(Fixed(s.audio_rate()))) * float(s.audio_stereo() ? 2 : 1) *
        float(s.audio_sample_size() / 8);
  const audio_hooks& hooks = audio_get_hooks();
  const uint8_t family = media_format_family(format);
  switch (family) {
    case 1:
    case 6: {
      const OSType codec = s.audio_codec();
      // These two codecs are governed by the chosen bit rate, so no compression factor is asked
      // for; 128000 bits per second gives 16000 bytes.
      if (codec == FOUR_CC("QDM2") || codec == FOUR_CC("QDMC")) return s.audio_bit_rate() / 8;
      int32_t f = 1;
      // A factor that could not be found, or one of 0, counts as uncompressed.
      if (!hooks.compression_factor || hooks.compression_factor(codec, &f, &s) != 0 || f <= 0) f = 1;
      // A factor of 4 turns 176400 into 44100.
      return uint32_t(u / float(f));
    }
    case 2: {
      OSType codec;
      uint32_t flavor;
      if (!ra_codec_of(s, &codec, &flavor) || !hooks.ra_codec_bit_rate) return 0;
      const int32_t bits = hooks.ra_codec_bit_rate(codec, flavor);
      // The negative answer for an unlisted codec must be caught before the unsigned conversion,
      // which would make it a huge rate.
      return bits < 0 ? 0 : uint32_t(bits) / 8;
    }
    case 9:
      // A bit rate set explicitly takes precedence; the hook's estimate serves only when it is 0.
      if (s.audio_bit_rate() != 0) return s.audio_bit_rate() / 8;
      return hooks.avi_compression_ratio ? uint32_t(hooks.avi_compression_ratio()) : 0;
    // An unrecognised family is traced and counted as uncompressed.
    default:
      trace_msg("audio_calc_datarate_out: unknown format!");
      return uint32_t(u);
  }
}
