// The hint exporter's options over the setting's 'QTHi' container: the reference
// movie the dialog is shown with has the tracks the output will have, and the
// stored settings always carry the 'fcon' atom the exporter is handed.
#include <gtest/gtest.h>

#include <string>

#include "backends/quicktime/qt_hint.h"
#include "platform/bytes.h"
#include "platform/quicktime/export.h"
#include "platform/responder.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "support/test_env.h"

namespace {

class QtHint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_panel_list.count == 0) panel_list_register_all();
    set_curr_deflt();
    g_curr_setting.set_output_format(1);
  }
  test_env::ProgramFolder home_;
};

TEST_F(QtHint, TheReferenceMovieHasTheTracksTheOutputWillHave) {
  struct Case {
    bool video, sound, stereo;
    int16_t bits;
    int32_t tracks;
    TimeValue sound_samples;  // 0: no sound track
  } cases[] = {
      {true, true, true, 16, 2, 1250},
      {false, true, false, 16, 1, 2500},
      {false, true, true, 8, 1, 2500},
      {true, false, false, 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.video) + std::to_string(c.sound) + std::to_string(c.bits));
    setting_set_enabled(2, 2, c.video);
    setting_set_enabled(2, 3, c.sound);
    g_curr_setting.set_track_mode_video(2);
    g_curr_setting.set_track_mode_audio(2);
    g_curr_setting.set_video_codec(FOUR_CC("jpeg"));
    g_curr_setting.set_audio_codec(FOUR_CC("NONE"));
    g_curr_setting.set_audio_stereo(c.stereo);
    g_curr_setting.set_audio_sample_size(c.bits);
    g_curr_setting.set_audio_rate(22050u << 16);
    Movie m = nullptr;
    FSSpec spec{};
    ASSERT_EQ(qt_hint_make_reference_movie(&m, &spec), noErr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fspath_of(spec), folders_path_of(kTemporaryFolderType) + "/HintReference.mov");
    EXPECT_EQ(GetMovieTrackCount(m), c.tracks);
    EXPECT_EQ(GetMovieIndTrackType(m, 1, VideoMediaType, 0) != nullptr, c.video);
    Track sound = GetMovieIndTrackType(m, 1, SoundMediaType, 0);
    EXPECT_EQ(sound != nullptr, c.sound);
    if (sound) {
      EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(sound)), c.sound_samples);
    }
    DisposeMovie(m);
    EXPECT_EQ(DeleteMovieFile(&spec), noErr);
  }
}

TEST_F(QtHint, TheOptionsDialogStoresTheSettingsWithTheirFconAtom) {
  Handle settings = nullptr;
  // Cancelled on a first use: the exporter's own settings, with 'fcon', are kept.
  responder_script("options", "Hint Exporter Settings", responder_answer{0, "", {}});
  EXPECT_EQ(qt_hint_options_dialog(MovieExportType, FOUR_CC("MooV"), FOUR_CC("hint"), &settings), noErr);
  ASSERT_NE(settings, nullptr);
  EXPECT_NE(QTFindChildByID(settings, kParentAtomIsContainer, FOUR_CC("fcon"), 1, nullptr), 0);
  // Confirmed with a smaller packet size: the new settings replace the old.
  responder_script("options", "Hint Exporter Settings", responder_answer{1, "", {"packet_size=1000"}});
  EXPECT_EQ(qt_hint_options_dialog(MovieExportType, FOUR_CC("MooV"), FOUR_CC("hint"), &settings), noErr);
  QTAtom mtu = QTFindChildByID(settings, kParentAtomIsContainer, FOUR_CC("mtu "), 1, nullptr);
  ASSERT_NE(mtu, 0);
  int32_t n = 0;
  Ptr p = nullptr;
  ASSERT_EQ(QTGetAtomDataPtr(settings, mtu, &n, &p), noErr);
  EXPECT_EQ(bytes_get_u32be(p), 1000u);
  EXPECT_NE(QTFindChildByID(settings, kParentAtomIsContainer, FOUR_CC("fcon"), 1, nullptr), 0);
  // The reference movie is gone once the dialog closes.
  EXPECT_FALSE(test_env::exists(folders_path_of(kTemporaryFolderType) + "/HintReference.mov"));
  // A stored container without 'fcon' gains one.
  QTAtomContainer bare = nullptr;
  ASSERT_EQ(QTNewAtomContainer(&bare), noErr);
  responder_script("options", "Hint Exporter Settings", responder_answer{0, "", {}});
  EXPECT_EQ(qt_hint_options_dialog(MovieExportType, FOUR_CC("MooV"), FOUR_CC("hint"), &bare), noErr);
  EXPECT_NE(QTFindChildByID(bare, kParentAtomIsContainer, FOUR_CC("fcon"), 1, nullptr), 0);
  EXPECT_EQ(responder_pending(), 0u);
  // No such component: -1.
  EXPECT_EQ(qt_hint_options_dialog(MovieExportType, FOUR_CC("MooV"), FOUR_CC("nope"), &bare), -1);
  QTDisposeAtomContainer(bare);
  QTDisposeAtomContainer(settings);
}

}  // namespace
