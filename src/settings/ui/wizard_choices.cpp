/*
 * Loads the choices of the current wizard page, lays them out as controls and turns clicks into
 * stored answers. Reading applies the page's limits, setup then puts the saved answers over the
 * initial states, and drawing creates the controls and replays the chosen ones through the click
 * handler, so that the answers derived from them are current. The loaded choices live only until
 * the next page is read, while the answers in g_wizard_answers outlast them. Every step goes by
 * g_wizwin.page, which must already name the page before its choices are read.
 */
#include "settings/ui/wizard_choices.h"

#include <cstring>

#include "backends/quicktime/qt_acomp.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/winwiz_samples.h"
#include "shell/draw.h"
#include "backends/other/comp_rm.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/winlayer/control.h"

namespace {

// Owned here and released by wizard_choices_unload; the answers record holds a second pointer to
// the same array. Titles and descriptions mostly point into the locked page resource, so array and
// resource must go together.
wizard_choice* g_choices = nullptr;

wizard_answers& ans() { return g_wizard_answers; }
int page() { return g_wizwin.page; }

// Can only shorten the list. It is used before any control exists, because unloading disposes of
// controls up to the count and would miss those cut off later.
void set_count(int n) {
  if (n < ans().choice_count) ans().choice_count = int16_t(n < 0 ? 0 : n);
}

// Clears the saved answer as well as the loaded state; otherwise wizard_choices_setup would bring
// the choice back from the saved answers.
void clear_choice(int i) {
  if (i < ans().choice_count) g_choices[i].state = 0;
  ans().set_chosen(page(), i, false);
}

void enable(int i, bool on) {
  if (i < ans().choice_count && g_choices[i].control) control_set_enabled(g_choices[i].control, on);
}

// Ignoring indices past the end lets the group rules name fixed ranges even where a page has been
// shortened.
void set_state(int i, UInt8 state) {
  if (i >= ans().choice_count) return;
  g_choices[i].state = state;
  if (g_choices[i].control) control_set_value(g_choices[i].control, state);
}

// Exactly `chosen` of [first, last] is chosen.
void group(int first, int last, int chosen) {
  for (int i = first; i <= last; ++i) set_state(i, i == chosen ? 1 : 0);
}

int row_height() {
  switch (page()) {
    case 2: return 62;
    case 4:
    case 17: return 80;
    case 8: return 45;
    case 19:
    case 21:
    case 22:
    case 28: return 40;
    default: return 65;
  }
}

}  // namespace

wizard_choice* wizard_choices() { return g_choices; }

bool wizard_random_playback_offered() {
  return ans().delivery == 0 && ans().answer_p2 != 1;
}

void wizard_choices_unload() {
  trace_msg("wizard_choices_unload");
  wizard_answers& a = ans();
  // The controls go first, since their indices are kept in the array, and the count is reset last
  // because this loop depends on it.
  if (g_choices) {
    for (int i = 0; i < a.choice_count; ++i)
      if (g_choices[i].control) control_dispose(g_choices[i].control);
    delete[] g_choices;
    g_choices = nullptr;
  }
  a.choices = nullptr;
  if (a.page_resource) {
    HUnlock(a.page_resource);
    DisposeHandle(a.page_resource);
    a.page_resource = nullptr;
  }
  a.choice_count = 0;
}

