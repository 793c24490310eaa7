/*
 * Loads, places and plays the sample movies of wizard pages 9 to 12 and the soundtracks of page 8,
 * and stores what the user picks in the wizard settings. web_load_sampMov fills the slots, lays
 * them out and then makes their controllers, an order that matters because controllers are placed
 * from the slot areas. It starts a countdown that winwiz_idle_samples runs down before playback
 * begins. Picks pass through winwiz_choose_sample to winwiz_select_sample. Movies, picks and the
 * sound switch are shared in g_wizard_samples, while the page and window come from g_wizwin.
 */
#include "settings/ui/winwiz_samples.h"

#include <cstdio>
#include <cstring>

#include "engine/windows/win_place.h"
#include "platform/quicktime/controller.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/memory.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_samples.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/winlayer/control.h"

namespace {

wizard_sample_state& ws() { return g_wizard_samples; }
bool sample_page() { return g_wizwin.page >= 9 && g_wizwin.page <= 12; }

// Kind 1 and any unexpected value use the Talking folder.
const char* kind_folder() {
  switch (ws().kind) {
    case 2: return "Action";
    case 3: return "Animation";
    default: return "Talking";
  }
}

// The order is part of the meaning: entry i belongs to answer_p8 value i + 1, so moving a name
// changes which choice plays it.
constexpr const char* kSoundtracks[kWizardSoundtracks] = {
    "Soundtrack half rate",  "Soundtrack QDMC 8khz",  "Soundtrack full rate",
    "Soundtrack QDMC 11khz", "Soundtrack QDMC 22khz", "Soundtrack QDMC 44khz"};

// Rect order is top, left, bottom, right, so this is 256 wide and 192 high.
const Rect kLargeArea{60, 268, 252, 524};

// Returns noErr only when the movie is fully in memory. If the last step fails, *out still holds a
// movie, which web_load_sampMov then disposes.
OSErr load_movie(const FSSpec& spec, Movie* out) {
  int16_t ref = 0;
  OSErr err = OpenMovieFile(&spec, &ref, fsRdPerm);
  if (err) return err;
  if (!ref) return -1;
  int16_t id = 0;
  err = NewMovieFromFile(out, ref, &id, nullptr, newMovieActive, nullptr);
  // Closed before err is tested, so the file does not stay open when the movie cannot be made.
  CloseMovieFile(ref);
  if (err) return err;
  err = LoadMovieIntoRam(*out, 0, GetMovieDuration(*out), 0);
  return err ? err : GetMoviesError();
}

void slot_place(int i, int left, int top) {
  wiz_sample_slot& s = ws().slots[i];
  s.area = Rect{int16_t(top), int16_t(left), int16_t(top + s.height), int16_t(left + s.width)};
}

void layout_samples() {
  wizard_sample_state& w = ws();
  const Rect& area = g_wizwin.page_rect;
  // When the first two samples are both wider than 192 they do not fit side by side. One is then
  // shown large and the others are parked 1000 pixels to the right, out of view.
  if (w.slots[0].shown && w.slots[1].shown && w.slots[0].width > 192 && w.slots[1].width > 192) {
    w.enlarged = 1;
    const int16_t shown = w.chosen >= 0 ? w.chosen : int16_t(0);
    g_wizard_answers.choice_count = 0;
    for (int i = 0; i < kWizardSampleSlots; ++i) {
      if (!w.slots[i].shown) continue;
      w.slots[i].area = kLargeArea;
      if (i != shown) OffsetRect(&w.slots[i].area, 1000, 0);
    }
    // The pick is cleared and made again through winwiz_choose_sample, so its value is stored even
    // if the user never clicks. With no earlier pick, slot 0 is used, so Continue is enabled at
    // once.
    w.chosen = -1;
    winwiz_choose_sample(shown, false);
  } else {
    w.enlarged = 0;
    slot_place(0, area.left + 8, area.top + 6);
    if (w.slots[1].width <= 192) {
      slot_place(1, area.right - w.slots[1].width - 8, area.top + 6);
      const int m = (area.right + area.left) / 2 - w.slots[2].width / 2;
      // The left edge is rounded down to a multiple of 4, for example 301 becomes 300.
      slot_place(2, m - m % 4, area.bottom - w.slots[2].height - 18);
    } else {
      w.slots[1].area = Rect{180, 268, 372, 524};
    }
  }
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    wiz_sample_slot& s = w.slots[i];
    if (!s.shown) continue;
    Rect r = s.area;
    if (w.enlarged) {
      // Labels are stacked below the large picture, 23 apart. With its bottom at 252 they start at
      // 260, 283 and 306.
      OffsetRect(&r, 0, int16_t(23 * i + 8));
      // A parked sample has its left edge at 1268; its label is brought back so the user can still
      // click it.
      if (r.left > 1000) OffsetRect(&r, -1000, 0);
    }
    s.label = Rect{r.bottom, int16_t(r.left - 1), int16_t(r.bottom + 16), int16_t(r.right + 1)};
  }
}

