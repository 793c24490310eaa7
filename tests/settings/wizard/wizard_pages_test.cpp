// The Settings Wizard's pages without its window: the page graph, the history,
// the last pages, Continue's enabling, the choice lists' rules and the connection
// rate.
#include <gtest/gtest.h>

#include <cstring>

#include "backends/quicktime/qt_acomp.h"
#include "engine/media.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "settings/defaults_fixture.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "shell/util/dec4.h"
#include "support/qt_app.h"

namespace {

// Every test starts from the same global state: media with sound and pictures, cleared answers, no
// setting made and an empty history. The wizard keeps all of this in globals, so a test that
// relied on what an earlier one left behind would depend on the run order.
class WizardPages : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    test_qt_app();
    ASSERT_NE(test_open_app_resources(), 0);
    std::memset(&g_media, 0, sizeof g_media);
    g_media.has_visual = g_media.has_video = g_media.has_sound = g_media.has_sound_info = 1;
    g_media.in_kind = 1;
    g_media.src_frame_rate = 299700;
    // The zeroing comes before the reset, so whatever the reset fills in survives and anything it
    // leaves alone starts at zero.
    std::memset(&g_wizard_answers, 0, sizeof g_wizard_answers);
    wizard_answers_reset();
    g_wizard_settings = {0, 0, 0, 0, '?', 0, 0, 0};
    g_wizwin = wizwin_record{};
    // history_top is the index of the newest entry, so -1 means empty. The zero from the plain
    // record would claim that one page is already recorded.
    g_wizwin.history_top = -1;
  }
  void TearDown() override {
    wizard_choices_unload();
    SettingsFolderTest::TearDown();
  }
  // Asks for the page after the given one and folds the stay flag into the result as -1, because 0
  // already means that the wizard finishes. Asking is not free of side effects: leaving page 2 or
  // 22 can change the answers or make a setting, and those changes stay for the next call.
  SInt16 next_from(SInt16 page) {
    g_wizwin.page = page;
    bool stay = false;
    const SInt16 next = winwiz_next_page(&stay);
    return stay ? SInt16(-1) : next;
  }
  // The page has to be set first: the setup takes no argument and builds the list for whatever
  // page is current.
  void load(SInt16 page) {
    g_wizwin.page = page;
    wizard_choices_setup();
  }
  // The index counts from zero within the list last loaded, so the same number means another
  // choice after a load of a different page.
  bool state(int i) const { return wizard_choices()[i].state != 0; }
};

