// The image and adjustment tabs of the Advanced Settings window: what each panel
// shows for a setting, what a change of one control stores, and the pictures and
// palettes chosen through the open dialog.
#include "setwin_fixture.h"

#include <QImage>

#include <functional>
#include <set>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "backends/other/still_in.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_effects.h"
#include "engine/media.h"
#include "processing/palette/ctable.h"
#include "processing/video/vid_size.h"
#include "settings/setting_pack.h"
#include "shell/prefs.h"

namespace {

// A small PNG made by ffmpeg, indexed (a picture that carries a palette) or RGB.
bool make_png(const std::string& path, int w, int h, const char* pix_fmt = "pal8") {
  // testsrc is generated by ffmpeg itself, so no input file is needed, and -y writes over an
  // existing file, which lets a test make the same path again with another pixel format. The
  // result is true when ffmpeg exits with 0.
  return test_env::run("ffmpeg -v error -y -f lavfi -i testsrc=s=" + std::to_string(w) + "x" + std::to_string(h) +
                       " -frames:v 1 -pix_fmt " + pix_fmt + " " + test_env::shell_quote(path)) == 0;
}

// The panel area scrolls, so the helpers that check visibility or act on a control bring its panel
// into view first. The usual order in a test is choose_format(), writes through S(),
// setting_set_enabled(), then show_tab() to have the panels filled from the setting. value(),
// text(), title_of() and popup_items() read a control without scrolling.
class ImagePanels : public SettingsWindow {
 protected:
  // Goes through the format pop-up on tab 1, so the window is left on that tab and callers need
  // show_tab() afterwards.
  void choose_format(int code) {
    click_tab(1);
    SInt16 row = 0;
    // The table counts from 0 and the pop-up from 1, so a match at index 4 is row 5; row 0 is free
    // to mean not found.
    for (SInt16 i = 0; i < g_output_formats.count && !row; ++i)
      if (int(g_output_formats.rows[i].code) == code) row = SInt16(i + 1);
    ASSERT_NE(row, 0) << "no format row " << code;
    click_panel(1, 1, row);
  }
  void show_tab(SInt16 tab) {
    // Forces the rebuild even when the wanted tab is already open, as when a loop changes a field
    // and shows tab 3 again.
    win_set_force_update();
    click_tab(tab);
  }
  // An export component's output, as choosing its row of the format pop-up makes it.
  void use_exporter(OSType subtype, OSType maker) {
    // Started once per test, as gtest builds a new fixture object for each test; a failed start
    // leaves the flag false, so the next call tries again.
    if (!exporters_) exporters_ = qt_export_init() == 0;
    S().set_output_format(6);
    S().set_export_subtype(subtype);
    S().set_export_manufacturer(maker);
    S().set_export_image_flag(1);
    qt_export_check_options();
    media_update_format_info();
  }
  bool exporters_ = false;
  // True for a panel that is offered for this output, whether it is switched on or not;
  // setting_enabled() tells about the switch.
  bool applies(SInt16 panel) {
    const panel_rec* p = win_set_panel(panel);
    return p && p->shown;
  }
  // Scrolls the panel area so that `panel` is the first panel shown (or as near
  // the top as the scroll range lets it come).
  void scroll_to(SInt16 panel) {
    // Scroll positions count shown panels, not pixels. For a movie output panels 3 and 4 are
    // absent, so scrolling to panel 6 counts 1, 2 and 5 and gives 3.
    SInt32 k = 0;
    for (SInt16 i = 1; i < panel; ++i) k += applies(i) ? 1 : 0;
    win_set_scroll_hit(0, 0, 0, k);
  }
  bool visible_at(SInt16 panel, SInt16 item) {
    scroll_to(panel);
    return visible(panel, item);
  }
  // Item 0, the title, is left out, so a panel that is switched off gives an empty list. `last`
  // must reach the panel's highest item, or an extra item showing would go unnoticed.
  std::vector<SInt16> shown_items(SInt16 panel, SInt16 last) {
    scroll_to(panel);
    std::vector<SInt16> v;
    for (SInt16 i = 1; i <= last; ++i)
      if (visible(panel, i)) v.push_back(i);
    return v;
  }
  SInt16 value(SInt16 panel, SInt16 item) { return control_get_value(win_set_panel_control(UInt8(panel), UInt8(item))); }
  std::string text(SInt16 panel, SInt16 item) {
    char t[256] = {};
    control_get_text(win_set_panel_control(UInt8(panel), UInt8(item)), t);
    return t;
  }
  std::string title_of(SInt16 panel, SInt16 item) {
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    return c ? c->title : "";
  }
  std::vector<std::string> popup_items(SInt16 panel, SInt16 item) {
    std::vector<std::string> v;
    SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
    for (SInt16 k = 1; k <= control_get_max(i); ++k) {
      char t[256] = {};
      control_popup_get_item_text(i, k, t);
      v.push_back(t);
    }
    return v;
  }
  setting_record& S() { return g_curr_setting; }
  // The QuickTime filters panel of a QuickTime movie setting with `slot` switched on,
  // the effects scanned as the program's start-up does.
  void show_effect_slot(size_t slot) {
    // The tests that call this helper end with qt_effects_shutdown() to match this start.
    qt_effects_init();
    open_on(4);
    choose_format(1);
    setting_set_enabled(4, 8, 1);
    S().set_effect_slot_on(slot, 1);
    show_tab(4);
  }
  // Leaving out the value passes -1, as for a push button, so an explicit -1 looks the same as
  // none. slide() is the way to give a slider a value below 0.
  void hit(SInt16 panel, SInt16 item, SInt16 value = -1) {
    scroll_to(panel);
    click_panel(panel, item, value);
  }
  // How many colours the window shows inside an item once the window is drawn.
  size_t colours_in(SInt16 panel, SInt16 item) {
    scroll_to(panel);
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    QImage* surface = win32_surface(winshell_settings_hwnd());
    if (!c || !surface) return 0;
    // Blacked out first, so that pixels from an earlier drawing are not counted. Black itself
    // counts as a colour where the item leaves pixels unpainted, so the tests ask for well above
    // one colour.
    surface->fill(qRgb(0, 0, 0));
    control_draw_all(win_set_window());
    std::set<QRgb> seen;
    for (int y = c->rect.top; y < c->rect.bottom; ++y)
      for (int x = c->rect.left; x < c->rect.right; ++x)
        if (surface->valid(x, y)) seen.insert(surface->pixel(x, y));
    return seen.size();
  }
  // A slider moved to `value` (which may be below 0).
  void slide(SInt16 panel, SInt16 item, SInt16 value) {
    scroll_to(panel);
    SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
    control_rec* c = control_slot(i);
    ASSERT_NE(c, nullptr);
    // The value is set before the click is reported, as the click's handler takes the new value
    // from the control.
    control_set_value(i, value);
    ASSERT_TRUE(control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0));
  }
  void type_at(SInt16 panel, SInt16 item, const char* text) {
    scroll_to(panel);
    type_into(panel, item, text);
  }
};

