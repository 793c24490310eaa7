// The image and adjustment tabs of the Advanced Settings window in the real
// program: an option changed through the window, the setting saved and applied to
// the batch item, the item run, and the output measured against what ffmpeg makes
// of the source with the same operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "settings/setting_record.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

// Scrolls the panel area so that `panel` comes to the top, as a user scrolls to
// reach it; a control below the area is not there to be clicked.
void scroll_to(SInt16 panel) {
  SInt32 k = 0;
  for (SInt16 i = 1; i < panel; ++i)
    if (const panel_rec* p = win_set_panel(i)) k += p->shown ? 1 : 0;
  win_set_scroll_hit(0, 0, 0, k);
}

control_rec* slot_of(SInt16 panel, SInt16 item) {
  scroll_to(panel);
  return control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
}

// A user's pick in a pop-up, or a slider moved to `value`.
void choose(SInt16 panel, SInt16 item, SInt16 value) {
  control_rec* c = slot_of(panel, item);
  ASSERT_NE(c, nullptr) << panel << "," << item;
  control_set_value(win_set_panel_control(UInt8(panel), UInt8(item)), value);
  ASSERT_TRUE(control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0))
      << panel << "," << item << " cannot be clicked";
}

// A click on a panel's switch or on a button.
void press(SInt16 panel, SInt16 item) {
  control_rec* c = slot_of(panel, item);
  ASSERT_NE(c, nullptr) << panel << "," << item;
  ASSERT_TRUE(control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0))
      << panel << "," << item << " cannot be clicked";
}

void switch_on(SInt16 panel) {
  control_rec* c = slot_of(panel, 0);
  ASSERT_NE(c, nullptr) << panel;
  if (!control_get_value(win_set_panel_control(UInt8(panel), 0))) press(panel, 0);
}

void type(SInt16 panel, SInt16 item, const char* text) {
  scroll_to(panel);
  SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
  ASSERT_NE(i, 0) << panel << "," << item;
  e2e::settings_type(panel, item, text);
}


// Opens the window on `tab`, runs `edit` there, saves the setting under `name`,
// applies it to the item and runs the batch to `output`: the item's status.
SInt16 edit_and_run(const std::string& source, const std::string& output, SInt16 tab, const char* name,
                    const std::function<void()>& edit, std::string* dialogs) {
  std::vector<e2e::step> steps = {
      {"the source is a batch item", [] { return batch_item_count() == 1; }},
      e2e::settings_window_opened(),
      e2e::act("edit the setting",
               [&] {
                 e2e::settings_click_tab(tab);
                 edit();
                 e2e::screenshot(std::string("settings-tab-") + std::to_string(tab) + "-" + name);
               }),
      e2e::act("save and apply it", [&] { e2e::settings_save_and_apply(name); }),
  };
  const e2e::item_result r = e2e::run_item_steps(source, steps, output, 240);
  *dialogs += r.dialogs;
  return SInt16(r.status);
}

void expect_decodes(const std::string& output) {
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
}

// One frame of a movie as rgb24 bytes, `seconds` from its start.
std::string frame_rgb(const std::string& movie, double seconds, int width, int height) {
  const std::string raw = movie + ".frame.rgb";
  test_env::run("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " + shell_quote(movie) +
                " -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                " -f rawvideo -pix_fmt rgb24 " + shell_quote(raw));
  return test_env::read_file(raw);
}

// The mean colour of columns [x0, x1) of an rgb24 picture.
std::vector<double> mean_rgb(const std::string& rgb, int width, int height, int x0, int x1) {
  std::vector<double> sum(3, 0.0);
  if (rgb.size() < size_t(width * height * 3)) return sum;
  for (int y = 0; y < height; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<unsigned char>(rgb[size_t((y * width + x) * 3 + c)]);
  for (double& s : sum) s /= double(height * (x1 - x0));
  return sum;
}

TEST(ImagePanelsE2E, ANumericCropAndASizeReachTheOutput) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string output = folder.scratch() + "/cropped.mov";
  std::string dialogs;
  const SInt16 status = edit_and_run(src.movie, output, 3, "Cropped", [] {
    switch_on(1);
    choose(1, 1, 2);  // numeric margins
    type(1, 5, "80");
    type(1, 6, "60");
    type(1, 7, "80");
    type(1, 8, "60");
    switch_on(2);
    choose(2, 3, 2);  // use this size
    type(2, 1, "240");
    type(2, 2, "180");
  }, &dialogs);
  SCOPED_TRACE(dialogs);
  ASSERT_EQ(status, kStatusDone);
  auto got = e2e::probe(output);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got["video.width"], "240");
  EXPECT_EQ(got["video.height"], "180");
  expect_decodes(output);
  // 640 x 480 less 80 on each side and 60 top and bottom is 480 x 360.
  const double right = e2e::psnr_against_source(output, src.movie, "crop=480:360:80:60");
  const double uncropped = e2e::psnr_against_source(output, src.movie);
  EXPECT_GT(right, 22.0);
  EXPECT_GT(right, uncropped + 4.0) << "the crop of the output is ffmpeg's crop, not the whole frame";
}