// Each row names a page, the answers it depends on, whether the source has sound and pictures, and
// the page expected next. Page 6 with delivery 1, for instance, goes to 19 with sound but to 20
// without.
TEST_F(WizardPages, ThePageGraphFollowsTheAnswers) {
  wizard_answers& a = g_wizard_answers;
  struct row {
    SInt16 from;
    void (*answers)(wizard_answers&);
    UInt8 sound, visual;
    SInt16 to;  // 0 finishes, -1 stays
  } rows[] = {
      {1, [](wizard_answers&) {}, 1, 1, 2},
      {2, [](wizard_answers& w) { w.answer_p2 = 0; }, 1, 1, 3},
      {2, [](wizard_answers& w) { w.answer_p2 = 1; }, 1, 1, 4},
      {2, [](wizard_answers& w) { w.answer_p2 = 4; }, 1, 1, 0},
      {2, [](wizard_answers& w) { w.answer_p2 = 5; }, 1, 1, 23},
      {3, [](wizard_answers&) {}, 1, 1, 13},
      {4, [](wizard_answers& w) { w.delivery = 1; }, 1, 1, 15},
      {4, [](wizard_answers& w) { w.delivery = 2; }, 1, 1, 26},
      {4, [](wizard_answers& w) { w.delivery = 0; }, 1, 1, 17},
      {6, [](wizard_answers& w) { w.delivery = 1; }, 1, 1, 19},
      {6, [](wizard_answers& w) { w.delivery = 0; }, 1, 1, 8},
      {6, [](wizard_answers& w) { w.delivery = 1; }, 0, 1, 20},
      {6, [](wizard_answers& w) { w.delivery = 0; }, 0, 1, 9},
      {8, [](wizard_answers&) {}, 1, 1, 9},
      {8, [](wizard_answers&) {}, 1, 0, 22},
      {10, [](wizard_answers&) {}, 1, 1, 12},
      {14, [](wizard_answers& w) { w.answer_p14_1 = 1; }, 1, 1, 0},
      {14, [](wizard_answers& w) { w.answer_p14_1 = 0; }, 1, 1, 21},
      {15, [](wizard_answers& w) { w.set_chosen(15, 1, true); }, 1, 1, 5},
      {15, [](wizard_answers& w) { w.set_chosen(15, 1, false); }, 1, 1, 16},
      {18, [](wizard_answers& w) { w.page18_count = 2; }, 1, 1, 19},
      {18, [](wizard_answers& w) { w.page18_count = 1; }, 1, 1, 8},
      {18, [](wizard_answers& w) { w.page18_count = 1; }, 0, 1, 9},
      {22, [](wizard_answers& w) { w.answer_p14_2 = 1; }, 1, 1, 0},
      {22, [](wizard_answers& w) { w.delivery = 0, w.page18_count = 3; }, 1, 1, 0},
      {23, [](wizard_answers&) {}, 1, 1, 24},
      {24, [](wizard_answers&) {}, 1, 1, 0},
      {27, [](wizard_answers&) {}, 0, 1, 29},
      {28, [](wizard_answers&) {}, 1, 1, 29},
      {30, [](wizard_answers&) {}, 1, 1, 0},
      {31, [](wizard_answers&) {}, 1, 1, 0},
  };
  // The answers are zeroed again for each row, so a row states only what matters to it and nothing
  // leaks in from the row before. The source kind stays at the 1 that SetUp gave it.
  for (const row& r : rows) {
    std::memset(&a, 0, sizeof a);
    r.answers(a);
    g_media.has_sound = r.sound;
    g_media.has_visual = r.visual;
    EXPECT_EQ(next_from(r.from), r.to) << "from page " << r.from;
  }
  // Page 2's disc answer sets the delivery and a single speed; the Web answer the
  // sound options' normalizing.
  std::memset(&a, 0, sizeof a);
  // The zeroed answers mean answer_p2 is 0 here. Leaving page 2 with it must overwrite the
  // delivery of 2 with 0 and set the speed count to 1.
  a.delivery = 2;
  next_from(2);
  EXPECT_EQ(a.delivery, 0);
  EXPECT_EQ(a.page18_count, 1);
  a.answer_p2 = 1;
  next_from(2);
  EXPECT_TRUE(a.chosen(22, 1));
  // A still image goes to its own pages whatever page 2 said.
  g_media.in_kind = 2;
  // With source kind 1 this same answer leads to page 3, as the table shows; only the kind makes
  // it 23.
  a.answer_p2 = 0;
  EXPECT_EQ(next_from(2), 23);
}

// With delivery 0 and a single speed, leaving page 22 makes the setting on the way to page 30. The
// same page with delivery 2 finishes at once, and so does delivery 0 with three speeds in the page
// graph.
TEST_F(WizardPages, PageTwentyTwoMakesTheSettingBeforeTheSummary) {
  g_wizard_answers.delivery = 0;
  g_wizard_answers.page18_count = 1;
  g_wizard_answers.answer_p2 = 0;
  EXPECT_EQ(next_from(22), 30);
  EXPECT_EQ(g_wizard_settings.setting_made, 1);
  EXPECT_STREQ(g_settings.curr_setting_name, "Wizard #1");
  g_wizard_answers.delivery = 2;
  EXPECT_EQ(next_from(22), 0);
}

// A push of the page already on top reports success but adds no entry, so history_top stays 0
// after the second call.
TEST_F(WizardPages, HistoryHoldsTwentyPagesAndNeverRecordsTwice) {
  EXPECT_EQ(winwiz_history_push(2), 0);
  EXPECT_EQ(winwiz_history_push(2), 0);
  EXPECT_EQ(g_wizwin.history_top, 0);
  SInt16 page = 0;
  EXPECT_EQ(winwiz_history_pop(&page), -1);  // nothing before the first page
  // These are far more pages than fit. Once the history is full a push is refused with -1 and the
  // oldest entries are kept, which is why page 2 can still be reached at the end.
  for (SInt16 p = 3; p < 40; ++p) winwiz_history_push(p);
  EXPECT_EQ(g_wizwin.history_top, kWizardHistory - 1);
  EXPECT_EQ(winwiz_history_push(99), -1);
  EXPECT_EQ(winwiz_history_pop(&page), 0);
  // A pop drops the current page and hands back the one beneath it, so from a full history the
  // first result is the entry at kWizardHistory - 2.
  EXPECT_EQ(page, g_wizwin.history[kWizardHistory - 2]);
  // The count starts at 1 for the pop just above. The last remaining entry cannot be popped, so a
  // full history allows one pop fewer than it has entries.
  int pops = 1;
  while (winwiz_history_pop(&page) == 0) ++pops;
  EXPECT_EQ(pops, kWizardHistory - 1);
  EXPECT_EQ(page, 2);
}