// Per case: the format, the setting's fields, the panel switched on; then which of
// the panel's items show and what its controls hold.
struct update_case {
  const char* name;
  int format;
  std::function<void(setting_record&)> set;
  SInt16 panel, last_item;
  std::vector<SInt16> shown;
  std::vector<std::pair<SInt16, SInt16>> values;             // item, control value
  std::vector<std::pair<SInt16, std::string>> texts;         // item, field text
};

TEST_F(ImagePanels, EachPanelShowsTheItemsItsModeUsesFilledFromTheSetting) {
  // The rows share one setting and nothing resets it between them, so a row has to set the fields
  // its expectations rest on. A Rect is top, left, bottom, right, so {4, 8, 12, 16} fills left 8,
  // top 4, right 16, bottom 12. Crop constraint 6 is 2 + 4, the boxes of items 3 and 4, and 4 is
  // the second box alone. Blur radii are shown in tenths, 1.5 as slider value 15.
  const update_case cases[] = {
      {"manual crop", 1, [](setting_record& s) { s.set_crop_mode(1); s.set_crop_constraint(6); },
       1, 8, {1, 2, 3, 4}, {{1, 1}, {3, 1}, {4, 1}}, {}},
      {"manual crop, no constraint", 1, [](setting_record& s) { s.set_crop_mode(1); s.set_crop_constraint(4); },
       1, 8, {1, 2, 3, 4}, {{3, 0}, {4, 1}}, {}},
      {"numeric crop", 1,
       [](setting_record& s) { s.set_crop_mode(2); s.set_crop_rect(Rect{4, 8, 12, 16}); },
       1, 8, {1, 5, 6, 7, 8}, {{1, 2}}, {{5, "8"}, {6, "4"}, {7, "16"}, {8, "12"}}},
      {"size of a movie stored at a size", 1,
       [](setting_record& s) {
         // A Point is vertical first, so {240, 320} fills the width field with 320 and the height
         // field with 240. Resolution mode 4 is what opens the stored size fields, items 9 and 10.
         s.set_size_mode(2); s.set_output_size(Point{240, 320}); s.set_resolution_mode(4);
         s.set_stored_size(Point{120, 160}); s.set_scale_method(3);
       },
       2, 11, {1, 2, 3, 5, 6, 7, 8, 9, 10}, {{3, 2}, {6, 3}, {8, 4}},
       {{1, "320"}, {2, "240"}, {9, "160"}, {10, "120"}}},
      {"size scaled to the source, full resolution", 1,
       [](setting_record& s) { s.set_size_mode(1); s.set_resolution_mode(1); },
       2, 11, {3, 5, 6, 7, 8, 11}, {{3, 1}, {8, 1}}, {}},
      {"size of an AVI has no stored resolution", 9,
       [](setting_record& s) { s.set_size_mode(2); s.set_output_size(Point{120, 176}); s.set_resolution_mode(4); },
       2, 11, {1, 2, 3, 5, 6}, {}, {{1, "176"}, {2, "120"}}},
      {"deinterlace blend", 1, [](setting_record& s) { s.set_deinterlace_mode(1); }, 5, 3, {1}, {{1, 1}}, {}},
      {"inverse telecine dropping fields", 1,
       [](setting_record& s) { s.set_deinterlace_mode(4); s.set_itelecine_option(2); },
       5, 3, {1, 2, 3}, {{1, 4}, {2, 1}}, {}},
      {"moderate blur", 1, [](setting_record& s) { s.set_blur_kind(2); }, 6, 5, {1}, {{1, 2}}, {}},
      {"gaussian blur", 1,
       [](setting_record& s) { s.set_blur_kind(4); s.set_gauss_radius(1.5f); s.set_gauss_amount(75.9f); },
       6, 5, {1, 2, 3, 4, 5}, {{1, 4}, {2, 15}, {4, 75}}, {}},
      {"unsharp", 1, [](setting_record& s) { s.set_unsharp_radius(2.3f); s.set_unsharp_amount(120); },
       7, 4, {1, 2, 3, 4}, {{1, 23}, {3, 120}}, {}},
      {"noise reduction, a fixed variant", 1, [](setting_record& s) { s.set_nr_kind(2); }, 9, 7, {1}, {{1, 2}}, {}},
      {"noise reduction with thresholds", 1,
       [](setting_record& s) {
         // Shown without their fractions: 5.7 becomes "5" and 95.2 becomes "95", cut rather than
         // rounded.
         s.set_nr_kind(4); s.set_nr_threshold_low(5.7f); s.set_nr_threshold_high(95.2f);
         s.set_nr_mode(3); s.set_nr_repeat(2);
       },
       9, 7, {1, 2, 3, 4, 5, 6, 7}, {{1, 4}, {6, 3}}, {{3, "5"}, {5, "95"}, {7, "2"}}},
      {"palette from the source", 1, [](setting_record& s) { s.set_palette_mode(1); }, 12, 9, {1}, {{1, 1}}, {}},
      {"palette read from a file", 1,
       [](setting_record& s) { s.set_palette_mode(2); s.set_palette_file("Sunset.pal"); },
       12, 9, {1, 5, 6, 7}, {{1, 2}}, {}},
      {"palette made with 64 colours", 1,
       [](setting_record& s) { s.set_palette_mode(4); s.set_palette_colors(64); s.set_palette_shared(1); },
       12, 9, {1, 2, 3, 4}, {{1, 3}, {3, 2}, {4, 1}}, {{2, "64"}}},
      {"palette of a GIF with its dither", 102,
       [](setting_record& s) { s.set_palette_mode(4); s.set_palette_colors(256); s.set_dither_mode(3); },
       12, 9, {1, 2, 3, 4, 8, 9}, {{9, 3}, {3, 4}}, {}},
      {"field dominance", 1, [](setting_record& s) { s.set_fdom_mode(2); }, 13, 1, {1}, {{1, 2}}, {}},
      {"field dominance of a new setting swaps the fields", 1, [](setting_record& s) { s.set_fdom_mode(0); },
       13, 1, {1}, {{1, 3}}, {}},
      {"enhanced still of several frames", 101,
       [](setting_record& s) { s.set_enhance_still(1); s.set_enhance_count(3); },
       14, 3, {1, 2, 3}, {{1, 2}, {3, 3}}, {}},
      {"still of one frame", 101, [](setting_record& s) { s.set_enhance_still(0); }, 14, 3, {1}, {{1, 1}}, {}},
  };
  open_on(3);
  for (const update_case& c : cases) {
    SCOPED_TRACE(c.name);
    choose_format(c.format);
    c.set(S());
    setting_set_enabled(3, uint8_t(c.panel), 1);
    show_tab(3);
    EXPECT_TRUE(applies(c.panel));
    EXPECT_EQ(shown_items(c.panel, c.last_item), c.shown);
    for (auto [item, v] : c.values) EXPECT_EQ(value(c.panel, item), v) << "item " << item;
    for (const auto& [item, t] : c.texts) EXPECT_EQ(text(c.panel, item), t) << "item " << item;
    setting_set_enabled(3, uint8_t(c.panel), 0);
    show_tab(3);
    EXPECT_EQ(shown_items(c.panel, c.last_item), std::vector<SInt16>{}) << "a panel switched off shows only its title";
  }
}

