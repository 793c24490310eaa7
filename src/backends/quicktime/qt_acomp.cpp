#include "backends/quicktime/qt_acomp.h"

#include "settings/setting_record.h"

namespace {

struct voxware_flavour {
  OSType type;
  bool stereo;
  uint32_t rate_hz;
  uint32_t bit_rate;
};

constexpr voxware_flavour kVoxware[] = {
    {FOUR_CC("VOXa"), false, 8000, 2400},   {FOUR_CC("VOXi"), false, 8000, 6000},
    {FOUR_CC("VOXm"), false, 8000, 6000},   {FOUR_CC("VOXj"), false, 11025, 9992},
    {FOUR_CC("VOXn"), false, 11025, 9992},  {FOUR_CC("VOXk"), false, 16000, 16000},
    {FOUR_CC("VOXo"), false, 16000, 16000}, {FOUR_CC("VOXp"), false, 22050, 24032},
    {FOUR_CC("VOXq"), false, 44100, 32040}, {FOUR_CC("VOXr"), false, 44100, 40136},
    {FOUR_CC("VOXs"), false, 44100, 48064}, {FOUR_CC("VOXt"), true, 8000, 16000},
    {FOUR_CC("VOXu"), true, 11025, 19984},  {FOUR_CC("VOXv"), true, 16000, 32000},
    {FOUR_CC("VOXw"), true, 22050, 48064},  {FOUR_CC("VOXx"), true, 44100, 64080},
    {FOUR_CC("VOXy"), true, 44100, 80272},  {FOUR_CC("VOXz"), true, 44100, 96128},
};

constexpr uint32_t kVoxwareWaveFormat = 117;

}  // namespace

bool qt_acomp_is_voxware(OSType type) {
  const uint32_t first3 = type >> 8;
  return first3 == (FOUR_CC("VOX ") >> 8) || first3 == (FOUR_CC("VX0 ") >> 8);
}

void qt_acomp_voxware_defaults() {
  setting_record& s = g_curr_setting;
  s.set_audio_sample_size(16);
  s.set_audio_stereo(0);
  s.set_audio_rate(11025u << 16);
  s.set_audio_wave_format(kVoxwareWaveFormat);
  for (const auto& f : kVoxware) {
    if (f.type != s.audio_codec()) continue;
    s.set_audio_stereo(f.stereo ? 1 : 0);
    s.set_audio_rate(f.rate_hz << 16);
    s.set_audio_bit_rate(f.bit_rate);
    return;
  }
}
