// The preflight that turns an MP3 job into a movie job. It stands in a file of
// its own so that the options' users (the settings panels) link without it.
#include "backends/quicktime/export/qtx_mpeg.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"

SInt16 qtx_mp3_preflight() {
  setting_record& s = g_proc_setting;
  s.set_output_format(1);
  s.set_audio_codec(FOUR_CC("NONE"));
  setting_set_enabled(1, 20, 0);
  for (UInt8 panel = 0; panel <= 14; ++panel) setting_set_enabled(2, panel, panel == 3);
  s.set_track_mode_audio(2);
  qtx_mp3_clamp_rate(&s);
  return 0;
}
