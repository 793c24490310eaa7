// Panel group 2 of the Advanced Settings window: what happens to each kind of
// track (copied, processed or left out), preload and display options of QuickTime
// movies, and the two video streams of Windows Media output.
#include <cstring>

#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/winlayer/control.h"

namespace {

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(2, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}

// The mode field of the QuickTime track panels 2 to 11.
UInt8 mode_of(SInt16 panel) {
  switch (panel) {
    case 2: return S().track_mode_video();
    case 3: return S().track_mode_audio();
    case 4: return S().track_mode_text();
    case 5: return S().track_mode_sprite();
    case 6: return S().track_mode_3d();
    case 7: return S().track_mode_music();
    case 8: return S().track_mode_mpeg();
    case 9: return S().track_mode_timecode();
    case 10: return S().track_mode_other1();
    case 11: return S().track_mode_other2();
    default: return 0;
  }
}

// The whole field is replaced rather than a bit added, so picking one radio clears the other:
// panel_tracks_hit passes 1 for item 1 and 2 for item 2.
void set_mode(SInt16 panel, UInt8 mode) {
  switch (panel) {
    case 2: S().set_track_mode_video(mode); break;
    case 3: S().set_track_mode_audio(mode); break;
    case 4: S().set_track_mode_text(mode); break;
    case 5: S().set_track_mode_sprite(mode); break;
    case 6: S().set_track_mode_3d(mode); break;
    case 7: S().set_track_mode_music(mode); break;
    case 8: S().set_track_mode_mpeg(mode); break;
    case 9: S().set_track_mode_timecode(mode); break;
    case 10: S().set_track_mode_other1(mode); break;
    case 11: S().set_track_mode_other2(mode); break;
    default: break;
  }
}

// A media type is a four-character code whose first character is its most
// significant byte, as the back end compares it with the source's tracks.
void type_text(OSType code, char out[5]) {
  // The shift runs 24, 16, 8, 0, so 0x74657874 comes out as "text"; the fifth byte ends the
  // string.
  for (int i = 0; i < 4; ++i) out[i] = char((code >> (24 - 8 * i)) & 0xFF);
  out[4] = 0;
}
// Short text is padded with spaces and characters after the fourth are ignored: "ab" gives
// 0x61622020, and a null pointer gives four spaces.
OSType type_of_text(const char* text) {
  OSType code = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = text && text[i] ? static_cast<unsigned char>(text[i]) : ' ';
    // Once the terminator is met the pointer is dropped, so later rounds add spaces instead of
    // reading past the end of the string.
    if (text && !text[i]) text = nullptr;
    code = (code << 8) | c;
  }
  return code;
}

// Radio 1 and 2 of the AVI and ASF panels: process, then copy.
void process_copy(SInt16 panel, UInt8 mode) {
  if (!on(panel)) return;
  // The radios stand in the opposite order to the QuickTime panels: here item 1 shows bit 2 and
  // item 2 shows bit 1.
  control_set_value(ctl(panel, 1), (mode & 2) ? 1 : 0);
  control_set_value(ctl(panel, 2), (mode & 1) ? 1 : 0);
}

// The caller passes qt as true only for output format 1 with panel 1 switched off, so switching
// panel 1 on takes panels 2 to 11 away.
void update_quicktime(SInt16 panel, bool qt) {
  // Panel 1 ignores qt because it is the switch that makes qt false; hidden along with the rest,
  // it could not be switched off again.
  if (panel == 1) {
    win_set_panel_set_shown(1, 1);
    return;
  }
  if (panel >= 12) {
    win_set_panel_set_shown(panel, 0);
    return;
  }
  win_set_panel_set_shown(panel, qt ? 1 : 0);
  const bool items = qt && on(panel);
  if (items) {
    const UInt8 mode = mode_of(panel);
    control_set_value(ctl(panel, 1), (mode & 1) ? 1 : 0);
    // Panel 9 has no second radio, so its preload box is item 2 instead of item 3. Slot 7 is the
    // same panel - 2 index that the other panels use.
    if (panel == 9) {
      control_set_value(ctl(9, 2), S().track_preload(7));
    } else {
      control_set_value(ctl(panel, 2), (mode & 2) ? 1 : 0);
      control_set_value(ctl(panel, 3), S().track_preload(size_t(panel - 2)));
    }
    if (panel == 2) control_set_value(ctl(2, 4), S().video_high_quality());
    if (panel == 4) control_set_value(ctl(4, 4), S().text_chapter_list());
    if (panel == 10 || panel == 11) {
      char t[5];
      type_text(panel == 10 ? S().track_type_other1() : S().track_type_other2(), t);
      control_set_text(ctl(panel, 4), t);
    }
  }
  // This runs with items false too, which is how the controls of a panel that is off or does not
  // apply get hidden.
  switch (panel) {
    case 2:
    case 4:
    case 10:
    case 11: show(panel, 1, 4, items); break;
    case 3:
    case 5:
    case 6:
    case 8: show(panel, 1, 3, items); break;
    case 7:
      show(7, 1, 1, items);
      show(7, 2, 2, false);  // music can only be copied
      show(7, 3, 3, items);
      break;
    case 9: show(9, 1, 2, items); break;
    default: break;
  }
}

}  // namespace