TEST_F(ImagePanels, PanelsFollowTheOutputStillOrMovingAndTheFormat) {
  struct applies_case {
    int format;
    // A panel in neither list is not checked for that format, such as panel 4 of an AVI output.
    // Format 1 is a QuickTime movie, 9 an AVI, 101 a still and 102 a GIF.
    std::vector<SInt16> shown, hidden;
  } cases[] = {
      {1, {1, 2, 5, 6, 7, 9, 10, 11, 12, 13}, {3, 4, 8, 14, 15, 16}},
      {9, {1, 2, 5, 6, 7, 9, 10, 11, 13}, {3, 12, 14, 15}},
      {101, {1, 2, 11, 14}, {10, 12, 13, 15}},
      {102, {1, 2, 11, 12, 14}, {10, 13, 15}},
  };
  open_on(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    choose_format(c.format);
    show_tab(3);
    for (SInt16 p : c.shown) EXPECT_TRUE(applies(p)) << "panel " << p;
    for (SInt16 p : c.hidden) EXPECT_FALSE(applies(p)) << "panel " << p;
  }
  choose_format(1);
  show_tab(3);
  control_rec* title = control_slot(win_set_panel_control(2, 0));
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(title->title, "Display Size:");
}

TEST_F(ImagePanels, TypedNumbersAreHeldToWhatProcessingTakesAndANonNumberChangesNothing) {
  open_on(3);
  choose_format(1);
  S().set_video_codec(FOUR_CC("cvid"));  // sides in multiples of 4
  S().set_size_mode(2);
  S().set_crop_mode(2);
  S().set_nr_kind(4);
  for (SInt16 p : {1, 2, 9}) setting_set_enabled(3, uint8_t(p), 1);
  show_tab(3);
  // The rows show these ranges: sides 16 to 4000 in multiples of 4, crop edges 0 to 4000,
  // thresholds up to 100, repeats 1 to 255. 321 is cut to 320 and 243 to 240. Rows that type no
  // number expect the result of the last number typed into the same field, so "wide" must follow
  // "99999".
  struct typed {
    SInt16 panel, item;
    const char* text;
    std::function<SInt32()> field;
    SInt32 expected;
  } cases[] = {
      {2, 1, "321", [&] { return S().output_size().h; }, 320},
      {2, 2, "243", [&] { return S().output_size().v; }, 240},
      {2, 1, "0", [&] { return S().output_size().h; }, 16},
      {2, 2, "-50", [&] { return S().output_size().v; }, 16},
      {2, 1, "99999", [&] { return S().output_size().h; }, 4000},
      {2, 1, "wide", [&] { return S().output_size().h; }, 4000},
      {2, 2, "", [&] { return S().output_size().v; }, 16},
      {1, 5, "10", [&] { return S().crop_rect().left; }, 10},
      {1, 6, "-4", [&] { return S().crop_rect().top; }, 0},
      {1, 7, "7", [&] { return S().crop_rect().right; }, 7},
      {1, 8, "20000", [&] { return S().crop_rect().bottom; }, 4000},
      {1, 8, "x", [&] { return S().crop_rect().bottom; }, 4000},
      {9, 3, "12", [&] { return SInt32(S().nr_threshold_low()); }, 12},
      {9, 5, "150", [&] { return SInt32(S().nr_threshold_high()); }, 100},
      {9, 7, "0", [&] { return SInt32(S().nr_repeat()); }, 1},
      {9, 7, "300", [&] { return SInt32(S().nr_repeat()); }, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.panel) + "," + std::to_string(c.item) + " \"" + c.text + "\"");
    ASSERT_TRUE(visible_at(c.panel, c.item));
    type_at(c.panel, c.item, c.text);
    EXPECT_EQ(c.field(), c.expected);
  }
  // A codec without a multiple keeps the size typed.
  S().set_video_codec(FOUR_CC("jpeg"));
  // show_tab() is not called after the codec changes, so the multiple has to be taken from the
  // setting when the number is typed.
  type_at(2, 1, "321");
  EXPECT_EQ(S().output_size().h, 321);
}

