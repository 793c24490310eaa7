// Still outputs of one processed frame: JPEG, PNG and GIF read back by ffprobe;
// PICT and QuickTime Image files read back by our own reader (the graphics
// importer, and the atoms by byte offset with the image data decoded by ffmpeg).
#include <gtest/gtest.h>

#include <string>

#include "backends/other/stills.h"
#include "backends/quicktime/qt_vcompress.h"
#include "compress_fixture.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/toolbox/fspath.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "shell/util/pstr.h"

using namespace compress_test;

namespace {

class stills : public job_test {
 protected:
  // Processes frame 4 of the pattern for `format` with `codec`, then writes it.
  std::string write_still(uint8_t format, OSType codec, int16_t depth, const char* ext) {
    job_options o;
    o.output_format = format;
    o.video_codec = codec;
    o.depth = depth;
    prepare_job(home.scratch(), o);
    const std::string path = home.scratch() + "/still" + ext;
    pstr_set(g_media.out_name, path.c_str());
    EXPECT_EQ(stills_write_reset(), noErr);
    draw_pattern(g_vid_out_frame, 4);
    const bool compressed = format == 101 || format == 104 || format == 105;
    if (compressed) {
      EXPECT_EQ(qt_vcompress_setup(), noErr);
      SInt32 bytes = 0;
      EXPECT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
    } else if (format == 102) {
      EXPECT_EQ(gif_frame_encode(), noErr);
    }
    EXPECT_EQ(stills_write(0), noErr);
    if (compressed) EXPECT_EQ(qt_vcompress_teardown(), noErr);
    gif_data_free();
    return fspath_of(g_media.out_spec);
  }

  // The decoded still against the pattern's frame 4.
  double still_psnr(const std::string& path) {
    std::string raw;
    test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -", &raw);
    const size_t n = size_t(kW) * kH * 3;
    EXPECT_EQ(raw.size(), n) << path;
    if (raw.size() != n) return 0;
    return psnr(pattern_rgb(4), reinterpret_cast<const uint8_t*>(raw.data()), n);
  }
};

struct ffprobe_case {
  uint8_t format;
  const char* codec;
  int16_t depth;
  const char* ext;
  const char* ffname;
  double min_psnr;
};

TEST_F(stills, jpeg_and_gif_read_back) {
  const ffprobe_case cases[] = {
      {101, "jpeg", 24, ".jpg", "mjpeg", 30},
      {102, "raw ", 8, ".gif", "gif", 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string path = write_still(c.format, bytes_get_u32be(c.codec), c.depth, c.ext);
    ASSERT_TRUE(test_env::exists(path)) << path;
    const std::string v = probe(path, "v:0", "codec_name,width,height");
    EXPECT_EQ(value_of(v, "codec_name"), c.ffname) << v;
    EXPECT_EQ(value_of(v, "width"), std::to_string(kW));
    EXPECT_EQ(value_of(v, "height"), std::to_string(kH));
    EXPECT_GE(still_psnr(path), c.min_psnr);
  }
}

// PNG stills come from the PNG exporter; the still format 103 has no writer and
// leaves no file.
TEST_F(stills, the_png_format_answers_minus_one_and_writes_nothing) {
  job_options o;
  o.output_format = 103;
  o.video_codec = FOUR_CC("raw ");
  o.depth = 24;
  prepare_job(home.scratch(), o);
  const std::string path = home.scratch() + "/still.png";
  pstr_set(g_media.out_name, path.c_str());
  draw_pattern(g_vid_out_frame, 4);
  EXPECT_EQ(stills_write(0), -1);
  EXPECT_FALSE(test_env::exists(path));
  EXPECT_FALSE(test_env::exists(fspath_of(g_media.out_spec)));
}

TEST_F(stills, quicktime_image_holds_the_description_and_the_frame) {
  const std::string path = write_still(105, FOUR_CC("jpeg"), 24, ".qtif");
  const std::string bytes = test_env::read_file(path);
  ASSERT_GT(bytes.size(), 16u + 86u);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t dsize = bytes_get_u32be(b + 8);
  ASSERT_GE(dsize, 86u);
  EXPECT_EQ(bytes_get_u32be(b), dsize + 8);
  EXPECT_EQ(bytes.substr(4, 4), "idsc");
  EXPECT_EQ(bytes_get_u32be(b + 12), FOUR_CC("jpeg"));
  EXPECT_EQ(bytes_get_u16be(b + 8 + 32), kW);
  EXPECT_EQ(bytes_get_u16be(b + 8 + 34), kH);
  const uint8_t* idat = b + 8 + dsize;
  const uint32_t data_size = bytes_get_u32be(b + 8 + 44);
  EXPECT_EQ(bytes_get_u32be(idat), data_size + 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(idat + 4), 4), "idat");
  ASSERT_EQ(bytes.size(), 8 + dsize + 8 + data_size);
  // The image data is the JPEG file the compressor made.
  const std::string jpeg = home.scratch() + "/inner.jpg";
  test_env::write_file(jpeg, bytes.substr(16 + dsize));
  EXPECT_GE(still_psnr(jpeg), 30);
}

// A PICT still is read back through the graphics importer: 512 bytes of header,
// then a picture of the frame's size that draws the frame.
TEST_F(stills, pict_draws_the_frame) {
  const std::string path = write_still(104, FOUR_CC("raw "), 24, ".pct");
  const std::string bytes = test_env::read_file(path);
  ASSERT_GT(bytes.size(), 512u + 10u);
  EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\0'));
  FSSpec spec{};
  fspath_set(&spec, path);
  ComponentInstance gi = nullptr;
  ASSERT_EQ(GetGraphicsImporterForFile(&spec, &gi), noErr);
  Rect bounds{};
  GraphicsImportGetNaturalBounds(gi, &bounds);
  EXPECT_EQ(bounds.right - bounds.left, kW);
  EXPECT_EQ(bounds.bottom - bounds.top, kH);
  GWorldPtr g = nullptr;
  Rect r{0, 0, kH, kW};
  ASSERT_EQ(gworld_create(&g, &r, 32, nullptr), 0);
  GraphicsImportSetGWorld(gi, g, nullptr);
  EXPECT_EQ(GraphicsImportDraw(gi), noErr);
  CloseComponent(gi);
  expect_shows_pattern(g, 4);
  gworld_dispose(&g);
}

// A still whose name is taken gets a numbered name; the old file stays whole.
TEST_F(stills, a_taken_name_gives_a_numbered_still) {
  test_env::write_file(home.scratch() + "/still.jpg", "old");
  const std::string path = write_still(101, FOUR_CC("jpeg"), 24, ".jpg");
  EXPECT_NE(path, home.scratch() + "/still.jpg");
  EXPECT_EQ(test_env::read_file(home.scratch() + "/still.jpg"), "old");
  EXPECT_EQ(value_of(probe(path, "v:0", "codec_name"), "codec_name"), "mjpeg");
}

TEST_F(stills, formats_without_a_writer_write_nothing) {
  job_options o;
  o.output_format = 106;
  prepare_job(home.scratch(), o);
  pstr_set(g_media.out_name, (home.scratch() + "/still.x").c_str());
  EXPECT_EQ(stills_write(0), -1);
  EXPECT_EQ(stills_write(1), -1);
  EXPECT_EQ(stills_write_JPEG(&g_media.out_spec), -1) << "no compressed frame";
  EXPECT_EQ(stills_write_GIF(&g_media.out_spec, nullptr), -1);
}

}  // namespace