SInt16 wizard_choices_read() {
  wizard_choices_unload();
  wizard_answers& a = ans();
  Handle h = GetResource(FOUR_CC("IntV"), SInt16(kWizardPageResourceBase + page()));
  if (!h) {
    const SInt16 err = ResError();
    return err ? err : SInt16(-1);
  }
  // From here the handle belongs to the wizard. It is stored before the checks below, so when one
  // of them fails the next unload still releases it.
  DetachResource(h);
  HLock(h);
  a.page_resource = h;
  const size_t size = size_t(GetHandleSize(h));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
  if (size < 4) return -1;
  a.page_kind = int16_t(bytes_get_u16be(p));
  const int declared = bytes_get_u16be(p + 2);
  // The limit matches the width of a page's row in choice_flags, where each choice needs its own
  // place.
  if (declared > kWizardChoicesPerPage) return -1;
  // The parentheses zero the records, and both layout and clean-up rely on that: a left edge of 0
  // means not laid out, a control of 0 means none.
  g_choices = new (std::nothrow) wizard_choice[size_t(declared)]();
  if (!g_choices && declared) return -1;
  a.choices = g_choices;
  // Each entry is read within the resource: a text without its terminator, or a
  // state past the end, ends the list there.
  size_t at = 4;
  int n = 0;
  for (; n < declared; ++n) {
    const char* title = reinterpret_cast<const char*>(p + at);
    const void* end = std::memchr(p + at, 0, size - at);
    if (!end) break;
    // For a title "Yes" at offset 4 the description starts at 8. If that is empty, the state takes
    // bytes 9 and 10, of which the second counts, and the next entry starts at 11.
    size_t next = size_t(static_cast<const uint8_t*>(end) - p) + 1;
    const char* description = reinterpret_cast<const char*>(p + next);
    end = next < size ? std::memchr(p + next, 0, size - next) : nullptr;
    if (!end) break;
    next = size_t(static_cast<const uint8_t*>(end) - p) + 1;
    if (next + 2 > size) break;
    g_choices[n].title = title;
    g_choices[n].description = description;
    g_choices[n].state = p[next + 1] ? 1 : 0;
    at = next + 2;
  }
  // Holds the entries read completely, which can be fewer than declared. It has to be set before
  // the page rules, as they shorten the list and clear choices by this count.
  a.choice_count = int16_t(n);

  switch (page()) {
    case 2:
      if (!g_media.has_visual) {
        g_media.out_audio = 1;
        set_count(4);
      }
      break;
    case 3:
      if (a.delivery == 1) clear_choice(2);
      break;
    case 18:
      if (!g_have_qdm2) set_count(4);
      break;
    case 21: g_media.out_audio = g_media.has_sound_info; break;
    case 22:
      if (a.delivery == 3) {
        set_count(4);
      } else if (a.delivery != 0) {
        set_count(5);
      } else if (wizard_random_playback_offered()) {
        set_count(6);
        if (a.choice_count > 5) {
          g_choices[5].title = kRandomPlaybackTitle;
          g_choices[5].description =
              "Improves performance when skipping around, may reduce image quality.";
        }
      }
      if (!g_media.out_audio) {
        clear_choice(0);
        clear_choice(1);
      }
      break;
    default: break;
  }
  return 0;
}

void wizard_choices_setup() {
  trace_msg("wizard_choices_setup");
  if (wizard_choices_read() != 0) return;
  // The saved answers replace the initial states from the resource. Choices that the page rules
  // ruled out stay off, because reading has already cleared their answers.
  for (int i = 0; i < ans().choice_count; ++i)
    g_choices[i].state = ans().chosen(page(), i) ? 1 : 0;
}

void wizard_choices_draw(const Rect& area) {
  wizard_answers& a = ans();
  WindowPtr window = g_wizwin.window;
  if (!g_choices || !window) return;
  const int h = row_height();
  int y = area.top;
  for (int i = 0; i < a.choice_count; ++i) {
    wizard_choice& c = g_choices[i];
    // Layout happens once for each choice. With a top of 100 and the 45 pixel rows of page 8, the
    // frames run from 101 to 145 and from 146 to 190. If a control can't be made, its row is still
    // drawn without one, the rows after it wait for the next draw, and the row itself is not tried
    // again.
    if (c.frame.left == 0) {
      c.frame = Rect{int16_t(y + 1), int16_t(area.left + 1), int16_t(y + h), int16_t(area.right - 1)};
      Rect r{int16_t(c.frame.top + 4), int16_t(c.frame.left + 4), int16_t(c.frame.top + 19), c.frame.right};
      const SInt16 type = a.page_kind == 2 ? kControlCheckBox : kControlRadio;
      if (control_create(&c.control, window, type, &r, c.title, 0, 0, 0, wizard_choice_hit, nullptr, i, 1) !=
          noErr) {
        c.control = 0;
        break;
      }
    }
    y += h;
  }
  for (int i = 0; i < a.choice_count; ++i) {
    wizard_choice& c = g_choices[i];
    if (c.frame.left == 0) break;
    EraseRect(&c.frame);
    draw_frame_raised(&c.frame);
    if (c.control) control_redraw(c.control);
    control_set_font(kControlStyleFont9, nullptr);
    Rect text{int16_t(c.frame.top + 20), int16_t(c.frame.left + 23), c.frame.bottom, int16_t(c.frame.right - 20)};
    text_draw_wrapped(c.description, &text);
  }
  for (int i = 0; i < a.choice_count; ++i) {
    if (!g_choices[i].state) continue;
    if (g_choices[i].control) control_set_value(g_choices[i].control, 1);
    // Replaying the choice rebuilds what depends on it, such as the delivery or the connection
    // rate. On a page with one choice, the first of several set states wins, since its hit clears
    // the others before the loop reaches them. The handler derives nothing further from page 22,
    // which is left out.
    if (page() != 22) wizard_choice_hit(window, i, 1, 0);
  }
  switch (page()) {
    case 3:
      if (a.delivery == 1) enable(2, false);
      break;
    case 4:
      if (g_ra_codec_count == 0) enable(1, false);
      break;
    case 14: enable(1, a.answer_p5 > 0 && !a.answer_p3[1] && !a.answer_p3[2]); break;
    case 18:
      if (a.choice_count >= 5)
        for (int i : {0, 1, 2}) wizard_choices_join(i);
      break;
    case 19:
    case 28:
      // Each call merges a row with the one below it, so these give the blocks 0 to 3 and 4 to 6,
      // the same groups that wizard_choice_hit treats as exclusive. Joining has to follow the
      // drawing of the frames, whose borders it erases.
      for (int i : {0, 2, 1, 4, 5}) wizard_choices_join(i);
      break;
    case 21:
      for (int i : {0, 1, 3, 4, 6}) wizard_choices_join(i);
      break;
    case 22:
      if (!g_media.out_audio)
        for (int i : {0, 1, 2}) enable(i, false);
      if (!g_media.has_visual && a.choice_count > 3 && g_choices[3].control)
        for (int i : {3, 4, 5}) enable(i, false);
      break;
    case 23:
      enable(1, false);
      for (int i : {0, 2, 3}) wizard_choices_join(i);
      break;
    default: break;
  }
  winwiz_UC();
}