// Needs the areas from layout_samples. A slot whose controller fails stays loaded, which is why
// drawing and idling test s.controller as well.
OSErr make_controllers() {
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    wiz_sample_slot& s = ws().slots[i];
    if (!s.loaded || !s.movie) continue;
    SetMovieGWorld(s.movie, g_wizwin.window, nullptr);
    Rect box{};
    GetMovieBox(s.movie, &box);
    // Centres the movie across its area. A box from 0 to 160 in an area from 268 to 524 moves by
    // 48 + 268 = 316. Vertically it is aligned to the top.
    const int16_t dh = int16_t((s.area.right - s.area.left - box.right - box.left) / 2 + s.area.left - box.left);
    OffsetRect(&box, dh, int16_t(s.area.top - box.top));
    SetMovieBox(s.movie, &box);
    s.movie_box = box;
    s.controller = NewMovieController(s.movie, &box, 0x19);
    if (!s.controller) return -1;
    MCDoAction(s.controller, mcActionSetLooping, reinterpret_cast<void*>(intptr_t(1)));
  }
  return GetMoviesError();
}

void set_rate(Movie m, Fixed rate) {
  if (m) SetMovieRate(m, rate);
}

// Full for the chosen soundtrack while the sound switch is on, else silent.
void set_audio_volume(const wizard_sample_state::soundtrack& a) {
  const intptr_t volume = a.audible && ws().sound_on ? 256 : 0;
  if (a.controller) MCDoAction(a.controller, mcActionSetVolume, reinterpret_cast<void*>(volume));
}

void draw_label_box(const Rect& r, const RGBColor& fill) {
  RGBForeColor(&fill);
  PaintRect(&r);
  RGBForeColor(color_get_rgb(4));
  FrameRect(&r);
  // Leaves the foreground at colour 5, which the label text drawn next relies on.
  RGBForeColor(color_get_rgb(5));
}

}  // namespace

// Returns false only when a sample page has a single choice. That choice is then already stored,
// and winwiz_continue or winwiz_back uses the result to skip the page.
bool web_load_sampMov() {
  wizard_sample_state& w = ws();
  // Runs on every page, so leaving the sample pages also frees their movies.
  winwiz_unl_samp();
  w.sample_length = 0;
  if (!sample_page()) return true;
  if (w.count == 1) {
    winwiz_choose_sample(0, false);
    return false;
  }
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    wiz_sample_slot& s = w.slots[i];
    s.shown = 0;
    if (i < w.count && !s.loaded) {
      // Marked as shown before loading, so a slot whose movie fails still gets a label, a
      // "missing" notice and can keep a pick.
      s.shown = 1;
      char relative[80];
      std::snprintf(relative, sizeof relative, "%s:%s", kind_folder(), s.file_name);
      FSSpec spec{};
      if (wiz_find_data_file(relative, &spec) == noErr && load_movie(spec, &s.movie) == noErr) {
        s.loaded = 1;
        // The length in seconds comes from the first movie that loads: a duration of 1200 at a
        // time scale of 600 gives 2.
        if (w.sample_length == 0)
          w.sample_length = float(GetMovieDuration(s.movie)) / float(GetMovieTimeScale(s.movie));
      } else if (s.movie) {
        DisposeMovie(s.movie);
        s.movie = nullptr;
      }
    }
    if (g_wizwin.window) InvalWindowRect(g_wizwin.window, &s.label);
  }
  // A pick survives a reload, such as a change of category, as long as its slot is still shown.
  if (w.chosen >= 0 && (w.chosen >= kWizardSampleSlots || !w.slots[w.chosen].shown)) w.chosen = -1;
  layout_samples();
  make_controllers();
  // Playback starts on the fifth idle call: four bring the count to 0 and the next one plays.
  w.countdown = 4;
  trace_msg("web_load_sampMov");
  return true;
}

void winwiz_unl_samp() {
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    wiz_sample_slot& s = ws().slots[i];
    if (s.loaded) {
      if (s.controller) {
        // The movie is stopped and its controller disposed before the movie itself, since the
        // controller refers to it.
        set_rate(s.movie, 0);
        DisposeMovieController(s.controller);
        s.controller = nullptr;
      }
      if (g_wizwin.window) {
        Rect r = s.area;
        InsetRect(&r, -1, -1);
        InvalWindowRect(g_wizwin.window, &r);
        InvalWindowRect(g_wizwin.window, &s.label);
      }
      if (s.movie) DisposeMovie(s.movie);
      s.movie = nullptr;
      s.loaded = 0;
    }
    s.shown = 0;
  }
  trace_msg("winwiz_unl_samp");
}