TEST(ImagePanelsE2E, AStaticMaskFreezesItsWhiteAreaAtTheFirstFrame) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string dir = folder.scratch();
  // Red turning towards green over three seconds, and a mask whose left half is white.
  const std::string source = dir + "/turning.mov", mask = dir + "/mask.png";
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:s=320x240:r=15:d=3 "
                          "-vf hue=H=PI*t/3 -c:v mjpeg -q:v 2 -pix_fmt yuvj420p " + shell_quote(source)),
            0);
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i color=c=white:s=160x240 -f lavfi -i "
                          "color=c=black:s=160x240 -filter_complex hstack -frames:v 1 " + shell_quote(mask)),
            0);
  const std::string output = dir + "/masked.mov";
  std::string dialogs;
  const SInt16 status = edit_and_run(source, output, 3, "Masked", [&] {
    switch_on(10);
    responder_script("open", "Select image", responder_answer{1, mask, {}});
    press(10, 1);
  }, &dialogs);
  SCOPED_TRACE(dialogs);
  ASSERT_EQ(status, kStatusDone);
  expect_decodes(output);
  auto got = e2e::probe(output);
  const int w = std::stoi(got["video.width"]), h = std::stoi(got["video.height"]);
  const std::string last = frame_rgb(output, 2.7, w, h);
  const std::vector<double> still = mean_rgb(last, w, h, 0, w / 2 - 8);
  const std::vector<double> live = mean_rgb(last, w, h, w / 2 + 8, w);
  SCOPED_TRACE("still " + std::to_string(still[0]) + " " + std::to_string(still[1]) + " " + std::to_string(still[2]) +
               ", live " + std::to_string(live[0]) + " " + std::to_string(live[1]) + " " + std::to_string(live[2]));
  EXPECT_GT(still[0], 180.0) << "the white half keeps the first frame's red";
  EXPECT_LT(still[2], 80.0);
  EXPECT_LT(live[0], 60.0) << "the black half follows the source to green";
  EXPECT_GT(live[1], 120.0);
}

TEST(AdjustPanelsE2E, BrightnessRaisesEveryChannelAsALookUpTable) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  // An H.264 and AAC source, as a camera or phone writes it.
  const std::string source = folder.scratch() + "/phone.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=15:d=2 -f lavfi -i "
                          "sine=d=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + shell_quote(source)),
            0);
  const std::string output = folder.scratch() + "/brighter.mov";
  std::string dialogs;
  const SInt16 status = edit_and_run(source, output, 4, "Brighter", [] {
    switch_on(2);
    choose(2, 1, 50);  // +50 %: 32 levels on each channel
  }, &dialogs);
  SCOPED_TRACE(dialogs);
  ASSERT_EQ(status, kStatusDone);
  expect_decodes(output);
  const double brighter = e2e::psnr_against_source(output, source, "lutrgb=r=val+32:g=val+32:b=val+32");
  const double plain = e2e::psnr_against_source(output, source);
  EXPECT_GT(brighter, 22.0);
  EXPECT_GT(brighter, plain + 4.0) << "the output is the source raised by 32 levels";
}

}  // namespace
