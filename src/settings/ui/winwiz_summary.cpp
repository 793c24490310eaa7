// Page 30 of the Settings Wizard: what the wizard decided, with the codec, frame
// rate, size, data rate and sound format editable in place for a QuickTime movie.
// The edits go into the wizard's own working copy, which the setting maker takes
// when it makes the final setting (and before Save As).
#include <cstdio>
#include <cstring>

#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_codecs.h"
#include "engine/media.h"
#include "engine/windows/win_place.h"
#include "settings/settings_store.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "shell/util/color.h"
#include "shell/util/dec4.h"
#include "shell/winlayer/control.h"

namespace {

// These numbers are given to control_create as the controls' references and come back as ref in
// winwiz_summary_action.
enum : SInt32 {
  kVideoCodec = 50,
  kWidth = 51,
  kHeight = 52,
  kFrameRate = 53,
  kTotal = 54,
  kAudioCodec = 56,
  kSampleRate = 57,
  kChannels = 58,
  kBits = 59,
};
// This table and the three below it run in parallel with g_wizwin.summary: index i means the same
// control in all of them, so a row must be added or moved in all at once. A 0 in kMenus makes the
// control an edit field instead of a popup.
constexpr SInt32 kRefs[kWizardSummaryControls] = {kVideoCodec, kWidth,      kHeight,   kFrameRate, kTotal,
                                                  kAudioCodec, kSampleRate, kChannels, kBits};
constexpr SInt16 kTextIds[kWizardSummaryControls] = {1720, 1721, 1722, 1723, 1724, 1726, 1727, 1728, 1729};
constexpr SInt16 kMenus[kWizardSummaryControls] = {11100, 0, 0, 0, 0, 11102, 11103, 11104, 11105};
constexpr int16_t kWidths[kWizardSummaryControls] = {170, 32, 32, 32, 32, 170, 80, 80, 80};

setting_record& work() { return g_wizard_summary; }

// Returns the slot itself, so a caller could also assign to it. A ref that is not in kRefs falls
// back to the first slot, the video codec.
SInt32& control_of(SInt32 ref) {
  for (int i = 0; i < kWizardSummaryControls; ++i)
    if (kRefs[i] == ref) return g_wizwin.summary[i];
  return g_wizwin.summary[0];
}

// Asks the working copy and not g_curr_setting, so a codec just picked in the popup shows or hides
// the frame rate at the next redraw, before the setting is made again.
bool frame_rate_applies() {
  const OSType c = work().video_codec();
  return c != FOUR_CC("jpeg") && c != FOUR_CC("mjpa") && c != FOUR_CC("mjpb");
}

// Places a row's control with its top-left at (x, baseline - 13) and shows it.
void place(SInt32 ref, SInt16 x, SInt16 baseline) {
  const SInt32 c = control_of(ref);
  control_rec* r = control_slot(c);
  if (!r) return;
  // The page's drawing calls this at each redraw, so a control that already stands in its place or
  // is already visible is left alone.
  if (r->rect.left != x || r->rect.top != baseline - 13) control_move(c, x, SInt16(baseline - 13));
  if (!r->visible) control_set_visible(c, 1);
}

void hide(SInt32 ref) {
  if (control_slot(control_of(ref))) control_set_visible(control_of(ref), 0);
}

void rule(SInt16 v) {
  PenSize(1, 2);
  MoveTo(230, v);
  // A pen 2 high draws the thick line; it is put back to 1 by 1 afterwards because later drawing
  // in this port would inherit it.
  LineTo(547, v);
  PenSize(1, 1);
}

// Creates the controls at the origin, for place() to move later, and fills them from
// g_curr_setting. The working copy is not filled yet at this point; winwiz_summary_setup copies
// the same record into it right after.
void create_controls() {
  const setting_record& s = g_curr_setting;
  for (int i = 0; i < kWizardSummaryControls; ++i) {
    Rect r{0, 0, int16_t(kMenus[i] ? 20 : 16), kWidths[i]};
    const SInt16 type = kMenus[i] ? SInt16(kControlPopup) : SInt16(kControlEdit);
    // The page draws the fields' labels itself, so a field is placed where it stands.
    const SInt32 a7 = kMenus[i] ? kMenus[i] : SInt32(kControlStyleFont12);
    const SInt32 a8 = 0;
    if (control_create(&g_wizwin.summary[i], g_wizwin.window, type, &r, nullptr, kTextIds[i], a7, a8,
                       winwiz_summary_action, nullptr, kRefs[i], 0) != noErr)
      g_wizwin.summary[i] = 0;
  }
  char name[64] = {0};
  int16_t pos = 0;
  if (qt_codecs_video_find(s.video_codec(), s.video_codec_maker()) >= 0) {
    qt_codecs_build_video_menu(control_of(kVideoCodec), name, &pos);
    const int16_t at = qt_codecs_video_menu_index(s.video_codec(), s.video_codec_maker());
    // The video index counts from 0 and menu items from 1, hence the + 1 here and the value - 1 in
    // winwiz_summary_action. The audio index below already counts from 1 and is used as it is.
    if (at >= 0) control_set_value(control_of(kVideoCodec), int16_t(at + 1));
  }
  qt_acomp_build_codec_menu(control_of(kAudioCodec), name, &pos);
  const int16_t audio = qt_acomp_codec_menu_index(s.audio_codec());
  if (audio > 0) control_set_value(control_of(kAudioCodec), audio);
  control_set_text_long(control_of(kWidth), s.output_size().h);
  control_set_text_long(control_of(kHeight), s.output_size().v);
  control_set_text_range(control_of(kWidth), 16, 4096);
  control_set_text_range(control_of(kHeight), 16, 4096);
  control_set_text_fixed(control_of(kFrameRate), s.video_frame_rate());
  control_set_text_range(control_of(kFrameRate), 0.1, 120);
  // The figure is in bytes a second and the field in KBytes: 12288 shows as 12, and the action
  // multiplies by 1024 on the way back.
  control_set_text_long(control_of(kTotal), SInt32(g_wizard_settings.total_datarate / 1024));
  control_set_text_range(control_of(kTotal), 1, 100000);
  char rate[32];
  // The rate is 16.16 fixed point in Hz, and the popup is matched by its text: 22050 << 16 becomes
  // "22.050". If no item has that text, the popup keeps its value.
  std::snprintf(rate, sizeof rate, "%.3f", double(s.audio_rate()) / 65536.0 * 0.001);
  const SInt32 rates = control_of(kSampleRate);
  for (SInt16 item = 1; item <= control_get_max(rates); ++item) {
    char text[64] = {0};
    control_popup_get_item_text(rates, item, text);
    if (std::strcmp(text, rate) == 0) control_set_value(rates, item);
  }
  control_set_value(control_of(kChannels), s.audio_stereo() ? 2 : 1);
  control_set_value(control_of(kBits), s.audio_sample_size() == 8 ? 1 : 2);
}

}  // namespace

