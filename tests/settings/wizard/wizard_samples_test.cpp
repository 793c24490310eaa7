// The sample table of the Settings Wizard's sample pages and the slots it fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/media.h"
#include "platform/toolbox/resources.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "settings/defaults_fixture.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_samples.h"
#include "support/qt_app.h"

namespace {

// Rows of five fields: four tab-ended, the last ended by a carriage return.
std::string row(const char* key, const char* letter, const char* number, const char* value,
                const char* name) {
  return std::string(key) + "\t" + letter + "\t" + number + "\t" + value + "\t" + name + "\r";
}

// Class 10 (a video rate of 7,680 to 15,360 bytes) lists four codecs, the first
// without a letter; Cinepak has three sizes and its 160-wide size three rates.
const std::string kTable =
    row("5", "", "", "", "") +                      //
    row("", "C", "128", "", "five.mov") +            //
    row("10", "", "", "", "") +                     //
    row("", "", "160", "", "nocodec.mov") +          //
    row("", "C", "160", "", "C160.mov") +            //
    row("", "", "128", "", "C128.mov") +             //
    row("", "", "0", "", "skipped.mov") +            //
    row("", "", "160", "", "C160s.mov") +            //
    row("", "", "", "75", "C160_75.mov") +           //
    row("", "", "", "150", "C160_150.mov") +         //
    row("", "", "", "0", "C160_0.mov") +             //
    row("", "", "", "120", "C160_120.mov") +         //
    row("", "", "192", "", "C192.mov") +             //
    row("", "J", "80", "", "J80.mov") +              //
    row("", "", "80", "", "J80s.mov") +              //
    row("", "", "", "0-1", "J80_bw.mov") +           //
    row("", "", "", "256", "J80_25.mov") +           //
    row("", "", "", "512", "J80_50.mov") +           //
    row("", "S", "192", "", "S192.mov") +            //
    row("", "H", "128", "", "H128.mov") +            //
    row("*", "", "", "", "");

// The table is handed over from memory, so these tests need no resource file except the last one,
// which loads the program's own table.
class WizardSamples : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    std::memset(&g_media, 0, sizeof g_media);
    g_media.has_visual = 1;
    g_audio_job = {};
    std::memset(&g_wizard_answers, 0, sizeof g_wizard_answers);
    // The rate of 10000 lies between 7680 and 15360 and so selects class 10. The audio job is
    // cleared above so that sound takes no part in the choice.
    g_wizard_settings = {10000, 0, 0, 0, '?', 0, 0, 0};  // class 10 without sound
    // A value of -1 stands for no remembered choice; 0 would be a valid slot.
    g_wizard_samples.remembered_codec = g_wizard_samples.remembered_size =
        g_wizard_samples.remembered_rate = -1;
    g_wizard_samples.chosen = -1;
    wiz_sample_table_set(kTable.data(), kTable.size());
  }
  // Only the slots below count are read, since SetUp does not clear the slots and those beyond it
  // may hold entries from an earlier page.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (int i = 0; i < g_wizard_samples.count; ++i)
      out.push_back(g_wizard_samples.slots[i].display_name);
    return out;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (int i = 0; i < g_wizard_samples.count; ++i)
      out.push_back(g_wizard_samples.slots[i].file_name);
    return out;
  }
};

TEST_F(WizardSamples, RowsAreReadFieldByField) {
  // Only the first character of the letter field is kept, so "Jx" reads as J. The value "0-1"
  // comes out as -0.1, a negative number that no plain frame rate gives.
  const std::string t = row("2.5", "Jx", "160", "0-1", "a name.mov") + row("*", "", "", "", "");
  wiz_sample_table_set(t.data(), t.size());
  wiz_sample_row r{};
  EXPECT_EQ(wiz_sample_table_row(&r), 0);
  EXPECT_FLOAT_EQ(r.key, 2.5f);
  EXPECT_EQ(r.letter, 'J');
  EXPECT_EQ(r.number, 160);
  EXPECT_FLOAT_EQ(r.value, -0.1f);
  EXPECT_STREQ(r.name, "a name.mov");
  EXPECT_EQ(wiz_sample_table_row(&r), -39);  // the end row leaves the row as it was
  EXPECT_STREQ(r.name, "a name.mov");

  struct {
    const char* text;
    float value;
  } values[] = {{"", -2}, {"0", 0}, {"256", 25}, {"512", 50}, {"150", 15}, {"75", 7.5f}};
  // Values are written in tenths: 150 gives 15 and 75 gives 7.5. The entries 256 and 512 are
  // exceptions, giving 25 and 50 instead of 25.6 and 51.2. An empty field gives -2, which keeps it
  // apart from a real 0.
  for (const auto& v : values) {
    const std::string one = row("", "", "", v.text, "x");
    wiz_sample_table_set(one.data(), one.size());
    // A table without an end row returns -39 for its last row although the row was filled, so the
    // result alone does not say whether there is data.
    EXPECT_EQ(wiz_sample_table_row(&r), -39) << v.text;  // read to the end: still filled
    EXPECT_FLOAT_EQ(r.value, v.value) << v.text;
  }
}

