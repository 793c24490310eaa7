// The Dynamic Preview in the running program, opened from the Windows menu on
// sources made by ffmpeg: its picture against ffmpeg's own crop and scale of the
// same frame, the compressed stage with its byte count, the split column, and a
// damaged source or a running job that leave no preview behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_preview.h"
#include "engine/windows/win_process.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/responder.h"
#include "processing/video/video.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

constexpr SInt32 kDynamicPreviewCommand = 40060;

struct rgb_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows of r, g, b
};

// Columns [from, to) of a picture in a port (window or buffer) at `origin`.
rgb_image port_columns(CGrafPtr port, Point origin, int width, int height, int from, int to) {
  rgb_image out;
  PixMapHandle pm = port ? GetPortPixMap(port) : nullptr;
  if (!pm || !*pm || !(*pm)->baseAddr || to <= from) return out;
  const int row_bytes = (*pm)->rowBytes & 0x3FFF;
  out.width = to - from;
  out.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = from; x < to && x < width; ++x) {
      uint32_t v;
      std::memcpy(&v, (*pm)->baseAddr + (origin.v + y) * row_bytes + (origin.h + x) * 4, 4);
      // Window surfaces hold 0xffRRGGBB words; buffers hold alpha, red, green, blue bytes.
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
      const bool surface = port == reinterpret_cast<CGrafPtr>(win_preview_window());
      out.rgb.push_back(surface ? uint8_t(v >> 16) : b[1]);
      out.rgb.push_back(surface ? uint8_t(v >> 8) : b[2]);
      out.rgb.push_back(surface ? uint8_t(v) : b[3]);
    }
  return out;
}

rgb_image columns_of(const rgb_image& whole, int from, int to) {
  rgb_image out{to - from, whole.height, {}};
  for (int y = 0; y < whole.height; ++y)
    for (int x = from; x < to; ++x)
      for (int c = 0; c < 3; ++c) out.rgb.push_back(whole.rgb[size_t((y * whole.width + x) * 3 + c)]);
  return out;
}