// Page 22 depends on the answers: delivery 0 with one speed still has page 30 to come, so it is
// not last. Page 31 is not counted as last although the page graph finishes from it, so this test
// cannot be replaced by asking whether the next page is 0.
TEST_F(WizardPages, LastPagesReadFinish) {
  wizard_answers& a = g_wizard_answers;
  struct {
    SInt16 page;
    void (*answers)(wizard_answers&);
    bool last;
  } rows[] = {
      {2, [](wizard_answers& w) { w.answer_p2 = 4; }, true},
      {2, [](wizard_answers& w) { w.answer_p2 = 0; }, false},
      {14, [](wizard_answers& w) { w.answer_p14_1 = 1; }, true},
      {22, [](wizard_answers& w) { w.delivery = 1; }, true},
      {22, [](wizard_answers& w) { w.delivery = 0, w.page18_count = 1; }, false},
      {22, [](wizard_answers& w) { w.delivery = 0, w.page18_count = 2; }, true},
      {24, [](wizard_answers&) {}, true},
      {30, [](wizard_answers&) {}, true},
      {31, [](wizard_answers&) {}, false},
  };
  for (const auto& r : rows) {
    std::memset(&a, 0, sizeof a);
    r.answers(a);
    g_wizwin.page = r.page;
    EXPECT_EQ(winwiz_is_last_page(), r.last) << r.page;
  }
}

TEST_F(WizardPages, ContinueNeedsAnAnswerWhereThePageAsksOne) {
  load(2);
  EXPECT_FALSE(winwiz_continue_enabled());
  wizard_choice_hit(nullptr, 1, 1, 0);
  EXPECT_TRUE(winwiz_continue_enabled());
  EXPECT_EQ(g_wizard_answers.answer_p2, 1);
  // Only the page number changes here, without a load, and the stored answers alone decide whether
  // Continue is enabled.
  g_wizwin.page = 18;
  g_wizard_answers.set_chosen(18, 4, true);
  EXPECT_FALSE(winwiz_continue_enabled());  // the extra alternate alone is not a speed
  g_wizard_answers.set_chosen(18, 2, true);
  EXPECT_TRUE(winwiz_continue_enabled());
  // Page 20 has had no answer at all, and Continue is enabled all the same.
  g_wizwin.page = 20;
  EXPECT_TRUE(winwiz_continue_enabled());
}

TEST_F(WizardPages, ChoiceGroupsAndDerivedAnswers) {
  load(21);
  ASSERT_EQ(g_wizard_answers.choice_count, 8);
  EXPECT_TRUE(state(2) && state(5) && state(7));  // the preset answers
  // Choices 3, 4 and 5 form one group, so hitting 4 turns off the preset 5. Choices 2 and 7 belong
  // to other groups and keep their state.
  wizard_choice_hit(nullptr, 4, 1, 0);
  EXPECT_FALSE(state(3));
  EXPECT_TRUE(state(4));
  EXPECT_FALSE(state(5));
  EXPECT_TRUE(state(2) && state(7));
  EXPECT_TRUE(g_wizard_answers.chosen(21, 4));

  load(22);
  // On this page the group of 3, 4 and 5 may also be left empty: a second click on the chosen one,
  // passed as value 0, clears it without choosing another.
  wizard_choice_hit(nullptr, 4, 1, 0);
  EXPECT_TRUE(state(4));
  wizard_choice_hit(nullptr, 4, 0, 0);  // the chosen one clicked again
  EXPECT_FALSE(state(3) || state(4) || state(5));

  // The flag has to be set before the load, since the list is built there: five choices with it,
  // four without.
  g_have_qdm2 = 1;  // the extra QuickTime 3 alternate is offered
  load(18);
  ASSERT_EQ(g_wizard_answers.choice_count, 5);
  // Hitting 0 and then 4 leaves the count at one, not two.
  for (int c : {0, 4}) wizard_choice_hit(nullptr, c, 1, 0);
  EXPECT_EQ(g_wizard_answers.page18_count, 1);
  wizard_choice_hit(nullptr, 0, 0, 0);
  EXPECT_EQ(g_wizard_answers.page18_count, 1);  // choice 4 alone counts
  // Choice 4 is still on from before, so adding 1 and 2 brings the count from one to three.
  for (int c : {1, 2}) wizard_choice_hit(nullptr, c, 1, 0);
  EXPECT_EQ(g_wizard_answers.page18_count, 3);

  g_have_qdm2 = 0;
  load(18);
  EXPECT_EQ(g_wizard_answers.choice_count, 4);

  load(14);
  wizard_choice_hit(nullptr, 2, 1, 0);
  EXPECT_FALSE(g_wizard_answers.answer_p14_1);
  EXPECT_TRUE(g_wizard_answers.answer_p14_2);
}