void winwiz_samples_reset() {
  wizard_sample_state& w = ws();
  // -1 stands for nothing remembered.
  w.remembered_codec = w.remembered_size = w.remembered_rate = -1;
  w.countdown = -1;
  winwiz_unl_samp();
  winwiz_unl_audio();
}

void winwiz_set_category(SInt16 kind) {
  // Choosing the current kind again does nothing, which avoids reloading the same movies.
  if (kind == ws().kind || kind < 1 || kind > 3) return;
  winwiz_unl_samp();
  ws().kind = kind;
  web_load_sampMov();
}

void winwiz_play_samples() {
  wizard_sample_state& w = ws();
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    const wiz_sample_slot& s = w.slots[i];
    if (!s.loaded) continue;
    bool play = true;
    // In enlarged mode only the visible sample plays. Otherwise preference value 2 limits play to
    // the one under the cursor, and any other value plays all of them.
    if (w.enlarged) play = i == w.chosen;
    else if (g_prefs.wizard_play_under_cursor == 2) play = i == w.hover;
    // 0x10000 is 1.0 in fixed point, normal speed; the samples not meant to play are stopped by
    // the same call.
    set_rate(s.movie, play ? 0x10000 : 0);
  }
}

void winwiz_stop_samples() {
  for (const wiz_sample_slot& s : ws().slots)
    if (s.loaded) set_rate(s.movie, 0);
}

void winwiz_sync_samples(float seconds) {
  if (seconds == -1.0f) seconds = 0;
  // Each movie has its own time scale, so seconds are converted per movie: 1.5 seconds at a scale
  // of 600 is 900.
  for (const wiz_sample_slot& s : ws().slots)
    if (s.loaded && s.movie) SetMovieTimeValue(s.movie, TimeValue(float(GetMovieTimeScale(s.movie)) * seconds));
}

// Moves playback to the sample under the cursor. Outside all samples nothing changes, so the last
// one keeps playing.
void winwiz_track_hover() {
  wizard_sample_state& w = ws();
  if (!g_wizwin.window) return;
  win_place_port port(g_wizwin.window);
  Point p{};
  GetMouse(&p);
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    const wiz_sample_slot& s = w.slots[i];
    if (!s.loaded || !(PtInRect(p, &s.area) || PtInRect(p, &s.label))) continue;
    if (i == w.hover) return;
    winwiz_stop_samples();
    const wiz_sample_slot& was = w.slots[w.hover >= 0 && w.hover < kWizardSampleSlots ? w.hover : 0];
    // All movies are set to the moment the previous one had reached, so the new sample carries on
    // from there and can be compared with it.
    if (was.loaded && was.movie)
      winwiz_sync_samples(float(GetMovieTime(was.movie, nullptr)) / float(GetMovieTimeScale(was.movie)));
    w.countdown = 4;
    w.hover = int16_t(i);
    return;
  }
}

// Stores the pick in the setting that the current page decides. An index of -1 keeps the present
// pick and just stores it again; a pick outside the slots stores nothing.
void winwiz_select_sample(SInt16 index) {
  wizard_sample_state& w = ws();
  if (index != -1) w.chosen = index;
  if (w.chosen < 0 || w.chosen >= kWizardSampleSlots) return;
  const wiz_sample_row& row = w.slots[w.chosen].row;
  switch (g_wizwin.page) {
    case 9:
      // winwiz_next_page reads this letter on page 10 to choose between pages 11 and 12.
      g_wizard_settings.codec_letter = char(row.letter);
      w.remembered_codec = w.chosen;
      break;
    case 10:
      g_wizard_settings.sample_width = row.number;
      w.remembered_size = w.chosen;
      break;
    case 11:
    case 12:
      g_wizard_settings.sample_quality = row.value;
      w.remembered_rate = w.chosen;
      break;
    default: break;
  }
}