double psnr(const rgb_image& a, const rgb_image& b) {
  if (a.rgb.empty() || a.rgb.size() != b.rgb.size()) return -1;
  double se = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = double(a.rgb[i]) - double(b.rgb[i]);
    se += d * d;
  }
  const double mse = se / double(a.rgb.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ffmpeg's picture of the source's first frame at the size the program shows the
// source (a DV frame's shape is its display aspect's), cropped by the margins and
// scaled to the display size.
rgb_image oracle(const std::string& source, Rect margins, Point source_size, Point display) {
  const int w = source_size.h - margins.left - margins.right, h = source_size.v - margins.top - margins.bottom;
  const std::string filter = "scale=" + std::to_string(source_size.h) + ":" + std::to_string(source_size.v) +
                             ",crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" +
                             std::to_string(margins.left) + ":" + std::to_string(margins.top) +
                             ",scale=" + std::to_string(display.h) + ":" + std::to_string(display.v) +
                             ":flags=bilinear";
  std::string raw;
  test_env::run("ffmpeg -nostdin -v error -i " + shell_quote(source) + " -vf " + shell_quote(filter) +
                    " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                &raw);
  rgb_image out{display.h, display.v, std::vector<uint8_t>(raw.begin(), raw.end())};
  if (out.rgb.size() != size_t(display.h) * display.v * 3) out.rgb.clear();
  return out;
}

// A setting of the default kind that crops by margins of a quarter and an eighth.
Rect make_crop_setting(Point size) {
  const Rect margins{SInt16(size.v / 8), SInt16(size.h / 8), SInt16(size.v / 4), SInt16(size.h / 4)};
  settings_read_curr_file("Untitled", 0);
  setting_set_enabled(3, 1, 1);
  g_curr_setting.set_crop_mode(2);
  g_curr_setting.set_crop_rect(margins);
  char group[] = "", name[] = "Preview crop";
  settings_save_in_group(group, name);
  return margins;
}

Point probe_size(const std::string& path) {
  auto p = e2e::probe(path);
  if (p["video.width"].empty()) return Point{0, 0};
  return Point{SInt16(std::stoi(p["video.height"])), SInt16(std::stoi(p["video.width"]))};
}

struct source_case {
  const char* name;
  const char* file;
  const char* ffmpeg_args;  // what makes it
  double min_psnr;          // of the uncompressed stages against ffmpeg's picture
};

class PreviewE2E : public ::testing::TestWithParam<source_case> {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  }
  std::string make(const source_case& c) {
    const std::string path = folder_.scratch() + "/" + c.file;
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y " + std::string(c.ffmpeg_args) + " " + shell_quote(path)), 0);
    return path;
  }
  test_env::ProgramFolder folder_;
};

// The default check boxes show the source as read on the left and the filtered
// frame on the right: both are the setting's crop at the display size, as ffmpeg
// makes it of the same frame. Checking the left side's compressed box shows the
// frame through the setting's codec with its size in bytes; the slider's column
// divides the two buffers exactly, a white line between them.
TEST_P(PreviewE2E, ThePictureIsTheSettingsCropOfTheSourceFrame) {
  const source_case& c = GetParam();
  const std::string source = make(c);
  const Point size = probe_size(source);
  ASSERT_GT(size.h, 0);
  Rect margins{};
  Point display{}, shown_size{};
  rgb_image shown, compressed, filtered_compressed;
  SInt32 bytes_before = 0, bytes_after = 0, bytes_filtered_compressed = 0;
  struct split_check {
    SInt16 split;
    bool exact = false;
  } splits[] = {{0}, {30}, {100}};
  bool closed_twice = false, avi_dims = false;
  std::vector<e2e::step> steps = {
      {"the source is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("apply a cropping setting", [&] {
        margins = make_crop_setting(size);
        win_process_select_all();
        win_process_apply_named_setting("Preview crop");
        vid_get_display_size(&g_curr_setting, &display);
      }),
      e2e::act("Windows > Dynamic Preview", [] { app_do_command(kDynamicPreviewCommand, 0, 0); }),
      {"the preview is made", [] { return win_preview_window() && g_win_preview.before_set && g_win_preview.after_set; }},
      e2e::act("look at it", [&] {
        shown_size = Point{g_win_in_source.height, g_win_in_source.width};
        win_preview_update();
        const Rect pic = g_win_preview.picture;
        shown = port_columns(win_preview_window(), Point{pic.top, pic.left}, pic.right - pic.left,
                             pic.bottom - pic.top, 0, pic.right - pic.left);
        e2e::screenshot(std::string("preview-") + c.name);
      }),
      e2e::act("check the left side's compressed stage and update", [&] {
        control_set_value(g_win_preview.boxes[1], 1);
        win_preview_update_cmd(0, 0, 0);
        win_preview_update();
        bytes_before = g_win_preview.before_bytes;
        bytes_after = g_win_preview.after_bytes;
        const Rect pic = g_win_preview.picture;
        const int w = pic.right - pic.left, h = pic.bottom - pic.top;
        compressed = port_columns(g_vid_preview_frame_a, Point{0, 0}, w, h, 0, w);
        for (split_check& s : splits) {
          control_set_value(g_win_preview.slider, s.split);
          g_win_preview.split = s.split;
          win_preview_draw_split(0);
          const int col = win_preview_split_column(s.split, SInt16(w));
          const rgb_image on_screen = port_columns(win_preview_window(), Point{pic.top, pic.left}, w, h, 0, w);
          const rgb_image a = port_columns(g_vid_preview_frame_a, Point{0, 0}, w, h, 0, col);
          // Between two halves the split column is the white line; the rest is the buffers.
          const bool line = col > 0 && col < w;
          const int after_from = line ? col + 1 : col;
          const rgb_image b_rest = port_columns(g_vid_preview_frame_b, Point{0, 0}, w, h, after_from, w);
          bool white = true;
          if (line)
            for (const uint8_t v : columns_of(on_screen, col, col + 1).rgb) white = white && v == 0xFF;
          s.exact = columns_of(on_screen, 0, col).rgb == a.rgb && white &&
                    (after_from >= w || columns_of(on_screen, after_from, w).rgb == b_rest.rgb);
        }
      }),
      e2e::act("check the right side's compressed stage too and update", [&] {
        control_set_value(g_win_preview.boxes[3], 1);
        win_preview_update_cmd(0, 0, 0);
        bytes_filtered_compressed = g_win_preview.after_bytes;
        const Rect pic = g_win_preview.picture;
        const int w = pic.right - pic.left, h = pic.bottom - pic.top;
        filtered_compressed = port_columns(g_vid_preview_frame_b, Point{0, 0}, w, h, 0, w);
      }),
      e2e::act("an AVI setting offers no compressed stage", [&] {
        const UInt8 format = g_curr_setting.output_format();
        g_curr_setting.set_output_format(9);
        win_preview_idle(win_preview_window());
        avi_dims = !control_is_enabled(g_win_preview.boxes[1]) && !control_is_enabled(g_win_preview.boxes[3]) &&
                   control_get_value(g_win_preview.boxes[1]) == 0 && control_get_value(g_win_preview.boxes[3]) == 0;
        g_curr_setting.set_output_format(format);
        win_preview_idle(win_preview_window());
        avi_dims = avi_dims && control_is_enabled(g_win_preview.boxes[1]) && control_is_enabled(g_win_preview.boxes[3]);
      }),
      e2e::act("close it twice and open it again", [&] {
        win_preview_close();
        win_preview_dispose(win_preview_window());
        closed_twice = win_preview_window() == nullptr && g_vid_preview_open == 0;
        app_do_command(kDynamicPreviewCommand, 0, 0);
      }),
      {"it opens again", [] { return win_preview_window() != nullptr; }},
  };
  EXPECT_EQ(e2e::run_program({source}, steps, 120), 0);
  ASSERT_GT(display.h, 0);
  ASSERT_GT(shown_size.h, 0);
  const rgb_image expected = oracle(source, margins, shown_size, display);
  ASSERT_FALSE(expected.rgb.empty());
  ASSERT_EQ(shown.width, display.h) << "the picture is the display size";
  ASSERT_EQ(shown.height, display.v);
  const int col = win_preview_split_column(50, SInt16(display.h));
  EXPECT_GE(psnr(columns_of(shown, 0, col), columns_of(expected, 0, col)), c.min_psnr) << "the source as read";
  // The column at the split is the line between the halves.
  EXPECT_GE(psnr(columns_of(shown, col + 1, display.h), columns_of(expected, col + 1, display.h)), c.min_psnr)
      << "the filtered frame";
  EXPECT_GE(psnr(compressed, expected), c.min_psnr - 4) << "the compressed stage is still the picture";
  EXPECT_GT(bytes_before, 0);
  EXPECT_LT(bytes_before, SInt32(display.h) * display.v * 4) << "a compressed frame is smaller than its pixels";
  EXPECT_EQ(bytes_after, SInt32(display.h) * display.v * 4) << "the filtered frame's bytes";
  EXPECT_GE(psnr(filtered_compressed, expected), c.min_psnr - 4) << "the filtered frame compressed";
  EXPECT_GT(bytes_filtered_compressed, 0);
  EXPECT_LT(bytes_filtered_compressed, SInt32(display.h) * display.v * 4);
  for (const split_check& s : splits) EXPECT_TRUE(s.exact) << "split " << s.split;
  EXPECT_TRUE(closed_twice);
  EXPECT_TRUE(avi_dims) << "the compressed stages are dimmed and cleared for AVI, offered again for QuickTime";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PreviewE2E,
    ::testing::Values(
        source_case{"mp4", "h264.mp4",
                    "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 "
                    "-pix_fmt yuv420p -c:a aac -shortest", 24},
        source_case{"avi", "mpeg4.avi",
                    "-f lavfi -i testsrc2=s=352x288:r=25:d=2 -f lavfi -i sine=f=440:d=2 -c:v mpeg4 -q:v 2 "
                    "-c:a libmp3lame -shortest", 24},
        // A DV frame is shown at its display aspect (720 pixels become 639), where the
        // program's scalers and ffmpeg's sample the sharp bars up to a pixel apart.
        source_case{"dv", "clip.dv", "-f lavfi -i testsrc2=s=720x480:r=30000/1001:d=1 -c:v dvvideo -pix_fmt yuv411p",
                    16},
        source_case{"png", "still.png", "-f lavfi -i testsrc2=s=320x240 -frames:v 1", 24},
        source_case{"jpeg", "still.jpg", "-f lavfi -i testsrc2=s=400x300 -frames:v 1 -q:v 2", 24}),
    [](const ::testing::TestParamInfo<source_case>& i) { return std::string(i.param.name); });

