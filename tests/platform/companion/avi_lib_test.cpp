// The companion library's AVI services: files written with its compressors and
// sound codecs read back by ffprobe and decoded by ffmpeg, files made by ffmpeg read
// through its reader and compared with ffmpeg's own frames, damaged headers refused,
// and the options dialog over an encoder's own options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/options_dialog.h"
#include "platform/responder.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

// Checks the AVI services in both directions against the ffmpeg tools. Writing goes through slot
// 0: create the file, set up sound and video, compress and write each frame, then close both
// streams and finish the file before ffprobe looks at it. Reading opens a file made by ffmpeg,
// fetches frames by number and compares their bottom-up B G R x pixels with ffmpeg's top-down R G
// B; each bitmap is deleted after use and the reader closed last. Damaged copies of such a file
// must fail to open, and the options dialog is answered by scripted responses.
std::string probe_value(const std::string& path, const std::string& stream, const std::string& entry) {
  std::string out;
  test_env::run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                    " -of csv=p=0 " + shell_quote(path),
                &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// A bottom-up 32-bit frame (B, G, R, x) of a moving gradient.
void paint(std::vector<uint8_t>* pixels, int w, int h, int n) {
  // Row 0 of the buffer is the bottom of the picture. At 64x48 over 15 frames no channel wraps:
  // the highest values are 63 * 2 + 14 * 4 = 182 for blue, 94 for green and 170 for red.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels->data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(x * 2 + n * 4);
      p[1] = uint8_t(y * 2);
      p[2] = uint8_t(128 + n * 3);
      p[3] = 0;
    }
}

// One pairing of a compressor with a sound codec, and the names ffprobe must report for them.
struct write_case {
  const char* fourcc;
  const char* video_codec;  // ffprobe's name
  // The WAVE format tag of the sound codec, such as 1 for PCM or 85 for MP3.
  UInt32 tag;
  const char* audio_codec;
  int bits, channels;
};

// GoogleTest finds this by its name and signature and uses it to print a failing parameter
// readably instead of as raw bytes.
void PrintTo(const write_case& c, std::ostream* os) { *os << c.fourcc << " " << c.audio_codec; }

class AviLibrary : public ::testing::TestWithParam<write_case> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without the tool reports a
    // skip and not a failure.
    if (!test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  }
  test_env::ProgramFolder folder_;
};