TEST_F(ImagePanels, TheColourCountMenuFollowsTheTypedCount) {
  open_on(3);
  choose_format(1);
  S().set_palette_mode(4);
  S().set_palette_colors(256);
  setting_set_enabled(3, 12, 1);
  show_tab(3);
  ASSERT_TRUE(visible_at(12, 2));
  // The menu has four fixed counts. Another count gets a row of its own on top, followed by a "-"
  // separator, which pushes the fixed ones down by two; a count from the four adds nothing. 300 is
  // held to 256 and 1 to 2. The rows run in order: the empty text keeps the 2 from the row before.
  struct colours {
    const char* typed;
    std::vector<std::string> menu;
    SInt16 selected, stored;
  } cases[] = {
      {"100", {"100", "-", "16", "64", "128", "256"}, 1, 100},
      {"64", {"16", "64", "128", "256"}, 2, 64},
      {"300", {"16", "64", "128", "256"}, 4, 256},
      {"1", {"2", "-", "16", "64", "128", "256"}, 1, 2},
      // An emptied field keeps the count stored, and the menu shows it.
      {"", {"2", "-", "16", "64", "128", "256"}, 1, 2},
      {"16", {"16", "64", "128", "256"}, 1, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    type_at(12, 2, c.typed);
    EXPECT_EQ(popup_items(12, 3), c.menu);
    EXPECT_EQ(value(12, 3), c.selected);
    EXPECT_EQ(S().palette_colors(), c.stored);
  }
  // Row 3 is 128 because the last case typed 16 and left the plain menu of four; after a count
  // like 100 the same row would be 16.
  hit(12, 3, 3);  // "128"
  EXPECT_EQ(S().palette_colors(), 128);
  EXPECT_EQ(text(12, 2), "128");
  // The mode pop-up: items 1, 2, 3 are modes 1, 2 and 4.
  hit(12, 1, 2);
  EXPECT_EQ(S().palette_mode(), 2);
  EXPECT_EQ(shown_items(12, 9), (std::vector<SInt16>{1, 5, 6, 7}));
  hit(12, 1, 3);
  EXPECT_EQ(S().palette_mode(), 4);
  // A GIF's dither beyond the menu becomes 1 as soon as the panel shows.
  choose_format(102);
  S().set_dither_mode(5);
  show_tab(3);
  // Showing the panel writes to the setting here: 5 is replaced by 1 in the field too, not just in
  // the pop-up.
  EXPECT_EQ(S().dither_mode(), 1);
  EXPECT_EQ(value(12, 9), 1);
  hit(12, 9, 2);
  EXPECT_EQ(S().dither_mode(), 2);
}

TEST_F(ImagePanels, PopUpsAndSlidersStoreTheirValuesAndShowTheItemsTheyNeed) {
  open_on(3);
  choose_format(1);
  for (SInt16 p : {1, 2, 5, 6, 7, 9, 13}) setting_set_enabled(3, uint8_t(p), 1);
  S().set_crop_mode(1);
  S().set_crop_constraint(0);
  S().set_deinterlace_mode(1);
  S().set_blur_kind(1);
  S().set_nr_kind(1);
  S().set_size_mode(2);
  S().set_output_size(Point{240, 320});
  S().set_resolution_mode(2);  // 75 %
  show_tab(3);

  hit(1, 1, 2);
  EXPECT_EQ(S().crop_mode(), 2);
  EXPECT_EQ(shown_items(1, 8), (std::vector<SInt16>{1, 5, 6, 7, 8}));
  hit(1, 1, 1);
  hit(1, 3, 1);
  hit(1, 4, 1);
  // Item 3 adds 2 and item 4 adds 4, so both give 6; clearing item 3 leaves 4.
  EXPECT_EQ(S().crop_constraint(), 6);
  hit(1, 3, 0);
  EXPECT_EQ(S().crop_constraint(), 4);

  // The stored size starts from what 75 % gave.
  Point before{};
  // Taken while the setting still says 75 %, since choosing mode 4 below replaces that mode and
  // copies this size into the stored size.
  vid_get_stored_size(&S(), &before);
  hit(2, 8, 4);
  EXPECT_EQ(S().resolution_mode(), 4);
  EXPECT_EQ(S().stored_size().h, before.h);
  EXPECT_EQ(S().stored_size().v, before.v);
  EXPECT_EQ(text(2, 9), std::to_string(before.h));
  EXPECT_EQ(before.h, 240) << "320 x 0.75";
  hit(2, 3, 1);
  EXPECT_EQ(S().size_mode(), 1);
  EXPECT_FALSE(visible_at(2, 1));
  hit(2, 6, 3);
  EXPECT_EQ(S().scale_method(), 3);

  hit(5, 1, 4);
  EXPECT_EQ(S().deinterlace_mode(), 4);
  EXPECT_TRUE(visible_at(5, 2));
  hit(5, 2, 1);
  EXPECT_EQ(S().itelecine_option(), 2) << "on drops the unmatched fields";
  hit(5, 2, 0);
  EXPECT_EQ(S().itelecine_option(), 1);

  hit(6, 1, 4);
  EXPECT_TRUE(visible_at(6, 2));
  // The radius slider works in tenths, 25 for 2.5, while the amount slider stores its value
  // unchanged. Unsharp below does the same, 12 for 1.2 and 150 for 150.
  hit(6, 2, 25);
  hit(6, 4, 80);
  EXPECT_FLOAT_EQ(S().gauss_radius(), 2.5f);
  EXPECT_FLOAT_EQ(S().gauss_amount(), 80.0f);
  hit(7, 1, 12);
  hit(7, 3, 150);
  EXPECT_FLOAT_EQ(S().unsharp_radius(), 1.2f);
  EXPECT_FLOAT_EQ(S().unsharp_amount(), 150.0f);

  hit(9, 1, 4);
  EXPECT_TRUE(visible_at(9, 7));
  hit(9, 6, 2);
  EXPECT_EQ(S().nr_mode(), 2);
  hit(13, 1, 3);
  EXPECT_EQ(S().fdom_mode(), 3);
  EXPECT_TRUE(g_settings.settings_modified);
}

TEST_F(ImagePanels, TheVideoStandardSetsFrameSizeRateAndAspect) {
  open_on(3);
  struct standard_case {
    OSType subtype, maker;
    SInt16 item;
    SInt16 width, height;
    // Frame rate and aspect are in ten-thousandths: 250000 is 25 frames a second and 9375 is
    // 0.9375. For DV the aspect is the frame's ratio divided by 4:3, so (720 / 576) / (4 / 3) =
    // 0.9375 and (720 / 480) / (4 / 3) = 1.125.
    SInt32 rate;
    UInt32 aspect;
  } cases[] = {
      {FOUR_CC("dvc!"), FOUR_CC("appl"), 2, 720, 576, 250000, 9375},
      {FOUR_CC("dvc!"), FOUR_CC("appl"), 1, 720, 480, 300000, 11250},
      {FOUR_CC("MPEG"), FOUR_CC("MPRt"), 3, 160, 120, 300000, 10000},
      {FOUR_CC("MPEG"), FOUR_CC("MPRt"), 2, 352, 288, 250000, 9157},
      {FOUR_CC("MPEG"), FOUR_CC("MPRt"), 1, 352, 240, 300000, 10950},
  };
  SInt16 tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.subtype) + " " + std::to_string(c.item));
    use_exporter(c.subtype, c.maker);
    setting_set_enabled(3, 15, 1);
    show_tab(3);
    // The MPEG engine offers no video standard of its own.
    if (!applies(15)) continue;
    ++tried;
    hit(15, 1, c.item);
    EXPECT_EQ(S().video_standard(), c.item);
    EXPECT_EQ(S().output_size().h, c.width);
    EXPECT_EQ(S().output_size().v, c.height);
    EXPECT_EQ(S().video_frame_rate(), c.rate);
    EXPECT_EQ(S().pixel_aspect(), c.aspect);
  }
  // Both DV rows have to be tried. Without this count the test would pass with nothing checked if
  // the panel stopped applying.
  EXPECT_GE(tried, 2) << "the DV exporter takes the standard";
}