// Format 9 uses panels 12 and 15, format 8 uses 13 to 15, and every other format goes through
// update_quicktime. Panels 12 and 13 edit the same video mode as panel 2, and panel 15 the same
// audio mode as panel 3, so a choice made for one format carries over to the others.
void panel_tracks_update(SInt16 panel) {
  const int f = S().output_format();
  if (f == 9 || f == 8) {
    bool applies = (f == 9 && (panel == 12 || panel == 15)) || (f == 8 && panel >= 13 && panel <= 15);
    win_set_panel_set_shown(panel, applies ? 1 : 0);
    if (!applies) return;
    const UInt8 mode = panel == 14 ? S().asf_video_mode() : panel == 15 ? S().track_mode_audio()
                                                                        : S().track_mode_video();
    process_copy(panel, mode);
    show(panel, 1, 2, on(panel));
    return;
  }
  update_quicktime(panel, f == 1 && !on(1));
}

void panel_tracks_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel, item;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  const bool qt_panel = panel >= 2 && panel <= 11;
  if (qt_panel && panel != 9) {
    if (item == 1) set_mode(panel, 1);
    if (item == 2 && panel != 7) set_mode(panel, 2);
    if (item == 3) S().set_track_preload(size_t(panel - 2), value ? 1 : 0);
    if (item == 4 && panel == 2) S().set_video_high_quality(value ? 1 : 0);
    if (item == 4 && panel == 4) S().set_text_chapter_list(value ? 1 : 0);
    if (item == 4 && (panel == 10 || panel == 11)) {
      char text[256] = {};
      if (win_set_panel_text(panel, 4, text, 255)) {
        const OSType code = type_of_text(text);
        if (panel == 10) S().set_track_type_other1(code);
        else S().set_track_type_other2(code);
        // Only overlong text is written back: "abcde" is stored as "abcd" and the field is redrawn
        // to match. Shorter text is left as typed.
        if (std::strlen(text) > 4) panel_tracks_update(panel);
      }
    }
  } else if (panel == 9) {
    if (item == 1) set_mode(9, 1);
    if (item == 2) S().set_track_preload(7, value ? 1 : 0);
  } else {
    // The key is the panel times ten plus the item, so 132 is item 2 of panel 13.
    switch (panel * 10 + item) {
      case 121: S().set_track_mode_video(2); break;
      case 122: S().set_track_mode_video(1); break;
      case 131: S().set_track_mode_video(2); break;
      case 132:
        // Both ASF video streams are never copied.
        S().set_track_mode_video(1);
        // Copying one stream sets the other back to processing, and case 142 does the reverse. The
        // other panel needs its own update because the end of this function refreshes only the
        // panel that was hit.
        S().set_asf_video_mode(2);
        panel_tracks_update(14);
        break;
      case 141: S().set_asf_video_mode(2); break;
      case 142:
        S().set_asf_video_mode(1);
        S().set_track_mode_video(2);
        panel_tracks_update(13);
        break;
      case 151: S().set_track_mode_audio(2); break;
      case 152: S().set_track_mode_audio(1); break;
      default: break;
    }
  }
  if (panel == 2 || panel == 3 || panel >= 12)
    if (WindowPtr w = win_set_window()) InvalWindowRect(w, &g_set_layout.panel_area);
  // Item 4 of panels 10 and 11 is the type field. Updating after each edit would write the stored
  // code back with its padding, turning "ab" into "ab" and two spaces.
  if (panel != 10 && panel != 11) panel_tracks_update(panel);
  else if (item <= 3) panel_tracks_update(panel);
  win_set_update_tabs();
}