// One second of 15 frames at 64x48 with a second of sound, through every
// compressor and sound codec pairing of the table: ffprobe reads the codec and tag,
// ffmpeg decodes every frame and the sound without an error.
TEST_P(AviLibrary, WritesAFileFfmpegReadsWhole) {
  const write_case& c = GetParam();
  const std::string path = folder_.scratch() + "/out.avi";
  const int w = 64, h = 48, rate = 22050;
  // FOUR_CC is given literals elsewhere, which are arrays of five chars with the terminator. The
  // cast turns the pointer back into such an array, so every fourcc in the table must have exactly
  // four characters; hence the space in "DIB ".
  const UInt32 fourcc = FOUR_CC(*reinterpret_cast<const char(*)[5]>(c.fourcc));
  ASSERT_TRUE(AVI_vcompress_support_this_codec(fourcc));
  ASSERT_TRUE(AVI_media_out_create(0, fourcc, path.c_str(), 1));
  ASSERT_TRUE(AVI_acompress_setup(0, c.bits, rate, 1, c.channels, c.tag, 16000, 15.0f, 600, 600, 1, 0));
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  uint8_t header[40] = {};
  // A BITMAPINFOHEADER laid out by hand, little-endian: its size at 0, width at 4, height at 8,
  // planes at 12 and bits per pixel at 14. The positive height declares bottom-up rows, matching
  // paint. The remaining fields stay zero, which means uncompressed.
  bytes_put_u32le(header, 40);
  bytes_put_u32le(header + 4, w);
  bytes_put_u32le(header + 8, h);
  bytes_put_u16le(header + 12, 1);
  bytes_put_u16le(header + 14, 32);
  // The pixel address is handed over once, here. The frame calls below take no picture, so the
  // vector must not be resized while the sequence runs.
  ASSERT_TRUE(AVI_vcompress_setup(0, header, pixels.data(), w * 4, 24, 5, 15.0f, 700, 600, 600, 1, 40000, 0,
                                  nullptr, 0));
  int keys = 0;
  for (int n = 0; n < 15; ++n) {
    // Repaints in place the buffer the compressor was given at setup; each frame is then
    // compressed before it is written.
    paint(&pixels, w, h, n);
    ASSERT_TRUE(AVI_vcompress_sequence_frame(0));
    EXPECT_GT(AVI_vcompress_sequence_frame_size(0), 0);
    SInt32 key = 0;
    AVI_vcompress_sequence_frame_stats(0, 0, 0, &key, 0);
    // Any nonzero flag counts as one key frame. At least one is required, since decoding has to
    // start somewhere.
    keys += key != 0;
    ASSERT_TRUE(AVI_video_out_write_frame(0));
  }
  EXPECT_GE(keys, 1);
  std::vector<int16_t> sound(size_t(rate) * c.channels);
  // Samples are interleaved, and the integer division gives both channels of a stereo pair the
  // same value: with two channels, i = 4 and i = 5 both use step 2.
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t(8000 * std::sin(double(i / c.channels) * 0.05));
  // The count is per channel: for stereo the vector holds 44100 values but 22050 is passed.
  ASSERT_TRUE(AVI_acompress_compress(0, sound.data(), rate, 0));
  ASSERT_TRUE(AVI_acompress_out_write(0));
  EXPECT_TRUE(AVI_video_out_close(0));
  EXPECT_TRUE(AVI_vcompress_teardown());
  EXPECT_TRUE(AVI_acompress_close(0));
  // The file is finished only after both streams are closed, and probed only after that.
  ASSERT_TRUE(AVI_media_out_finish(0));

  EXPECT_EQ(probe_value(path, "v:0", "codec_name"), c.video_codec);
  // The uncompressed row is judged by its codec name alone; for the others the tag in the file
  // must be the fourcc asked for.
  if (std::string(c.fourcc) != "DIB ") EXPECT_EQ(probe_value(path, "v:0", "codec_tag_string"), c.fourcc);
  EXPECT_EQ(probe_value(path, "a:0", "codec_name"), c.audio_codec);
  EXPECT_EQ(probe_value(path, "a:0", "channels"), std::to_string(c.channels));
  std::string frames;
  // With -count_frames ffprobe reads the stream and counts what it decodes, so the 15 does not
  // rest on a number in the header.
  test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                    shell_quote(path),
                &frames);
  EXPECT_EQ(std::atoi(frames.c_str()), 15);
  // -xerror turns a decoding error into a failing exit code; the null output throws the decoded
  // result away.
  EXPECT_EQ(test_env::run("ffmpeg -v error -xerror -i " + shell_quote(path) + " -f null -"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviLibrary,
    ::testing::Values(write_case{"cvid", "cinepak", 1, "pcm_s16le", 16, 2},
                      write_case{"MSVC", "msvideo1", 1, "pcm_u8", 8, 1},
                      write_case{"MJPG", "mjpeg", 17, "adpcm_ima_wav", 16, 2},
                      write_case{"XVID", "mpeg4", 2, "adpcm_ms", 16, 1},
                      write_case{"MP42", "msmpeg4v2", 6, "pcm_alaw", 16, 1},
                      write_case{"MP43", "msmpeg4v3", 7, "pcm_mulaw", 16, 2},
                      write_case{"WMV2", "wmv2", 85, "mp3", 16, 2},
                      write_case{"HFYU", "huffyuv", 1, "pcm_s16le", 16, 1},
                      write_case{"DIB ", "rawvideo", 1, "pcm_s16le", 16, 1}),
    [](const ::testing::TestParamInfo<write_case>& i) {
      // GoogleTest accepts only letters, digits and underscores in these names, so the padding
      // space is dropped: "DIB " with tag 1 becomes "DIB_1".
      std::string n = i.param.fourcc;
      while (!n.empty() && n.back() == ' ') n.pop_back();
      return n + "_" + std::to_string(i.param.tag);
    });

TEST(AviLibraryCodecs, CapabilitiesAndDimensions) {
  EXPECT_FALSE(AVI_vcompress_support_this_codec(FOUR_CC("IV50")));
  EXPECT_FALSE(AVI_vcompress_support_this_codec(FOUR_CC("TM20")));
  // The result is 0 for a usable size, 2 when the width is at fault and 3 when the height is.
  // Cinepak works in blocks of four: 322 leaves a remainder of 2 and gives 2, 242 does too and
  // gives 3. For WMV1 at 321x241 both are odd, and the width is what gets reported.
  EXPECT_EQ(AVI_vcompress_codec_check_dimensions(FOUR_CC("cvid"), 322, 240, 24), 2);
  EXPECT_EQ(AVI_vcompress_codec_check_dimensions(FOUR_CC("cvid"), 320, 242, 24), 3);
  EXPECT_EQ(AVI_vcompress_codec_check_dimensions(FOUR_CC("cvid"), 320, 240, 24), 0);
  EXPECT_EQ(AVI_vcompress_codec_check_dimensions(FOUR_CC("WMV1"), 321, 241, 24), 2);
  EXPECT_EQ(AVI_vcompress_codec_check_dimensions(FOUR_CC("MP43"), 321, 241, 24), 0);
  EXPECT_TRUE(AVI_vcompress_codec_check_bit_depth(FOUR_CC("MJPG"), 16));
  EXPECT_FALSE(AVI_vcompress_codec_check_bit_depth(FOUR_CC("MJPG"), 8));
  EXPECT_FALSE(AVI_acompress_supports_stereo(49));
  EXPECT_TRUE(AVI_acompress_supports_depth(1, 8));
  EXPECT_FALSE(AVI_acompress_supports_depth(17, 8));
  // MP3's rates at 44.1 kHz are MPEG-1 Layer III's.
  static std::vector<UInt32> rates;
  rates.clear();
  uint8_t record[8];
  // The callback is a plain function pointer, so the lambda can capture nothing; that is why the
  // list it fills is static. The rate is read from the first four bytes of the record, in bits per
  // second.
  ASSERT_TRUE(AVI_acompress_enum_datarate(85, 16, 44100, 2, [](uint8_t* r) { rates.push_back(bytes_get_u32le(r)); },
                                          record));
  ASSERT_FALSE(rates.empty());
  EXPECT_EQ(rates.front(), 32000u);
  EXPECT_EQ(rates.back(), 320000u);
  rates.clear();
  ASSERT_TRUE(AVI_acompress_enum_datarate(1, 8, 11025, 1, [](uint8_t* r) { rates.push_back(bytes_get_u32le(r)); },
                                          record));
  // PCM has a single rate, fixed by the format: 11025 samples * 8 bits * 1 channel = 88200.
  EXPECT_EQ(rates, std::vector<UInt32>{88200});
}

// --- reading ---

class AviReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    path_ = folder_.scratch() + "/src.avi";
    // Two seconds at 15 frames a second give 30 pictures with a key frame at least every 10. "-bf
    // 0" rules out B-frames, so chunks lie in display order here.
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=s=160x120:r=15:d=2 -f lavfi -i "
                            "sine=r=22050:d=2 -c:v mpeg4 -g 10 -bf 0 -q:v 3 -c:a libmp3lame " +
                            shell_quote(path_)),
              0);
  }
  // ffmpeg's own picture shown at frame slot n, top row first, R G B: the last frame
  // starting at or before it (ffmpeg leaves slot 1 of this file an empty chunk).
  std::string ffmpeg_frame(int n) {
    std::string all;
    // The filter lets through every frame up to slot n, and the last one in the output is the
    // answer. The comma is escaped because a bare one would end the filter.
    test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(path_) + " -vf " +
                      shell_quote("select=lte(pts\\," + std::to_string(n) + ")") +
                      " -vsync passthrough -f rawvideo -pix_fmt rgb24 -",
                  &all);
    const size_t frame = 160 * 120 * 3;
    // Short output gives an empty string, which the caller's size check catches; without this the
    // subtraction would wrap and substr would throw.
    return all.size() < frame ? std::string() : all.substr(all.size() - frame);
  }
  test_env::ProgramFolder folder_;
  std::string path_;
};