TEST_F(ImagePanels, TheMpegAspectMenuListsDisplayAspectsOrPelAspects) {
  open_on(3);
  use_exporter(FOUR_CC("MPEG"), FOUR_CC("MPRt"));
  // The MPEG version picks the menu's list and the field behind it: display aspects for version 2,
  // stored as the row number, and 14 pel aspects for version 1, stored in ten-thousandths, so that
  // 10000 below is "1.0000", the first row.
  S().set_mpeg_version(2);
  S().set_display_aspect(2);
  show_tab(3);
  ASSERT_TRUE(applies(3));
  EXPECT_EQ(popup_items(3, 1),
            (std::vector<std::string>{"1.0 (Square pixels)", "4:3 (NTSC/PAL)", "16:9 (HDTV)", "2.21:1 (Cinemascope)"}));
  EXPECT_EQ(value(3, 1), 2);
  hit(3, 1, 3);
  EXPECT_EQ(S().display_aspect(), 3);
  S().set_mpeg_version(1);
  S().set_pixel_aspect(10000);
  show_tab(3);
  EXPECT_EQ(popup_items(3, 1).size(), 14u);
  EXPECT_EQ(popup_items(3, 1)[0], "1.0000");
  EXPECT_EQ(value(3, 1), 1);
  // An aspect the list lacks is shown as no entry of it and kept.
  S().set_pixel_aspect(12345);
  show_tab(3);
  // 1.2345 is not in the list. Unlike the GIF dither, a value the menu cannot show is not replaced
  // when the panel is shown.
  EXPECT_EQ(S().pixel_aspect(), 12345u);
  // Not the MPEG engine: no aspect panel.
  choose_format(1);
  show_tab(3);
  EXPECT_FALSE(applies(3));
}