// A source cut short cannot be opened, a sound has no picture: either way the
// preview says why, opens no window and leaves the program ready for more.
struct refusal_case {
  const char* name;
  const char* says;  // in the message shown
};

class PreviewRefused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(PreviewRefused, NothingToPreviewLeavesNoWindow) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const refusal_case& c = GetParam();
  test_env::ProgramFolder folder;
  std::string source;
  if (std::string(c.name) == "cut") {
    const std::string whole = folder.scratch() + "/whole.mp4";
    source = folder.scratch() + "/cut.mp4";
    ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 "
                            "-pix_fmt yuv420p " + shell_quote(whole)),
              0);
    const std::string bytes = test_env::read_file(whole);
    ASSERT_EQ(test_env::run("head -c " + std::to_string(bytes.size() * 2 / 5) + " " + shell_quote(whole) + " > " +
                            shell_quote(source)),
              0);
  } else {
    source = folder.scratch() + "/tone.wav";
    ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=2 " + shell_quote(source)), 0);
  }
  SInt16 answer = 0;
  std::string said;
  bool ready = false;
  std::vector<e2e::step> steps = {
      {"the source is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("apply a setting and ask for the preview", [&] {
        make_crop_setting(Point{240, 320});
        win_process_select_all();
        win_process_apply_named_setting("Preview crop");
        for (int i = 0; i < 3; ++i) responder_script("message", "", responder_answer{1, "", {}});
        win_process_select_single();
        const size_t asked = responder_log().size();
        answer = win_preview_show();
        for (size_t i = asked; i < responder_log().size(); ++i) said += responder_log()[i] + "\n";
        ready = process_get_state() == kProcessIdle && win_process_window() != nullptr;
      }),
  };
  EXPECT_EQ(e2e::run_program({source}, steps, 60), 0);
  EXPECT_NE(answer, 0);
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  EXPECT_EQ(win_preview_window(), nullptr);
  EXPECT_EQ(g_vid_preview_open, 0);
  EXPECT_TRUE(ready);
}