TEST_F(AviReader, FramesInAnyOrderMatchFfmpegsOwn) {
  void* reader = nullptr;
  SInt32 rate = 0, scale = 0, w = 0, h = 0, frames = 0;
  UInt32 fourcc = 0;
  ASSERT_EQ(AVI_read_open(path_.c_str(), &reader, &rate, &scale, &fourcc, &w, &h, &frames, -8961), 0);
  EXPECT_EQ(double(rate) / scale, 15.0);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  EXPECT_GE(frames, 30);
  EXPECT_EQ(fourcc, FOUR_CC("FMP4"));
  // The order mixes steps forward, a jump into the middle of a group (17) and steps back (16 and
  // 3), where the frames needed come before the one last shown.
  for (int n : {0, 1, 2, 17, 16, 29, 3}) {
    void* bitmap = nullptr;
    uint8_t* bits = nullptr;
    SInt32 row = 0, depth = 0;
    ASSERT_EQ(AVI_read_getframe(n, &bitmap, reader, &bits, &row, &depth, 0, 0, 0, 0, 0), 0) << n;
    EXPECT_EQ(depth, 32);
    const std::string want = ffmpeg_frame(n);
    ASSERT_EQ(want.size(), size_t(160 * 120 * 3));
    double err = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        // The reader's rows run upwards, so picture row 0 is buffer row 119. The stride is the one
        // the reader reports.
        const uint8_t* p = bits + size_t(119 - y) * size_t(row) + size_t(x) * 4;  // bottom-up B G R
        const uint8_t* q = reinterpret_cast<const uint8_t*>(want.data()) + (size_t(y) * 160 + x) * 3;
        err += std::abs(p[2] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[0] - q[2]);
      }
    // The mean difference per channel must stay under 3 of 255, which leaves room for rounding in
    // the colour conversion.
    EXPECT_LT(err / (160 * 120 * 3), 3.0) << "frame " << n;
    AVI_read_getframe_delete_hbitmap(bitmap);
  }
  // A crop gives that part alone.
  void* bitmap = nullptr;
  uint8_t* bits = nullptr;
  SInt32 row = 0, depth = 0;
  // The last four numbers are top 10, left 20, bottom 50 and right 100, so a row is (100 - 20) * 4
  // = 320 bytes.
  ASSERT_EQ(AVI_read_getframe(5, &bitmap, reader, &bits, &row, &depth, 1, 10, 20, 50, 100), 0);
  EXPECT_EQ(row, 80 * 4);
  AVI_read_getframe_delete_hbitmap(bitmap);
  // Top and bottom are both 50, so the crop has no rows and is refused.
  EXPECT_NE(AVI_read_getframe(5, &bitmap, reader, &bits, &row, &depth, 1, 50, 20, 50, 100), 0);
  // A number past the end is not an error: it gives the last frame.
  ASSERT_EQ(AVI_read_getframe(500, &bitmap, reader, &bits, &row, &depth, 0, 0, 0, 0, 0), 0) << "the last frame";
  AVI_read_getframe_delete_hbitmap(bitmap);
  AVI_read_close(reader);
}

