// The static mask: a frozen background under the white of the mask picture, the
// live frame under its black, through the frame chain.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/video_theads.h"
#include "settings/setting_pack.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

constexpr int W = 16, H = 8;

// Mask pictures by name: "white", "black", "edge" (white left of picture column 12
// of the uncropped source), "broken" (cannot be drawn).
std::string g_kind;
// The rectangle draw_picture was last given, kept so a test can check where the mask picture was
// placed. A broken picture leaves the old value.
Rect g_target;

OSErr open_picture(const FSSpec* file, void** importer) {
  std::string path = fspath_of(*file);
  // Only the last path component is kept, and draw_picture compares its start, so white.png counts
  // as white.
  g_kind = path.substr(path.rfind('/') + 1);
  *importer = &g_kind;
  return noErr;
}
OSErr picture_bounds(void*, Rect* bounds) {
  *bounds = Rect{0, 0, 100, 100};
  return noErr;
}
OSErr draw_picture(void*, GWorldPtr buffer, const Rect* target) {
  if (g_kind.rfind("broken", 0) == 0) return -50;
  g_target = *target;
  gworld_pixels p;
  gworld_get_pixels(buffer, &p);
  for (int y = 0; y < gworld_get_height(buffer); ++y)
    for (int x = 0; x < gworld_get_width(buffer); ++x) {
      // The edge is counted from the left of the target, not of the buffer. With target->left at
      // -10, buffer columns 0 and 1 are picture columns 10 and 11 and come out white, while column
      // 2 is picture column 12 and comes out black.
      bool white = g_kind.rfind("white", 0) == 0 ||
                   (g_kind.rfind("edge", 0) == 0 && x - target->left < 12);
      uint8_t* px = p.base + size_t(y) * p.row_bytes + size_t(x) * 4;
      px[1] = px[2] = px[3] = white ? 255 : 0;
    }
  return noErr;
}
void close_picture(void*) {}

// The source: frame at time 0 red 200, later frames red 40; green marks the
// source column.
int g_reads = 0;
OSErr g_read_result = noErr;
OSErr read_source(GWorldPtr frame, int32_t time, int32_t*) {
  ++g_reads;
  if (g_read_result != noErr) return g_read_result;
  gworld_pixels p;
  gworld_get_pixels(frame, &p);
  for (int y = 0; y < gworld_get_height(frame); ++y)
    for (int x = 0; x < gworld_get_width(frame); ++x) {
      uint8_t* px = p.base + size_t(y) * p.row_bytes + size_t(x) * 4;
      // A non-zero alpha here lets WhiteFreezesBlackPassesLive see that the chain's output carries
      // 0 instead.
      px[0] = 0x7F;
      px[1] = time == 0 ? 200 : 40;
      // Frames differ in red by time alone, and green below adds the crop offset to name the
      // column of the uncropped source: with a left crop of 10, buffer column 2 gets 12.
      px[2] = uint8_t(x + g_crop_rect.left);
      px[3] = 9;
    }
  return noErr;
}