TEST_F(ImagePanels, PicturesAndPalettesComeThroughTheOpenDialog) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string png = dir_.scratch() + "/logo.png";
  const std::string text_file = dir_.scratch() + "/notes.txt";
  ASSERT_TRUE(make_png(png, 32, 24, "rgb24"));
  test_env::write_file(text_file, "not a picture");
  still_init();  // the graphics importer the program's start-up installs
  open_on(3);
  choose_format(1);
  for (SInt16 p : {10, 11, 12}) setting_set_enabled(3, uint8_t(p), 1);
  S().set_palette_mode(2);
  show_tab(3);

  // Cancelled: nothing changes.
  responder_script("open", "Select image", responder_answer{0, "", {}});
  hit(11, 1);
  EXPECT_EQ(g_setting_wmark, nullptr);
  for (SInt16 panel : {10, 11}) {
    SCOPED_TRACE(panel);
    responder_script("open", "Select image", responder_answer{1, png, {}});
    hit(panel, 1);
    // Both panels use a dialog with the same title, so the handle checked is what tells them
    // apart: panel 10 fills g_setting_smask and panel 11 fills g_setting_wmark.
    Handle h = panel == 10 ? g_setting_smask : g_setting_wmark;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(title_of(panel, 2), "logo.png");
    EXPECT_TRUE(visible_at(panel, 3)) << "the picture's user item";
    EXPECT_GE(colours_in(panel, 3), 4u) << "the picture is drawn in its item";
  }
  EXPECT_TRUE(g_settings.settings_modified);
  // The picture's file gone: the name is emptied, the alias kept.
  std::remove(png.c_str());
  show_tab(3);
  EXPECT_EQ(title_of(11, 2), "");
  ASSERT_TRUE(make_png(png, 32, 24));  // indexed now

  // A picture holds a palette; a text file does not, and says so.
  responder_script("open", "Set palette", responder_answer{1, png, {}});
  hit(12, 5);
  ASSERT_NE(g_setting_ctab, nullptr);
  EXPECT_EQ(S().palette_file(), "logo.png");
  EXPECT_GE(colours_in(12, 7), 8u) << "the palette's swatch";
  EXPECT_EQ(title_of(12, 6), "logo.png");
  EXPECT_TRUE(reports().empty());
  responder_script("open", "Set palette", responder_answer{1, text_file, {}});
  hit(12, 5);
  // The palette taken from the PNG is dropped as well: a failed choice leaves no palette, rather
  // than the one before.
  EXPECT_EQ(g_setting_ctab, nullptr);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("palette"), std::string::npos) << reports()[0];
  EXPECT_EQ(S().palette_file(), "notes.txt") << "the name is kept even then";
  EXPECT_EQ(S().palette_mode(), 2) << "the mode is not changed";
  // A long name is cut to 31 bytes without splitting a character.
  const std::string long_name = dir_.scratch() + "/" + std::string(30, 'p') + "\xC3\xA9\xC3\xA9.png";
  ASSERT_TRUE(make_png(long_name, 8, 8));
  responder_script("open", "Set palette", responder_answer{1, long_name, {}});
  hit(12, 5);
  EXPECT_EQ(S().palette_file(), std::string(30, 'p'));
}

// Set palette over files of every kind: a palette is taken where the file has
// one, otherwise one of the two messages says why; the palette mode and the rest
// of the setting stay as they were, and nothing is left half made.
TEST_F(ImagePanels, SetPaletteOnFilesOfEveryKindTakesAPaletteOrSaysWhy) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string dir = dir_.scratch();
  const std::string ff = "ffmpeg -v error -nostdin -y ";
  struct file_case {
    const char* name;
    std::string make;  // shell command writing the file, with {} for its path
    bool palette;
  } cases[] = {
      {"gif.gif", ff + "-f lavfi -i testsrc=s=32x24 -frames:v 1 {}", true},
      {"pal8.png", ff + "-f lavfi -i testsrc=s=32x24 -frames:v 1 -pix_fmt pal8 {}", true},
      {"animated.gif", ff + "-f lavfi -i testsrc=s=32x24:r=5:d=1 {}", true},
      {"h264.mp4", ff + "-f lavfi -i testsrc=s=64x48:d=1 -f lavfi -i sine=d=1 -c:v libx264 -c:a aac -shortest {}", false},
      {"mpeg4.avi", ff + "-f lavfi -i testsrc=s=64x48:d=1 -f lavfi -i sine=d=1 -c:v mpeg4 -c:a libmp3lame -shortest {}",
       false},
      {"clip.m2v", ff + "-f lavfi -i testsrc=s=64x48:d=1 -c:v mpeg2video {}", false},
      {"tone.wav", ff + "-f lavfi -i sine=d=1 {}", false},
      {"tone.aiff", ff + "-f lavfi -i sine=d=1 {}", false},
      {"photo.jpg", ff + "-f lavfi -i testsrc=s=32x24 -frames:v 1 {}", false},
      {"truncated.png", ff + "-f lavfi -i testsrc=s=32x24 -frames:v 1 -pix_fmt pal8 {} && truncate -s 60 {}", false},
      {"garbled.gif", "head -c 3000 /dev/urandom > {}", false},
      {"empty.mov", "true > {}", false},
  };
  open_on(3);
  choose_format(1);
  S().set_palette_mode(2);
  setting_set_enabled(3, 12, 1);
  show_tab(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::string command = c.make;
    // Replaces until no "{}" is left, since a command may name the file twice. The quoted path
    // must not contain "{}" itself, or the search would find it again without end.
    for (size_t at; (at = command.find("{}")) != std::string::npos;) command.replace(at, 2, test_env::shell_quote(path));
    ASSERT_EQ(test_env::run(command), 0) << command;
    reports().clear();
    // A full copy of the setting taken before the click. Afterwards the old palette name is put
    // back into a second copy, so comparing the two finds a change in the rest of the setting.
    const setting_record before = g_curr_setting;
    responder_script("open", "Set palette", responder_answer{1, path, {}});
    hit(12, 5);
    EXPECT_EQ(S().palette_file(), c.name);
    EXPECT_EQ(S().palette_mode(), 2);
    setting_record after = g_curr_setting;
    after.set_palette_file(before.palette_file());
    EXPECT_TRUE(after == before) << "only the palette's name changes";
    if (c.palette) {
      ASSERT_NE(g_setting_ctab, nullptr);
      // ctSize holds the index of the last entry, not the number of entries, so a table of 256
      // colours has 255 there.
      const SInt16 entries = (*reinterpret_cast<CTabHandle>(g_setting_ctab))->ctSize + 1;
      EXPECT_GE(entries, 2);
      EXPECT_LE(entries, 256);
      EXPECT_TRUE(reports().empty());
    } else {
      // This also shows that a palette left by an earlier file is cleared: h264.mp4 comes straight
      // after animated.gif, which has one.
      EXPECT_EQ(g_setting_ctab, nullptr);
      ASSERT_EQ(reports().size(), 1u);
      EXPECT_TRUE(reports()[0].find("Couldn't get a palette from that file.") != std::string::npos ||
                  reports()[0].find("That file doesn't contain a palette.") != std::string::npos)
          << reports()[0];
    }
  }
}