// Files of a codec that reorders its pictures (B-frames) keep their chunks in
// decode order: every chunk still gives one picture, in display order, equal to
// ffmpeg's, read forward and jumping about (onto key frames and onto the pictures
// shown before a key frame but sent after it, which need the group before). A
// larger picture is decoded on frame threads, which hold pictures back too.
TEST(AviReaderReordered, EveryChunkShowsFfmpegsPictureInDisplayOrder) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  struct Case {
    int W, H;
    const char* codec;
  } cases[] = {
      {160, 120, "-c:v mpeg4 -q:v 4 -g 12 -bf 2"},
      {160, 120, "-f lavfi -i sine=r=44100:d=2 -c:v mpeg4 -q:v 4 -bf 2 -c:a libmp3lame -ac 2"},
      {160, 120, "-c:v mpeg4 -q:v 4 -g 10 -bf 1 -flags +cgop -sc_threshold 1000000000"},
      {160, 120, "-c:v libx264 -g 12 -bf 3 -pix_fmt yuv420p"},
      {640, 360, "-c:v mpeg4 -q:v 4 -g 12 -bf 2"},
      {640, 360, "-c:v libx264 -preset ultrafast -g 12 -bf 3 -pix_fmt yuv420p"},
  };
  for (const Case& c : cases) {
    const int W = c.W, H = c.H;
    const size_t kFrame = size_t(W) * H * 3;
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " " + c.codec);
    const std::string path = folder.scratch() + "/reordered.avi";
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=" + std::to_string(W) + "x" +
                            std::to_string(H) + ":r=25:d=2 " + c.codec + " " + shell_quote(path)),
              0);
    std::string all;
    // All pictures are decoded once, in display order, so picture n starts at n * kFrame. Two
    // seconds at 25 a second make 50.
    test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(path) + " -vsync passthrough -f rawvideo -pix_fmt rgb24 -",
                  &all);
    const int frames = int(all.size() / kFrame);
    ASSERT_EQ(frames, 50);
    void* reader = nullptr;
    SInt32 rate = 0, scale = 0, w = 0, h = 0, count = 0;
    UInt32 fourcc = 0;
    ASSERT_EQ(AVI_read_open(path.c_str(), &reader, &rate, &scale, &fourcc, &w, &h, &count, -8961), 0);
    EXPECT_EQ(count, frames);
    // The first read lands on a picture sent after the key frame before it.
    std::vector<int> order{11};
    for (int n = 0; n < frames; ++n) order.push_back(n);
    // After the forward run come jumps both ways, including the first and last pictures, so a read
    // cannot lean on its neighbour having just been decoded.
    for (int n : {37, 12, 13, 26, 0, 49, 19, 23, 35, 22, 10}) order.push_back(n);
    for (int n : order) {
      void* bitmap = nullptr;
      uint8_t* bits = nullptr;
      SInt32 row = 0, depth = 0;
      ASSERT_EQ(AVI_read_getframe(n, &bitmap, reader, &bits, &row, &depth, 0, 0, 0, 0, 0), 0) << n;
      double err = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const uint8_t* p = bits + size_t(H - 1 - y) * size_t(row) + size_t(x) * 4;  // bottom-up B G R
          const uint8_t* q = reinterpret_cast<const uint8_t*>(all.data()) + size_t(n) * kFrame + (size_t(y) * W + x) * 3;
          err += std::abs(p[2] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[0] - q[2]);
        }
      EXPECT_LT(err / double(kFrame), 3.0) << "frame " << n;
      AVI_read_getframe_delete_hbitmap(bitmap);
    }
    AVI_read_close(reader);
  }
}

