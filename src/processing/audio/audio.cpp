#include "processing/audio/audio.h"

#include <cstring>

#include "platform/toolbox/sound.h"

audio_state g_audio;
audio_job_info g_audio_job;

audio_sound_input::~audio_sound_input() = default;

namespace {
audio_sound_input* g_input = nullptr;
}

void audio_set_sound_input(audio_sound_input* input) { g_input = input; }
audio_sound_input* audio_get_sound_input() { return g_input; }

OSErr audio_init() {
  std::memset(&g_audio, 0, sizeof g_audio);
  NumVersion v = SndSoundManagerVersion();
  if (v.majorRev < 3) return -1;
  if (v.majorRev == 3 && v.minorAndBugRev < 0x30) return -1;
  g_audio.sm_version = uint32_t(v.majorRev) * 65536u + v.minorAndBugRev;
  return 0;
}

bool audio_has_sm33() {
  return g_audio.sm_version / 65536u >= 3 && (g_audio.sm_version & 0xFFFFu) >= 0x30;
}