// Every panel of the two tabs switched on, each in the mode that shows most of its
// items: its controls lie inside the panel area and their texts fit their boxes.
TEST_F(ImagePanels, EveryItemLiesInsideThePanelAreaAndItsTextFits) {
  struct layout_case {
    const char* name;
    int format;
    std::function<void(setting_record&)> set;
  } cases[] = {
      {"movie", 1,
       [](setting_record& s) {
         s.set_crop_mode(2); s.set_size_mode(2); s.set_resolution_mode(4); s.set_deinterlace_mode(4);
         s.set_blur_kind(4); s.set_nr_kind(4); s.set_palette_mode(4); s.set_palette_colors(100);
       }},
      {"movie, manual crop, existing palette", 1,
       [](setting_record& s) { s.set_crop_mode(1); s.set_resolution_mode(1); s.set_palette_mode(2); }},
      {"gif", 102, [](setting_record& s) { s.set_palette_mode(4); s.set_enhance_still(1); }},
  };
  open_on(3);
  HWND native = winshell_settings_hwnd();
  HDC dc = GetDC(native);
  // The texts are measured in the font the controls are drawn with, or the widths would not match
  // what the window shows.
  SelectFont(dc, winshell_control_font());
  const Rect area = g_set_layout.panel_area;
  for (const auto& c : cases) {
    choose_format(c.format);
    c.set(S());
    for (SInt16 tab : {3, 4}) {
      for (SInt16 p = 1; p <= 16; ++p) setting_set_enabled(uint8_t(tab), uint8_t(p), 1);
      for (size_t i = 0; i < 4; ++i) S().set_effect_slot_on(i, 1);
      show_tab(tab);
      for (SInt16 p = 1; p <= 16; ++p) {
        if (!applies(p)) continue;
        scroll_to(p);
        SCOPED_TRACE(std::string(c.name) + ", tab " + std::to_string(tab) + " panel " + std::to_string(p));
        for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
          control_rec* k = control_slot(i);
          // A control's ref carries its place, with the tab in the ten-thousands and the panel in
          // the hundreds: 30207 / 10000 = 3 is the tab and 302 % 100 = 2 the panel. Hidden
          // controls and those of other windows or panels are passed over.
          if (!k || !k->visible || k->owner != win_set_window() || k->ref / 10000 != tab || (k->ref / 100) % 100 != p)
            continue;
          EXPECT_GE(k->rect.left, area.left) << k->title;
          EXPECT_LE(k->rect.right, area.right - 16) << k->title;
          EXPECT_GE(k->rect.top, area.top) << k->title;
          EXPECT_LE(k->rect.bottom, area.bottom) << k->title;
          // Pop-ups and edit fields are checked for their place but not for the width of their
          // title.
          if (!k->title[0] || k->type == kControlPopup || k->type == kControlEdit) continue;
          SIZE sz{};
          GetTextExtentPoint32A(dc, k->title, int(std::strlen(k->title)), &sz);
          // Static text may fill its box; other kinds get 20 pixels less, so a title 100 pixels
          // wide needs a box of at least 120.
          const int room = k->rect.right - k->rect.left - (k->type == kControlStaticText ? 0 : 20);
          EXPECT_LE(sz.cx, room) << "\"" << k->title << "\" is cut";
        }
      }
      test_save_screenshot(native, test_artifact_path(std::string("settings_image_") + std::to_string(c.format) +
                                                          "_tab" + std::to_string(tab) + ".png"));
    }
  }
  // The checks in the loop are EXPECTs, which do not leave the function, so the device context
  // from GetDC() is given back after a failed check too.
  ReleaseDC(native, dc);
}

// Adds nothing to ImagePanels; it gives the tests of tab 4 a suite name of their own.
class AdjustPanels : public ImagePanels {};

TEST_F(AdjustPanels, SlidersShowAndStoreTheirFieldsWhileTheirPanelIsOn) {
  // Panels 4 and 5 have two sliders here; the second, item 4, is stored in adj_extra() at index 0
  // and 1. Negative targets such as -250 are why slide() is used and not hit().
  struct slider_case {
    SInt16 panel, item;
    std::function<SInt16(const setting_record&)> field;
    SInt16 set_to;
  } cases[] = {
      {1, 1, [](const setting_record& s) { return s.adj_gamma(); }, 30},
      {2, 1, [](const setting_record& s) { return s.adj_brightness(); }, -40},
      {3, 1, [](const setting_record& s) { return s.adj_contrast(); }, 25},
      {4, 2, [](const setting_record& s) { return s.adj_black_restore(); }, 10},
      {4, 4, [](const setting_record& s) { return s.adj_extra(0); }, 60},
      {5, 2, [](const setting_record& s) { return s.adj_white_restore(); }, 15},
      {5, 4, [](const setting_record& s) { return s.adj_extra(1); }, 70},
      {6, 1, [](const setting_record& s) { return s.adj_hue(); }, -250},
      {7, 1, [](const setting_record& s) { return s.adj_saturation(); }, -100},
  };
  open_on(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.panel) + "," + std::to_string(c.item));
    // Starts from off whatever the setting held, so that the click on item 0 is a real change from
    // off to on.
    setting_set_enabled(4, uint8_t(c.panel), 0);
    show_tab(4);
    EXPECT_TRUE(visible_at(c.panel, 0));
    EXPECT_FALSE(visible_at(c.panel, c.item));
    hit(c.panel, 0, 1);
    ASSERT_TRUE(setting_enabled(4, uint8_t(c.panel)));
    ASSERT_TRUE(visible_at(c.panel, c.item));
    slide(c.panel, c.item, c.set_to);
    EXPECT_EQ(c.field(S()), c.set_to);
    // The tab is built again, so the value read next comes from the setting and not from the move
    // just made.
    show_tab(4);
    EXPECT_EQ(value(c.panel, c.item), c.set_to) << "shown again from the setting";
  }
}