// Wipes two pixels on either side of the frame's bottom edge, which removes the border between the
// rows, then redraws the piece of the right edge lost with it. The last row has no neighbour and
// is left alone.
void wizard_choices_join(int i) {
  if (!g_choices || i < 0 || i + 1 >= ans().choice_count) return;
  const Rect& f = g_choices[i].frame;
  Rect band{int16_t(f.bottom - 2), f.left, int16_t(f.bottom + 2), f.right};
  EraseRect(&band);
  RGBForeColor(color_get_rgb(4));
  MoveTo(int16_t(f.right - 1), band.top);
  LineTo(int16_t(f.right - 1), int16_t(band.bottom - 1));
  RGBForeColor(color_get_rgb(5));
}

void wizard_choice_hit(WindowPtr, SInt32 index, SInt32 value, SInt32) {
  wizard_answers& a = ans();
  if (!g_choices || index < 0 || index >= a.choice_count) return;
  const int i = int(index);
  const UInt8 v = value ? 1 : 0;
  const int p = page();
  const bool grouped = p == 19 || p == 21 || p == 28;
  if (grouped && i > 7) {
    // beyond the groups: no state changes
  } else if (p == 21) {
    if (i <= 2) group(0, 2, i);
    else if (i <= 5) group(3, 5, i);
    else group(6, 7, i);
  } else if (p == 19 || p == 28) {
    if (i <= 3) group(0, 3, i);
    else if (i <= 6) group(4, 6, i);
    else set_state(i, v);
  } else if (p == 22) {
    if (i >= 3 && i <= 5) {
      // Choices 3 to 5 exclude each other but may all be off: a hit that switches off the chosen
      // one clears the group, and any other hit selects its choice.
      const bool was = g_choices[i].state && !v;
      group(3, 5, was ? -1 : i);
    } else {
      set_state(i, v);
    }
  } else if (p == 23) {
    if (i <= 1) group(0, 1, i);
    else if (i <= 3) group(2, 3, i);
  } else if (a.page_kind == 1) {
    group(0, a.choice_count - 1, i);
  } else {
    set_state(i, v);
  }
  // All flags are saved before the derived answers, because the connection rate and the count for
  // page 18 are worked out from the saved flags.
  for (int k = 0; k < a.choice_count; ++k) a.set_chosen(p, k, g_choices[k].state != 0);
  switch (p) {
    case 2: a.answer_p2 = int16_t(i); break;
    case 3:
      if (i < 3) a.answer_p3[i] = v;
      break;
    case 4: a.delivery = int16_t(i); break;
    case 5:
      a.answer_p5 = int16_t(i);
      wiz_calc_connection_rate();
      break;
    case 6:
      a.answer_p6 = int16_t(i);
      wiz_calc_connection_rate();
      break;
    case 8: wizard_audio_choice(int16_t(i)); break;
    case 13: a.answer_p5 = int16_t(i); break;
    case 14:
      a.answer_p14_1 = i == 1;
      a.answer_p14_2 = i == 2;
      break;
    case 18: {
      int n = 0;
      for (int k = 0; k < 4; ++k) n += a.chosen(18, k);
      // Choice 4 adds to the count only without choice 0: choices 1 and 4 make 2, and so do 0, 1
      // and 4.
      if (a.chosen(18, 4) && !a.chosen(18, 0)) ++n;
      a.page18_count = int16_t(n);
      break;
    }
    default: break;
  }
  winwiz_UC();
}

void wiz_calc_connection_rate() {
  const wizard_answers& a = ans();
  // 20000 bits stands when no higher connection is chosen on page 5. Page 6 then multiplies it, so
  // choice 2 there with choice 2 on page 5 gives 320000 bits, stored as 40000 bytes a second.
  int32_t bits = 20000;
  if (a.chosen(5, 1)) bits = 30000;
  if (a.chosen(5, 2)) bits = 80000;
  if (a.chosen(5, 3)) bits = 160000;
  if (a.chosen(5, 4)) bits = 320000;
  if (a.chosen(6, 1)) bits *= 2;
  if (a.chosen(6, 2)) bits *= 4;
  g_wizard_settings.total_datarate = float(bits / 8);
}