TEST_F(WizardSamples, FieldsNeverOverrunTheirRoom) {
  // The key is too long for its field and the name has 60 characters. The surplus is read and
  // dropped up to the separator, and the name keeps 31 characters plus its ending zero.
  const std::string t = row("123456789012", "C", "160", "", std::string(60, 'n').c_str());
  wiz_sample_table_set(t.data(), t.size());
  wiz_sample_row r{};
  wiz_sample_table_row(&r);
  EXPECT_EQ(std::strlen(r.name), 31u);
  EXPECT_EQ(r.number, 160);  // the long key did not shift the fields after it
}

// Of the lettered rows in class 10 only the first three fit, so H128.mov is left out. Rows with an
// empty letter are passed over, nocodec.mov included. The height is three quarters of the width:
// 160 gives 120. The remembered 1 is below the count of 3 and becomes the choice.
TEST_F(WizardSamples, CodecsPageTakesLetteredRowsOfTheClass) {
  g_wizard_samples.remembered_codec = 1;
  win_wiz_goto_codecs();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Cinepak", "JPEG", "Sorenson"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"C160.mov", "J80.mov", "S192.mov"}));
  EXPECT_EQ(g_wizard_samples.slots[0].width, 160);
  EXPECT_EQ(g_wizard_samples.slots[0].height, 120);
  EXPECT_EQ(g_wizard_samples.chosen, 1);
}

// When the class is not found, the count drops to 0 but the chosen index stays as it was, so
// callers have to check the count before using it.
TEST_F(WizardSamples, ClassWithoutRowsGivesNoCandidates) {
  g_wizard_settings.total_datarate = 100000;  // class 100: not in the table
  g_wizard_samples.chosen = 2;
  win_wiz_goto_codecs();
  EXPECT_EQ(g_wizard_samples.count, 0);
  EXPECT_EQ(g_wizard_samples.chosen, 2);
  win_wiz_goto_sizes();
  EXPECT_EQ(g_wizard_samples.count, 0);
}

// The lettered row C160.mov opens the codec and is not a size itself; the sizes come from the rows
// beneath it, 128, 160 and 192. The row with width 0 is skipped, and so are the rate rows, which
// have no width. The J row ends the list.
TEST_F(WizardSamples, SizesPageSkipsZeroWidthsAndEndsAtTheNextCodec) {
  g_wizard_settings.codec_letter = 'C';
  g_wizard_samples.remembered_size = 5;
  win_wiz_goto_sizes();
  EXPECT_EQ(labels(), (std::vector<std::string>{"size= 128x96", "size= 160x120", "size= 192x144"}));
  EXPECT_EQ(g_wizard_samples.chosen, -1);  // the remembered choice is past the count
  g_wizard_settings.codec_letter = 'J';
  // JPEG has one size row beneath its lettered row, and its label lacks the "size= " prefix.
  win_wiz_goto_sizes();
  EXPECT_EQ(labels(), (std::vector<std::string>{"80x60"}));
}

// The rates page needs both the codec letter and the width, which together lead to the rows below
// C160s.mov. The values 75, 150 and 0 fill the three slots and 120 is dropped. Unlike a zero
// width, a zero rate is kept.
TEST_F(WizardSamples, RatesPageLabelsQualitiesAndFrameRates) {
  g_wizard_settings.codec_letter = 'C';
  g_wizard_settings.sample_width = 160;
  win_wiz_goto_rates();
  // Three at most, though the size lists four.
  EXPECT_EQ(labels(), (std::vector<std::string>{"frame-rate = 7.5 fps", "frame-rate = 15 fps",
                                                "frame-rate = 0 fps"}));
  EXPECT_EQ(g_wizard_samples.slots[1].width, 160);

  g_wizard_settings.codec_letter = 'J';
  g_wizard_settings.sample_width = 80;
  win_wiz_goto_rates();
  // For JPEG the same field is a quality: 256 reads as 25 and becomes "q 25", while the negative
  // value from "0-1" selects the black and white label.
  EXPECT_EQ(labels(), (std::vector<std::string>{"q0, B/W", "q 25", "q 50"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"J80_bw.mov", "J80_25.mov", "J80_50.mov"}));
}

TEST_F(WizardSamples, TheProgramsTableOffersSamplesForEveryClass) {
  // Every class of the resource file's table offers codecs.
  ASSERT_NE(test_open_app_resources(), 0);
  // This load replaces the table that SetUp put in place.
  ASSERT_EQ(wiz_sample_table_load(), 0);
  // The two arrays run in parallel: each total is a data rate expected to fall in the class at the
  // same index. The class itself is used only in the failure message.
  const float classes[] = {0.5f, 1, 2, 4, 5, 10, 20, 50, 100};
  const float totals[] = {700, 1000, 2000, 4000, 5000, 10000, 20000, 50000, 90000};
  for (size_t i = 0; i < std::size(classes); ++i) {
    g_wizard_settings.total_datarate = totals[i];
    win_wiz_goto_codecs();
    EXPECT_GE(g_wizard_samples.count, 1) << classes[i];
  }
}

}  // namespace