TEST_F(AdjustPanels, TheFourthEffectSlotIsOfferedOnlyForQuickTimeMovies) {
  open_on(4);
  setting_set_enabled(4, 8, 1);
  for (size_t i = 0; i < 4; ++i) S().set_effect_slot_on(i, 1);
  S().set_effect_slot_on(1, 0);
  // A slot has three items, check box, button and label, and slot n starts at item 3n + 1. Slot 1
  // is off, so of 4, 5 and 6 just box 4 shows. Slot 3, items 10 to 12, is missing for format 9
  // although it is switched on.
  struct slots_case {
    int format;
    std::vector<SInt16> shown;
  } cases[] = {
      {1, {1, 2, 3, 4, 7, 8, 9, 10, 11, 12}},
      {9, {1, 2, 3, 4, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    choose_format(c.format);
    show_tab(4);
    EXPECT_EQ(shown_items(8, 12), c.shown);
  }
  // Unchecking a slot hides its button and label; the setting keeps the rest.
  hit(8, 1, 0);
  EXPECT_EQ(S().effect_slot_on(0), 0);
  EXPECT_FALSE(visible_at(8, 2));
  hit(8, 4, 1);
  EXPECT_EQ(S().effect_slot_on(1), 1);
  EXPECT_TRUE(visible_at(8, 5));
}

// The choose button opens the effect dialog for its slot; the label then names
// the effect, and a slot switched off and on again keeps it.
TEST_F(AdjustPanels, ChoosingAnEffectNamesItInItsSlot) {
  show_effect_slot(1);
  EXPECT_EQ(title_of(8, 6), "") << "an empty slot names nothing";
  // Cleared so that the flag can tell the two dialogs apart: it must stay 0 through the cancelled
  // one and be set by the accepted one.
  g_settings.settings_modified = 0;
  // Cancelled: nothing changes.
  responder_script("options", "Choose an Effect", responder_answer{0, "", {}});
  hit(8, 5);
  EXPECT_EQ(title_of(8, 6), "");
  EXPECT_FALSE(g_settings.settings_modified);
  responder_script("options", "Choose an Effect", responder_answer{1, "", {"effect=1"}});
  hit(8, 5);
  EXPECT_EQ(responder_pending(), 0u);
  ASSERT_NE(g_effect_slots[1].type, 0u);
  const std::string name = qt_effects_slot_name(1);
  EXPECT_NE(name, "None");
  EXPECT_EQ(title_of(8, 6), name);
  EXPECT_TRUE(g_settings.settings_modified) << "the slot's effect belongs to the setting";
  hit(8, 4, 0);
  EXPECT_FALSE(visible_at(8, 6));
  hit(8, 4, 1);
  EXPECT_EQ(title_of(8, 6), name) << "the effect is kept while its slot is off";
  EXPECT_TRUE(reports().empty());
  qt_effects_shutdown();
}

// After the dialog the slot is read again from its container: "None" leaves type 0,
// the name "None" and no source atom; an effect gains the source atom once; a
// cancelled dialog leaves the container as it was and still describes the slot
// from it.
TEST_F(AdjustPanels, TheSlotIsReadAgainFromItsContainerAfterTheDialog) {
  show_effect_slot(0);
  // The steps run in order on one container: "cancelled" expects the Blur left by the two steps
  // before it, and "Blur again" shows that choosing the same effect a second time does not add a
  // second source atom.
  struct step_case {
    const char* what;
    responder_answer answer;
    const char* name;
    int sources;  // 'src ' atoms in the container
  };
  const step_case steps[] = {
      {"Blur", {1, "", {"effect=Blur"}}, "Blur", 1},
      {"Blur again", {1, "", {"effect=Blur", "sigma=3.00"}}, "Blur", 1},
      {"cancelled", {0, "", {"effect=Negative"}}, "Blur", 1},
      {"None", {1, "", {"effect=None"}}, "None", 0},
  };
  for (const step_case& c : steps) {
    SCOPED_TRACE(c.what);
    auto bytes = [] { return std::string(*g_setting_fx[0], size_t(GetHandleSize(g_setting_fx[0]))); };
    const std::string before = g_setting_fx[0] ? bytes() : "";
    // The type is spoiled on purpose. After the cancel the name must be Blur again, which shows
    // that the slot was filled from the container and not left alone.
    if (c.answer.code == 0) g_effect_slots[0].type = FOUR_CC("zzzz");  // a stale slot
    responder_script("options", "Choose an Effect", c.answer);
    hit(8, 2);
    ASSERT_NE(g_setting_fx[0], nullptr);
    if (c.answer.code == 0)
      EXPECT_EQ(bytes(), before);
    EXPECT_EQ(std::string(qt_effects_slot_name(0)), c.name);
    EXPECT_EQ(g_effect_slots[0].type == 0, std::string(c.name) == "None");
    EXPECT_EQ(QTCountChildrenOfType(g_setting_fx[0], kParentAtomIsContainer, kParameterSourceName), c.sources);
  }
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_TRUE(reports().empty());
  qt_effects_shutdown();
}

// "Use advanced QuickTime Effects controls" lets the dialog move a parameter to an
// end value; without it the same answer stores no end value.
TEST_F(AdjustPanels, TheAdvancedEffectsPreferenceOffersEndValues) {
  show_effect_slot(0);
  // The run with the preference off comes first. In the other order the end value stored with it
  // on could still be in the container.
  for (const UInt8 advanced : {UInt8(0), UInt8(1)}) {
    SCOPED_TRACE(int(advanced));
    g_prefs.advanced_effects = advanced;
    responder_script("options", "Choose an Effect", responder_answer{1, "", {"effect=Blur", "sigma~4.00"}});
    hit(8, 2);
    EXPECT_EQ(responder_pending(), 0u);
    ASSERT_NE(g_setting_fx[0], nullptr);
    // The preference's own value serves as the expected count: 0 with it off, 1 with it on.
    EXPECT_EQ(QTCountChildrenOfType(g_setting_fx[0], kParentAtomIsContainer, kEffectParameterEndName), advanced);
  }
  // The preference is global, so it is put back for tests that run later in the same process.
  g_prefs.advanced_effects = 0;
  EXPECT_TRUE(reports().empty());
  qt_effects_shutdown();
}

}  // namespace