// Pass redraw as false while samples are still loading: the pick is stored, but no movie is moved
// or drawn. The buttons are then refreshed only in enlarged mode.
void winwiz_choose_sample(SInt16 index, bool redraw) {
  wizard_sample_state& w = ws();
  winwiz_select_sample(index);
  if (!redraw) {
    if (w.enlarged) winwiz_UC();
    return;
  }
  if (w.enlarged) {
    // All samples stop and rewind before they trade places, so the newly visible one starts from
    // its beginning when the countdown ends.
    winwiz_stop_samples();
    winwiz_sync_samples(0);
    for (int i = 0; i < kWizardSampleSlots; ++i) {
      wiz_sample_slot& s = w.slots[i];
      Rect r = kLargeArea;
      if (i != w.chosen) OffsetRect(&r, 1000, 0);
      if (s.controller) MCPositionController(s.controller, &r, nullptr, 0);
      // A slot without a movie has no controller to move, so its area is set here and the notice
      // drawn in the picture's place.
      if (i == w.chosen && !s.loaded) {
        s.area = kLargeArea;
        winwiz_draw_missing_sample(i);
      }
    }
    w.countdown = 4;
  }
  winwiz_UC();
  winwiz_draw_sample_labels();
}

Boolean winwiz_is_player_event(EventRecord* event) {
  // Mouse presses and releases are kept from the controllers, so a click on a movie can pick it
  // through winwiz_sample_click.
  if (!g_wizwin.window || !event || event->what == mouseDown || event->what == mouseUp) return false;
  win_place_port port(g_wizwin.window);
  for (const wiz_sample_slot& s : ws().slots)
    if (s.loaded && s.controller && MCIsPlayerEvent(s.controller, event)) return true;
  // The soundtracks' controllers are offered events as well, although they have no slot on the
  // page.
  for (int i = 0; i < ws().audio_count && i < kWizardSoundtracks; ++i) {
    const auto& a = ws().audio[i];
    if (a.loaded && a.controller && MCIsPlayerEvent(a.controller, event)) return true;
  }
  return false;
}

void winwiz_draw_sample_labels() {
  if (!g_wizwin.window) return;
  win_place_port port(g_wizwin.window);
  control_set_font(kControlStyleFont9, nullptr);
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    const wiz_sample_slot& s = ws().slots[i];
    if (!s.shown) continue;
    // The picked sample's label is green, the others use the panel colour.
    const RGBColor fill = i == ws().chosen ? RGBColor{0xB400, 0xFF00, 0xB400} : *color_get_rgb(1);
    draw_label_box(s.label, fill);
    // The background matches the label while its text is drawn, and is put back afterwards so
    // later drawing is not tinted.
    color_set_back(&fill);
    winwiz_text_centred(s.display_name, int16_t((s.label.left + s.label.right) / 2), int16_t(s.label.top + 12));
    color_set_back(color_get_rgb(0));
    if (!s.loaded) winwiz_draw_missing_sample(i);
  }
}

void winwiz_draw_samples() {
  if (!sample_page() || !g_wizwin.window) return;
  for (const wiz_sample_slot& s : ws().slots)
    if (s.loaded && s.controller) MCDraw(s.controller, g_wizwin.window);
  winwiz_draw_sample_labels();
}

void winwiz_draw_missing_sample(int slot) {
  if (slot < 0 || slot >= kWizardSampleSlots || !g_wizwin.window) return;
  const Rect& a = ws().slots[slot].area;
  Rect r = a;
  // One pixel larger on each side than the sample area, the same margin winwiz_unl_samp
  // invalidates.
  InsetRect(&r, -1, -1);
  RGBForeColor(color_get_rgb(5));
  PaintRect(&r);
  control_set_font(kControlStyleFont9 | kControlStyleItalic, nullptr);
  RGBForeColor(color_get_rgb(2));
  const int16_t centre = int16_t((a.left + a.right) / 2), middle = int16_t((a.top + a.bottom) / 2);
  winwiz_text_centred("Unable to load", centre, int16_t(middle - 15));
  winwiz_text_centred("sample movie.", centre, int16_t(middle - 3));
  winwiz_text_centred("CD-ROM missing.", centre, int16_t(middle + 15));
  control_set_font(kControlStyleFont9, nullptr);
  RGBForeColor(color_get_rgb(5));
}

void winwiz_idle_samples() {
  wizard_sample_state& w = ws();
  for (const wiz_sample_slot& s : w.slots)
    if (s.loaded && s.controller) MCDoAction(s.controller, mcActionIdle, nullptr);
  // -1 means no start is pending. Setting it after playing makes each countdown start the samples
  // just once.
  if (w.countdown == 0) {
    winwiz_play_samples();
    w.countdown = -1;
  } else if (w.countdown > 0) {
    --w.countdown;
  }
  if (g_prefs.wizard_play_under_cursor == 2 && sample_page()) winwiz_track_hover();
}