// Enters the page. Setting summary_shown makes wiz_make_setting lay g_wizard_summary over what it
// makes, so the working copy has to be filled before the next make.
void winwiz_summary_setup() {
  if (!g_wizwin.window) return;
  win_place_port port(g_wizwin.window);
  g_wizard_settings.summary_shown = 1;
  Rect panel{26, 230, 375, 547};
  // Negative insets enlarge the panel: 20 to the left and right and 10 above and below, giving 210
  // to 567 across and 16 to 385 down. winwiz_draw_summary uses the same rectangle.
  InsetRect(&panel, -20, -10);
  InvalWindowRect(g_wizwin.window, &panel);
  if (!control_of(kVideoCodec)) create_controls();
  // The working copy starts from the setting page 22 made.
  work() = g_curr_setting;
}

// Writes one edited control into the working copy; g_curr_setting stays as it is until
// wiz_make_setting takes the edits over. Text that does not parse, or a value of 0 or less, is
// dropped and the last good value stands.
void winwiz_summary_action(WindowPtr, SInt32 ref, SInt32 value, SInt32) {
  if (!g_wizwin.window) return;
  win_place_port port(g_wizwin.window);
  setting_record& s = work();
  wizard_figures& w = g_wizard_settings;
  const SInt32 c = control_of(ref);
  switch (ref) {
    case kVideoCodec: {
      s.set_video_codec(qt_codecs_video_type_at(int16_t(value - 1)));
      s.set_video_codec_maker(qt_codecs_video_manuf_at(int16_t(value - 1)));
      // The codec decides whether the frame rate applies, so the row of that field is invalidated
      // to be drawn anew.
      Rect fr{};
      control_get_rect(control_of(kFrameRate), &fr);
      Rect row{int16_t(fr.top - 2), 230, int16_t(fr.bottom + 2), 547};
      InvalWindowRect(g_wizwin.window, &row);
      break;
    }
    case kWidth:
    case kHeight: {
      SInt32 v = 0;
      if (control_get_text_long(c, &v) != 0 || v <= 0) break;
      Point size = s.output_size();
      (ref == kWidth ? size.h : size.v) = int16_t(v);
      s.set_output_size(size);
      break;
    }
    case kFrameRate: {
      dec4 rate = 0;
      if (control_get_text_fixed(c, &rate) == 0 && rate > 0) s.set_video_frame_rate(rate);
      break;
    }
    case kTotal: {
      SInt32 k = 0;
      if (control_get_text_long(c, &k) != 0 || k <= 0) break;
      // The audio keeps its share and the video takes the rest: with 20 entered and audio at 2500,
      // video gets 20480 - 2500 = 17980. A negative rest is stored in the setting as 0.
      w.total_datarate = float(k) * 1024;
      w.video_datarate = w.total_datarate - w.audio_datarate;
      s.set_video_data_rate(w.video_datarate > 0 ? uint32_t(w.video_datarate) : 0);
      break;
    }
    case kAudioCodec: s.set_audio_codec(qt_acomp_codec_at_menu_index(int16_t(value))); break;
    case kSampleRate: {
      char text[64] = {0};
      control_popup_get_item_text(c, SInt16(value), text);
      const double khz = std::atof(text);
      // The item's text is turned back into 16.16 fixed point. "44.100" gives 2890137600, which
      // fits 32 bits only when unsigned.
      if (khz > 0) s.set_audio_rate(uint32_t(khz * 1000.0 * 65536.0));
      break;
    }
    case kChannels:
      if (value == 1 || value == 2) s.set_audio_stereo(value == 2);
      break;
    case kBits:
      if (value == 1 || value == 2) s.set_audio_sample_size(value == 1 ? 8 : 16);
      break;
    default: break;
  }
  g_settings.settings_saved = false;
}