// Offset of the first video 'strh' chunk's body in a file.
size_t strh_body(const std::string& f) {
  // The chunk's four-letter name and its four-byte length come before the body, hence the 8. Zero
  // can stand for "not found", because a body found this way starts at 8 or later.
  size_t at = f.find("strh");
  return at == std::string::npos ? 0 : at + 8;
}

TEST_F(AviReader, DamagedHeadersAreRefusedWithoutReading) {
  const std::string file = test_env::read_file(path_);
  // The damage functions count back and forward from this offset; at 0 the length field at -4
  // would lie before the string.
  ASSERT_GT(strh_body(file), 0u);
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    SInt32 want;
  } cases[] = {
      {"scale 0", [](std::string* f) { bytes_put_u32le(f->data() + strh_body(*f) + 20, 0); }, -8962},
      {"rate 0", [](std::string* f) { bytes_put_u32le(f->data() + strh_body(*f) + 24, 0); }, -8962},
      {"header list past the file",
       [](std::string* f) { bytes_put_u32le(f->data() + f->find("LIST") + 4, 0x7fffff00); }, -8961},
      {"stream header past its list",
       [](std::string* f) { bytes_put_u32le(f->data() + strh_body(*f) - 4, 0x100000); }, -8961},
      {"not an AVI file", [](std::string* f) { std::memcpy(f->data() + 8, "WAVE", 4); }, -993},
      {"cut inside the headers", [](std::string* f) { f->resize(100); }, -8961},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one fault never hides behind another.
    std::string f = file;
    c.damage(&f);
    const std::string p = folder_.scratch() + "/bad.avi";
    test_env::write_file(p, f);
    void* reader = nullptr;
    SInt32 rate = 0, scale = 0, w = 0, h = 0, n = 0;
    UInt32 fourcc = 0;
    EXPECT_EQ(AVI_read_open(p.c_str(), &reader, &rate, &scale, &fourcc, &w, &h, &n, -8961), c.want) << c.what;
    // The pointer stays null after a refusal, so there is no reader to close.
    EXPECT_EQ(reader, nullptr) << c.what;
  }
}

