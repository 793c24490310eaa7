// Panel groups 9 (fades, hold frames, link) and 10 (alternate requirements) of the
// Advanced Settings window, driven through their controls: what each control
// stores, what the panels show back, and which panels apply to which output.
#include "setwin_fixture.h"

#include "engine/media.h"

namespace {

// Tests write fields straight into g_curr_setting through S(), then call rebuild() so that the
// window catches up, and otherwise act on the controls by panel and item number. Controls are
// looked up again at each read, so no control number is held across a rebuild.
class FadesPanels : public SettingsWindow {
 protected:
  setting_record& S() { return g_curr_setting; }
  SInt16 value(SInt16 panel, SInt16 item) { return control_get_value(win_set_panel_control(UInt8(panel), UInt8(item))); }
  std::string text(SInt16 panel, SInt16 item) {
    char t[256] = {};
    control_get_text(win_set_panel_control(UInt8(panel), UInt8(item)), t);
    return t;
  }
  bool shown(SInt16 panel) { return win_set_panel(panel) && win_set_panel(panel)->shown; }
  // Item 0 is the panel's title box. The click is left out when the state already matches, and the
  // assert ends this helper alone, not the test that called it.
  void switch_on(SInt16 panel, bool on = true) {
    if (bool(setting_enabled(UInt8(g_panels.group), UInt8(panel))) != on) click_panel(panel, 0, on ? 1 : 0);
    ASSERT_EQ(bool(setting_enabled(UInt8(g_panels.group), UInt8(panel))), on);
  }
  // The group again after the setting changed behind the window's back.
  void rebuild(SInt32 group) {
    // The format info is refreshed before the build, so that the panels are chosen for the output
    // format the setting holds now.
    media_update_format_info();
    win_set_build_group(group);
  }
  // A QuickTime movie output whose video and sound are processed.
  void movie_output() {
    S().set_output_format(1);
    S().set_track_mode_video(2);
    S().set_track_mode_audio(2);
    setting_set_enabled(2, 1, 0);
    setting_set_enabled(2, 2, 1);
    setting_set_enabled(2, 3, 1);
    // Panels 12 and 15 of group 2 decide which fades an AVI output gets, so they are cleared here
    // to undo what an earlier AVI case switched on.
    setting_set_enabled(2, 12, 0);
    setting_set_enabled(2, 15, 0);
  }
};

TEST_F(FadesPanels, EachFadeHoldAndQualityControlStoresItsFieldAndOpensItsPart) {
  open_on(9);
  movie_output();
  rebuild(9);
  for (SInt16 p = 1; p <= 5; ++p) {
    ASSERT_TRUE(shown(p)) << "panel " << p << " applies to a movie with video and sound";
    switch_on(p);
  }
  struct box_case {
    SInt16 panel, item;
    UInt8 (setting_record::*field)() const;
    SInt16 first, last;  // the items the box opens
  } boxes[] = {
      {1, 1, &setting_record::vfade_in, 3, 6},   {1, 2, &setting_record::vfade_out, 7, 10},
      {2, 1, &setting_record::afade_in, 3, 4},   {2, 2, &setting_record::afade_out, 5, 6},
      {3, 1, &setting_record::hold_first, 3, 4}, {3, 2, &setting_record::hold_last, 5, 6},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE("panel " + std::to_string(b.panel) + " item " + std::to_string(b.item));
    click_panel(b.panel, b.item, 1);
    EXPECT_EQ((S().*b.field)(), 1);
    for (SInt16 i = b.first; i <= b.last; ++i) EXPECT_TRUE(visible(b.panel, i)) << i;
    click_panel(b.panel, b.item, 0);
    EXPECT_EQ((S().*b.field)(), 0);
    for (SInt16 i = b.first; i <= b.last; ++i) EXPECT_FALSE(visible(b.panel, i)) << i;
    // Left checked, so that the time fields behind the box are open for the typing cases that
    // follow.
    click_panel(b.panel, b.item, 1);
  }
  // Times are stored in ten-thousandths of a second: "2.25" becomes 22500. The rows run in order,
  // and the refused ones expect the 100000 left by typing "10", so they must stay after it.
  struct time_case {
    SInt16 panel, item;
    const char* typed;
    SInt32 (setting_record::*field)() const;
    SInt32 stored;
  } times[] = {
      {1, 5, "0.5", &setting_record::vfade_in_secs, 5000},
      {1, 9, "2.25", &setting_record::vfade_out_secs, 22500},
      {2, 3, "1.0001", &setting_record::afade_in_secs, 10001},
      {2, 5, "3", &setting_record::afade_out_secs, 30000},
      {3, 3, "0.25", &setting_record::hold_first_secs, 2500},
      {3, 5, "10", &setting_record::hold_last_secs, 100000},
      // Refused: the time stored before stays.
      {3, 5, "0", &setting_record::hold_last_secs, 100000},
      {3, 5, "-2", &setting_record::hold_last_secs, 100000},
      {3, 5, "", &setting_record::hold_last_secs, 100000},
      // Held to an hour.
      {1, 5, "99999", &setting_record::vfade_in_secs, 36000000},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(std::string("typed \"") + t.typed + "\" into " + std::to_string(t.panel) + "," +
                 std::to_string(t.item));
    type_into(t.panel, t.item, t.typed);
    EXPECT_EQ((S().*t.field)(), t.stored);
  }
  // The fields show the stored times again when the panels are refreshed.
  rebuild(9);
  // 99999 seconds was held to 36000000, and 36000000 / 10000 gives 3600. The text has no trailing
  // zeros or decimal point.
  EXPECT_EQ(text(1, 5), "3600");
  EXPECT_EQ(text(1, 9), "2.25");
  EXPECT_EQ(text(3, 5), "10");

  click_panel(4, 1, 1);
  click_panel(4, 2, 1);
  EXPECT_EQ(S().hiq_first(), 1);
  EXPECT_EQ(S().hiq_last(), 1);
  click_panel(4, 5, 2);
  EXPECT_EQ(S().hiq_track(), 2);
  EXPECT_TRUE(visible(4, 3)) << "a track of their own shows its quality slider";
  click_panel(4, 3, 80);
  EXPECT_EQ(S().hiq_quality(), 80u);
  click_panel(4, 5, 1);
  EXPECT_FALSE(visible(4, 3));
  EXPECT_FALSE(visible(4, 4));

  // The space, percent sign, quotes and shell characters would come out changed if a step between
  // the field and the setting formatted or escaped the text.
  const char* url = "http://example.test/a b?x=%s&y=\"$(rm -rf)\"";
  type_into(5, 1, url);
  EXPECT_EQ(S().url_link(), url) << "the link is kept exactly as typed";
}

TEST_F(FadesPanels, AColourKindOpensThePickerAndACancelKeepsTheColourBefore) {
  open_on(9);
  movie_output();
  rebuild(9);
  switch_on(1);
  click_panel(1, 1, 1);
  click_panel(1, 2, 1);
  const RGBColor before{0x1111, 0x2222, 0x3333};
  S().set_vfade_in_color(before);
  // The answer is queued before the click, because the click itself opens the picker. Code 0
  // cancels and 1 accepts. The kind is stored even after a cancel; it is the colour that stays.
  responder_script("color", "Color to fade from:", responder_answer{0, "", {}});
  click_panel(1, 4, 4);
  EXPECT_EQ(S().vfade_in_kind(), 4);
  EXPECT_EQ(S().vfade_in_color().red, before.red);
  EXPECT_EQ(S().vfade_in_color().blue, before.blue);
  responder_script("color", "Color to fade to:", responder_answer{1, "#ff0000", {}});
  click_panel(1, 8, 4);
  EXPECT_EQ(S().vfade_out_kind(), 4);
  // An 8-bit channel widens to 16 bits, so ff becomes 0xFFFF (255 * 257 = 65535).
  EXPECT_EQ(S().vfade_out_color().red, 0xFFFF);
  EXPECT_EQ(S().vfade_out_color().green, 0);
  // Another kind asks nothing.
  click_panel(1, 8, 2);
  EXPECT_EQ(S().vfade_out_kind(), 2);
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_EQ(value(1, 8), 2);
}

TEST_F(FadesPanels, PanelsApplyOnlyToOutputsThatCarryWhatTheyChange) {
  open_on(9);
  struct output_case {
    const char* what;
    void (*set)(setting_record& s);
    // movie_only stands for panels 3 to 5 together, which are expected for format 1 and for
    // neither of the other two formats.
    bool video_fade, audio_fade, movie_only;
  } cases[] = {
      {"movie, video and sound processed", [](setting_record&) {}, true, true, true},
      {"movie whose sound is only copied", [](setting_record& s) { s.set_track_mode_audio(1); }, true, false,
       true},
      {"RealMedia level 5 without a video stream",
       [](setting_record& s) {
         // With format 2 the stream flags decide: 1 leaves just the sound fade and 2 just the
         // video fade.
         s.set_output_format(2);
         s.set_rm_player_level(5);
         s.set_rm_stream_flags(1);
       },
       false, true, false},
      {"RealMedia level 5 with video and no sound",
       [](setting_record& s) {
         s.set_output_format(2);
         s.set_rm_player_level(5);
         s.set_rm_stream_flags(2);
       },
       true, false, false},
      {"AVI",
       [](setting_record& s) {
         s.set_output_format(9);
         setting_set_enabled(2, 12, 1);
         setting_set_enabled(2, 15, 1);
       },
       true, true, false},
      {"AVI without its sound track",
       [](setting_record& s) {
         s.set_output_format(9);
         setting_set_enabled(2, 12, 1);
       },
       true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins from the movie setup, because the loop works on one shared setting. The
    // RealMedia level and flags are not reset there, but both cases that use format 2 set them.
    movie_output();
    c.set(S());
    rebuild(9);
    EXPECT_EQ(shown(1), c.video_fade);
    EXPECT_EQ(shown(2), c.audio_fade);
    for (SInt16 p = 3; p <= 5; ++p) EXPECT_EQ(shown(p), c.movie_only) << "panel " << p;
  }
}

TEST_F(FadesPanels, AlternateRequirementsStoreTheirValuesAndShowThemBack) {
  open_on(10);
  S().set_output_format(1);
  rebuild(10);
  for (SInt16 p : {1, 2, 3, 4, 5, 6, 8}) switch_on(p);
  EXPECT_FALSE(shown(7)) << "the content rating panel never applies";
  // `value` is the pop-up row and `stored` the field. They are equal for speed and platform;
  // language stores row - 1, quality 11 - row (row 1 gives 10), and the QuickTime version row + 2
  // (row 3 gives 5).
  struct pick_case {
    SInt16 panel, item, value;
    UInt32 (*field)(const setting_record&);
    UInt32 stored;
  } picks[] = {
      {1, 1, 3, [](const setting_record& s) { return s.alt_connection_speed(); }, 3},
      {1, 1, 6, [](const setting_record& s) { return s.alt_connection_speed(); }, 6},
      {2, 1, 1, [](const setting_record& s) { return s.alt_language(); }, 0},
      {2, 1, 24, [](const setting_record& s) { return s.alt_language(); }, 23},
      {3, 1, 2, [](const setting_record& s) { return s.alt_platform(); }, 2},
      {4, 1, 1, [](const setting_record& s) { return s.alt_quality(); }, 10},
      {4, 1, 10, [](const setting_record& s) { return s.alt_quality(); }, 1},
      {6, 1, 1, [](const setting_record& s) { return s.alt_quicktime_version(); }, 3},
      {6, 1, 3, [](const setting_record& s) { return s.alt_quicktime_version(); }, 5},
  };
  for (const auto& c : picks) {
    SCOPED_TRACE("panel " + std::to_string(c.panel) + " item " + std::to_string(c.value));
    click_panel(c.panel, c.item, c.value);
    EXPECT_EQ(c.field(S()), c.stored);
    // The rebuild makes the pop-up read the setting again; without it the check would just see the
    // value the click had set.
    rebuild(10);
    EXPECT_EQ(value(c.panel, c.item), c.value) << "the pop-up shows the stored value back";
  }

  // The power pop-up sets hundreds and the field shows them; a typed power stays
  // as typed and leaves the pop-up as it was.
  click_panel(5, 2, 3);
  EXPECT_EQ(S().alt_cpu_power(), 300);
  EXPECT_EQ(text(5, 1), "300");
  type_into(5, 1, "250");
  EXPECT_EQ(S().alt_cpu_power(), 250);
  EXPECT_EQ(value(5, 2), 3);
  // The power is held to 1 through 32767, the top of a signed 16-bit number. "abc" and "" keep the
  // 32767 from the row before, so the order of the rows matters.
  struct power_case {
    const char* typed;
    int16_t stored;
  } powers[] = {{"0", 1}, {"-40", 1}, {"99999", 32767}, {"abc", 32767}, {"", 32767}};
  for (const auto& p : powers) {
    type_into(5, 1, p.typed);
    EXPECT_EQ(S().alt_cpu_power(), p.stored) << "typed \"" << p.typed << "\"";
  }

  type_into(8, 1, "../alternates/fast.mov");
  EXPECT_EQ(S().alt_custom_path(), "../alternates/fast.mov");
}

TEST_F(FadesPanels, TheDefaultAlternateHidesTheCustomPathAndKeepsIt) {
  open_on(10);
  S().set_output_format(1);
  rebuild(10);
  switch_on(8);
  // Panel 9 must be off first, or panel 8 would be hidden and there would be no field to type
  // into.
  switch_on(9, false);
  type_into(8, 1, "slow/movie.mov");
  ASSERT_TRUE(shown(8));
  ASSERT_TRUE(visible(8, 1));
  switch_on(9);
  EXPECT_FALSE(shown(8)) << "the default alternate is found by its own name";
  EXPECT_FALSE(visible(8, 1));
  EXPECT_EQ(win_set_panel(8)->height, 0);
  for (SInt16 i = 1; i <= 4; ++i) EXPECT_TRUE(visible(9, i)) << i;
  // The path stays in the setting while its field is hidden, which is what lets it return below
  // once panel 9 is off.
  EXPECT_EQ(S().alt_custom_path(), "slow/movie.mov");
  switch_on(9, false);
  EXPECT_TRUE(shown(8));
  EXPECT_TRUE(visible(8, 1));
  EXPECT_EQ(text(8, 1), "slow/movie.mov");
}

}  // namespace