TEST_F(WizardPages, PageRulesOnTheChoiceLists) {
  g_wizard_answers.delivery = 0;
  g_wizard_answers.answer_p2 = 0;
  load(22);
  EXPECT_EQ(g_wizard_answers.choice_count, 6);
  EXPECT_STREQ(wizard_choices()[5].title, "Random playback");
  g_wizard_answers.answer_p2 = 1;  // the Web: playback choices shown
  load(22);
  EXPECT_EQ(g_wizard_answers.choice_count, 9);
  // The delivery outweighs the Web answer, which is still set: the list shrinks from nine choices
  // to five.
  g_wizard_answers.delivery = 2;
  load(22);
  EXPECT_EQ(g_wizard_answers.choice_count, 5);
  // Without sound the sound touches are cleared in the stored answers too.
  g_wizard_answers.set_chosen(22, 0, true);
  // The load itself clears the stored flag, so an answer given while there was sound cannot reach
  // the setting later.
  g_media.out_audio = 0;
  load(22);
  EXPECT_FALSE(g_wizard_answers.chosen(22, 0));
  // A source without pictures is asked only the first four uses.
  g_media.has_visual = 0;
  // Loading page 2 also puts out_audio back to 1, undoing the 0 set above.
  load(2);
  EXPECT_EQ(g_wizard_answers.choice_count, 4);
  EXPECT_EQ(g_media.out_audio, 1);
}

// Choice 5 of page 22 is stored under one flag but has two meanings, picked by answer_p2: random
// playback for 0, a fade for 1. Code that reads the flag must look at that answer first.
TEST_F(WizardPages, RandomPlaybackIsNoFade) {
  g_wizard_answers.answer_p2 = 0;
  g_wizard_answers.delivery = 0;
  g_wizard_answers.answer_p5 = 1;
  g_wizard_answers.set_chosen(22, 5, true);
  wiz_make_setting(false);
  EXPECT_EQ(g_curr_setting.vfade_in(), 0);
  // The key frame interval may not exceed the whole frames in one second.
  EXPECT_LE(g_curr_setting.keyframe_interval(), uint32_t(dec4_to_int(g_curr_setting.video_frame_rate())));
  // On a Web page the sixth choice is the grey fade.
  g_wizard_answers.answer_p2 = 1;
  g_wizard_setting_name[0] = 0;
  wiz_apply_options();
  EXPECT_EQ(g_curr_setting.vfade_in(), 1);
  EXPECT_EQ(g_curr_setting.vfade_in_kind(), 3);
}

// The rate is worked out from the flags of pages 5 and 6 together. With no flag set it falls back
// to 2500 rather than zero, and the second call replaces the first result instead of adding to it.
TEST_F(WizardPages, ConnectionRateFromPagesFiveAndSix) {
  wizard_answers& a = g_wizard_answers;
  a.set_chosen(5, 4, true);
  a.set_chosen(6, 2, true);
  wiz_calc_connection_rate();
  EXPECT_FLOAT_EQ(g_wizard_settings.total_datarate, 160000);
  std::memset(a.choice_flags, 0, sizeof a.choice_flags);
  wiz_calc_connection_rate();
  EXPECT_FLOAT_EQ(g_wizard_settings.total_datarate, 2500);
}

}  // namespace