bool winwiz_sample_click(Point where) {
  if (!sample_page()) return false;
  for (int i = 0; i < kWizardSampleSlots; ++i) {
    const wiz_sample_slot& s = ws().slots[i];
    // Only loaded samples react, on the picture or the label; the result tells the caller whether
    // the click was used.
    if (s.loaded && (PtInRect(where, &s.movie_box) || PtInRect(where, &s.label))) {
      winwiz_choose_sample(SInt16(i), true);
      return true;
    }
  }
  return false;
}

// Loads every soundtrack, whatever number of choices page 8 offers, and starts them all. Files
// that fail are left unloaded and skipped by the later loops.
void winwiz_load_audio_samples() {
  wizard_sample_state& w = ws();
  w.audio_count = 0;
  for (int i = 0; i < kWizardSoundtracks; ++i) {
    auto& a = w.audio[i];
    char relative[80];
    std::snprintf(relative, sizeof relative, "Audio:%s", kSoundtracks[i]);
    FSSpec spec{};
    a.in_use = 1;
    if (wiz_find_data_file(relative, &spec) == noErr && load_movie(spec, &a.movie) == noErr) {
      if (g_wizwin.window) SetMovieGWorld(a.movie, g_wizwin.window, nullptr);
      Rect r{100, 100, 300, 300};
      a.controller = NewMovieController(a.movie, &r, 0x19);
      if (a.controller) {
        MCDoAction(a.controller, mcActionSetLooping, reinterpret_cast<void*>(intptr_t(1)));
        a.loaded = 1;
      } else {
        DisposeMovie(a.movie);
        a.movie = nullptr;
      }
    }
    // Counted even when loading fails, so that winwiz_unl_audio reaches every entry.
    ++w.audio_count;
  }
  // answer_p8 counts from 1, so 0 gives -1 and no track is audible.
  const SInt16 audible = SInt16(g_wizard_answers.answer_p8 - 1);
  for (int i = 0; i < kWizardSoundtracks; ++i) {
    auto& a = w.audio[i];
    if (!a.loaded) continue;
    a.audible = i == audible;
    set_audio_volume(a);
    // All tracks run together and differ only in volume, so changing the choice needs no restart
    // and keeps the place in the music.
    set_rate(a.movie, 0x10000);
  }
}

void winwiz_unl_audio() {
  wizard_sample_state& w = ws();
  // Bounded by audio_count, which is zeroed at the end, so a second call finds nothing to free.
  for (int i = 0; i < w.audio_count && i < kWizardSoundtracks; ++i) {
    auto& a = w.audio[i];
    if (a.loaded) {
      set_rate(a.movie, 0);
      if (a.controller) DisposeMovieController(a.controller);
      if (a.movie) DisposeMovie(a.movie);
      a.controller = nullptr;
      a.movie = nullptr;
      a.loaded = 0;
    }
    a.in_use = 0;
    a.audible = 0;
  }
  w.audio_count = 0;
  trace_msg("winwiz_unl_audio");
}

// Index 3 makes entry 2, "Soundtrack full rate", audible; 0 silences all of them.
void wizard_audio_choice(SInt16 index) {
  g_wizard_answers.answer_p8 = index;
  for (int i = 0; i < kWizardSoundtracks; ++i) {
    auto& a = ws().audio[i];
    if (!a.loaded) continue;
    a.audible = i == index - 1;
    set_audio_volume(a);
  }
  // Page 8 enables Continue only once a choice is made.
  winwiz_UC();
}

SInt16 winwiz_audible_soundtrack() {
  // With the switch off nothing counts as audible, even though a track keeps its audible mark.
  if (!ws().sound_on) return -1;
  for (int i = 0; i < kWizardSoundtracks; ++i)
    if (ws().audio[i].loaded && ws().audio[i].audible) return SInt16(i);
  return -1;
}

bool winwiz_sound_on() { return ws().sound_on != 0; }

// Changes volumes only. The audible marks stay, so switching the sound back on brings back the
// same track.
void winwiz_apply_sound_switch() {
  for (int i = 0; i < kWizardSoundtracks; ++i)
    if (ws().audio[i].loaded) set_audio_volume(ws().audio[i]);
  if (g_wizwin.window) InvalWindowRect(g_wizwin.window, &ws().sound_rect);
}

void winwiz_toggle_sound_switch() {
  ws().sound_on = !ws().sound_on;
  winwiz_apply_sound_switch();
}

// Zero means success; winwiz_next_page stays on page 4 for any other value.
SInt16 winwiz_load_web_presets() { return wiz_sample_table_load(); }

void winwiz_dispose_web_presets() {
  if (ws().table) DisposeHandle(ws().table);
  // Cleared so that a repeated call does not dispose the same handle twice.
  ws().table = nullptr;
}