// --- the options dialog ---

TEST(OptionsDialog, BuiltFromTheEncodersOptionsAndAnsweredByTheResponder) {
  std::vector<options_entry> e = options_of_encoder("mjpeg");
  ASSERT_FALSE(e.empty());
  // The pointer returned leads into e, so it holds only while that vector is left unchanged.
  auto find = [&](const std::string& n) -> const options_entry* {
    for (const options_entry& x : e)
      if (x.name == n) return &x;
    return nullptr;
  };
  const options_entry* huffman = find("huffman");
  ASSERT_NE(huffman, nullptr);
  EXPECT_EQ(huffman->kind, options_entry::k_choice);
  EXPECT_GE(huffman->choices.size(), 2u);

  // Only what differs from the defaults is kept ("optimal" is mjpeg's default).
  std::string values = "huffman=optimal\n";
  EXPECT_TRUE(options_valid(e, values));
  EXPECT_FALSE(options_valid(e, "huffman=nonsense\n"));
  EXPECT_FALSE(options_valid(e, "no_such_option=1\n"));

  responder_script("options", "Motion", responder_answer{1, "", {"huffman=default"}});
  EXPECT_TRUE(options_dialog_run(nullptr, "Motion JPEG Settings", e, &values));
  EXPECT_EQ(values, "huffman=default\n");

  // A refused answer or a cancel keeps the old one whole.
  const std::string kept = values;
  responder_script("options", "Motion", responder_answer{1, "", {"huffman=nonsense"}});
  EXPECT_FALSE(options_dialog_run(nullptr, "Motion JPEG Settings", e, &values));
  // The answer's first value is 0 for a cancel, and then even a valid choice is dropped.
  responder_script("options", "Motion", responder_answer{0, "", {"huffman=default"}});
  EXPECT_FALSE(options_dialog_run(nullptr, "Motion JPEG Settings", e, &values));
  EXPECT_EQ(values, kept);

  // Through the library: the state comes back as the dialog's answer.
  responder_script("options", "Motion JPEG", responder_answer{1, "", {"huffman=default"}});
  SInt32 size = 0;
  // Two steps: this call runs the dialog and gives the size of the resulting state, and
  // AVI_vcompress_options2 then copies the state into a buffer of that size. For
  // "huffman=default\n" that is 16 bytes, with no terminator counted.
  ASSERT_TRUE(AVI_vcompress_options(FOUR_CC("MJPG"), nullptr, nullptr, 0, &size));
  std::string state(size_t(size), '\0');
  ASSERT_TRUE(AVI_vcompress_options2(state.data()));
  EXPECT_EQ(state, "huffman=default\n");
}

}  // namespace