// Draws the page from top to bottom and places or hides the controls as it goes. Which rows appear
// depends on g_curr_setting and the data rates; the edited values are shown by the controls
// themselves.
void winwiz_draw_summary() {
  if (!g_wizwin.window) return;
  win_place_port port(g_wizwin.window);
  const setting_record& s = g_curr_setting;
  wizard_figures& w = g_wizard_settings;
  color_set_back(color_get_rgb(2));
  Rect panel{26, 230, 375, 547};
  InsetRect(&panel, -20, -10);
  winwiz_draw_panel(panel, 2);
  control_set_font(kControlStyleFont9 | kControlStyleBold, nullptr);
  winwiz_text_centred("Your movie will be compressed with these settings:", 388, 38);
  // This changes the shared figure, not a local copy. A rate of 0 then selects the "No video" text
  // below.
  if (w.video_datarate < 0 || !g_media.has_visual) w.video_datarate = 0;

  control_set_font(kControlStyleFont12, nullptr);
  rule(51);
  winwiz_text_at("Video:", 230, 66);
  // y is the text baseline and moves 23 a row. With a codec row the baselines are 84, 107 and 130,
  // and the crop hint is at 167; without it they are 84 and 107, and the hint is at 144.
  SInt16 y = 84;
  if (w.video_datarate <= 0) {
    control_set_font(kControlStyleFont12 | kControlStyleItalic, nullptr);
    winwiz_text_centred("No video to be processed.", 393, y);
    for (SInt32 ref : {kVideoCodec, kFrameRate, kWidth, kHeight}) hide(ref);
  } else {
    if (s.output_format() == 1) {
      winwiz_text_right("Codec:", 360, y);
      place(kVideoCodec, 365, y);
      y = SInt16(y + 23);
    } else {
      hide(kVideoCodec);
    }
    if (frame_rate_applies()) {
      place(kFrameRate, 365, y);
      winwiz_text_right("Frame rate:", 360, y);
      winwiz_text_at("frames per second", 403, y);
    } else {
      hide(kFrameRate);
    }
    // The step is taken even when the frame rate is hidden, so the size row does not jump when the
    // codec changes.
    y = SInt16(y + 23);
    winwiz_text_right("Size:", 360, y);
    place(kWidth, 365, y);
    winwiz_text_at("w", 401, y);
    place(kHeight, 415, y);
    winwiz_text_at("h", 453, y);
    y = SInt16(y + 23 + 14);
    control_set_font(kControlStyleFont9 | kControlStyleBold, nullptr);
    winwiz_text_centred("To crop your movie, click and drag on the source movie.", 388, y);
  }

  control_set_font(kControlStyleFont12, nullptr);
  rule(190);
  winwiz_text_at("Audio:", 230, 205);
  const SInt16 rows[4] = {223, 246, 269, 292};
  if (w.audio_datarate <= 0) {
    control_set_font(kControlStyleFont12 | kControlStyleItalic, nullptr);
    winwiz_text_centred("No audio to be processed.", 393, rows[0]);
    for (SInt32 ref : {kAudioCodec, kSampleRate, kChannels, kBits}) hide(ref);
  } else if (s.output_format() == 1) {
    const char* labels[4] = {"Codec:", "Sample rate:", "Channels:", "Bit depth:"};
    const SInt32 refs[4] = {kAudioCodec, kSampleRate, kChannels, kBits};
    for (int i = 0; i < 4; ++i) {
      winwiz_text_right(labels[i], 360, rows[i]);
      place(refs[i], 365, rows[i]);
    }
    winwiz_text_at("kHz", 447, rows[1]);
  } else {
    // Outside format 1 the sound cannot be edited here: the controls are hidden, and format 2
    // shows its values as plain text in the same rows.
    for (SInt32 ref : {kAudioCodec, kSampleRate, kChannels, kBits}) hide(ref);
    if (s.output_format() == 2) {
      char rate[32], codec[8];
      std::snprintf(rate, sizeof rate, "%.3f kHz", double(s.audio_rate()) / 65536.0 * 0.001);
      const OSType t = s.ra_codec();
      // The four-character code is split from its highest byte down, which gives the letters in
      // reading order.
      std::snprintf(codec, sizeof codec, "%c%c%c%c", char(t >> 24), char(t >> 16), char(t >> 8), char(t));
      const char* labels[4] = {"Codec:", "Sample rate:", "Channels:", "Bit depth:"};
      const char* values[4] = {codec, rate, s.audio_stereo() ? "Stereo" : "Mono", "16 bit"};
      for (int i = 0; i < 4; ++i) {
        winwiz_text_right(labels[i], 360, rows[i]);
        winwiz_text_at(values[i], 365, rows[i]);
      }
    }
  }

  if (s.video_data_rate() != 0) {
    control_set_font(kControlStyleFont12, nullptr);
    rule(320);
    winwiz_text_right("Total data rate:", 360, 349);
    place(kTotal, 365, 349);
    winwiz_text_at("KByte/s", 399, 349);
  } else {
    hide(kTotal);
  }
  control_set_font(kControlStyleFont9 | kControlStyleBold, nullptr);
  winwiz_text_centred("Click on Continue to apply these settings.", 388, 375);
  // Redrawn last, because the panel and the texts were drawn over the area where the controls
  // stand.
  for (SInt32 c : g_wizwin.summary)
    if (c) control_redraw(c);
  color_set_back(color_get_rgb(0));
}