class Mask : public ::testing::Test {
 protected:
  // Tests that loop over cases call SetUp and TearDown themselves, on top of the calls the
  // framework makes. Both therefore run twice in a row at the ends of such a test and must stand
  // being repeated.
  void SetUp() override {
    job_setup(W, H, W, H);
    g_gworld_importer = gworld_importer_ops{open_picture, picture_bounds, draw_picture, close_picture};
    g_vid_hooks.media_video_in_read_frame = read_source;
    g_reads = 0;
    g_read_result = noErr;
    dir_ = std::filesystem::temp_directory_path() /
           ("brixel-mask-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    video_close();
    vid_disp_buff(false);
    // The handle is missing when no mask was named or an earlier TearDown already released it, and
    // clearing it afterwards prevents a second release.
    if (g_setting_smask) DisposeHandle(g_setting_smask);
    g_setting_smask = nullptr;
    g_gworld_importer = gworld_importer_ops{};
    std::filesystem::remove_all(dir_);
  }
  // Names the picture as the setting's mask and switches the panel on.
  void use_mask(const std::string& name, bool keep_file = true) {
    std::filesystem::path file = dir_ / name;
    // The alias is made while the file exists; removing the file afterwards leaves a setting that
    // names a picture which can no longer be found.
    std::ofstream(file) << "picture";
    FSSpec spec{};
    fspath_set(&spec, file.string());
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAliasMinimal(&spec, &alias), noErr);
    // The global now owns the alias, and TearDown disposes of it.
    g_setting_smask = reinterpret_cast<Handle>(alias);
    if (!keep_file) std::filesystem::remove(file);
    setting_set_enabled(3, 10, 1);
    setting_copy_to_proc();
  }
  // Starts the job and runs one live frame (time 1) through the chain.
  int16_t run_frame() {
    // job_start takes the background at time 0, red 200, and the frame read below at time 1 has
    // red 40, so red alone tells frozen from live pixels.
    int16_t status = job_start();
    if (status != 0) return status;
    job_frame_begin();
    read_source(g_vid_cur_frame, 1, nullptr);
    return vid_process_1frame_do();
  }
  rgb8 out_pixel(int x, int y) {
    gworld_pixels p;
    gworld_get_pixels(g_vid_out_frame, &p);
    uint8_t* px = p.base + size_t(y) * p.row_bytes + size_t(x) * 4;
    return {px[1], px[2], px[3]};
  }
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(Mask, WhiteFreezesBlackPassesLive) {
  struct Case {
    const char* picture;
    uint8_t red;
  } cases[] = {{"white.png", 200}, {"black.png", 40}};
  for (const Case& c : cases) {
    SetUp();
    use_mask(c.picture);
    ASSERT_EQ(run_frame(), 0) << c.picture;
    ASSERT_NE(g_vid_out_frame, nullptr);
    EXPECT_EQ(out_pixel(5, 3), (rgb8{c.red, 5, 9})) << c.picture;
    gworld_pixels p;
    gworld_get_pixels(g_vid_out_frame, &p);
    EXPECT_EQ(p.base[0], 0) << "alpha";
    TearDown();
  }
}

TEST_F(Mask, ThePictureCoversTheUncroppedSource) {
  g_vid_job.source_window_open = 1;
  g_vid_job.item_has_setting_name = 1;
  setting_set_enabled(3, 1, 1);
  g_curr_setting.set_crop_mode(2);
  g_curr_setting.set_crop_rect(Rect{2, 10, 0, 0});  // top, left, bottom, right margins
  use_mask("edge.png");
  // The output is as large as the cropped source, 6 by 6, so no scaling mixes columns and output
  // column x is source column x + 10. use_mask has already copied the settings, so this later
  // change needs its own copy.
  g_curr_setting.set_output_size(Point{H - 2, W - 10});
  setting_copy_to_proc();
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_target.left, -10);
  EXPECT_EQ(g_target.top, -2);
  EXPECT_EQ(g_target.right, W - 10);
  // Source columns 10 and 11 lie under the white part, 12 on are live.
  EXPECT_EQ(out_pixel(0, 0).r, 200);
  EXPECT_EQ(out_pixel(1, 0).r, 200);
  EXPECT_EQ(out_pixel(2, 0).r, 40);
  EXPECT_EQ(out_pixel(2, 0).g, 12);
}

TEST_F(Mask, SetUpFailuresFailTheJobWithTheirMessage) {
  struct Case {
    const char* picture;
    bool keep_file;
    OSErr read;
    const char* text;
  } cases[] = {
      {"broken.png", true, noErr, "static mask"},          // cannot be drawn
      {"gone.png", false, noErr, "Cannot find the picture of the static mask."},
      {"white.png", true, -39, "Cannot read the background frame for the static mask."},
  };
  for (const Case& c : cases) {
    SetUp();
    Reports reports;
    use_mask(c.picture, c.keep_file);
    g_read_result = c.read;
    EXPECT_NE(job_start(), 0) << c.picture;
    EXPECT_EQ(g_vid_work_a, nullptr) << c.picture;  // nothing is left to run on
    ASSERT_FALSE(reports.texts.empty()) << c.picture;
    EXPECT_NE(reports.texts[0].find(c.text), std::string::npos) << reports.texts[0];
    TearDown();
  }
}

TEST_F(Mask, PanelWithoutAPictureDoesNothing) {
  setting_set_enabled(3, 10, 1);
  setting_copy_to_proc();
  EXPECT_FALSE(video_theads_active());
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_vid_mask_frame, nullptr);
  EXPECT_EQ(g_vid_static_frame, nullptr);
  EXPECT_EQ(out_pixel(5, 3).r, 40);
  // With no mask or background frame set up, a direct call to apply the mask answers -1.
  EXPECT_EQ(video_theads_apply_mask(g_vid_cur_frame, g_vid_other_frame), -1);
}