INSTANTIATE_TEST_SUITE_P(Sources, PreviewRefused,
                         ::testing::Values(refusal_case{"cut", "cut.mp4"},
                                           refusal_case{"wav", "nothing to preview"}),
                         [](const ::testing::TestParamInfo<refusal_case>& i) { return std::string(i.param.name); });

// While a job runs the preview would share its video chain: asking for it says so
// and changes nothing; a preview open at Start is closed by the job.
TEST(PreviewRefusals, WhileAJobRunsThePreviewIsRefused) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string out = folder.scratch() + "/out.mov";
  bool open_before_start = false, closed_by_job = false, refused_during = false;
  std::vector<e2e::step> steps = {
      {"the movie is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("apply a setting and preview it", [&] {
        win_process_select_all();
        win_process_apply_named_setting("QT-2X CDROM, Cinepak");
        app_do_command(kDynamicPreviewCommand, 0, 0);
        open_before_start = win_preview_window() != nullptr;
      }),
      e2e::act("start", [&] {
        responder_script("save", "", responder_answer{1, out, {}});
        for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the job runs", [] { return process_get_state() != kProcessIdle; }},
      e2e::act("ask for the preview meanwhile", [&] {
        closed_by_job = win_preview_window() == nullptr;
        const size_t asked = responder_log().size();
        refused_during = win_preview_show() == -1 && win_preview_window() == nullptr &&
                         responder_log().size() == asked + 1 &&
                         responder_log().back().find("while a batch is being compressed") != std::string::npos;
      }),
      {"the batch ends", e2e::batch_ended},
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 120), 0);
  EXPECT_TRUE(open_before_start);
  EXPECT_TRUE(closed_by_job);
  EXPECT_TRUE(refused_during);
}

}  // namespace
