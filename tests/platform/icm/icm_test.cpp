// Compression sequences of every compressor, written into movies and read back by
// ffprobe and ffmpeg: codec, size, frame count, duration, key frames, and the decoded
// pictures against the source.
#include "platform/quicktime/icm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <set>
#include <sstream>
#include <vector>

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/export.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "one_track_movie.h"
#include "support/test_env.h"
#include "support/test_pattern.h"

namespace {

// 30 frames at 15 a second make exactly 2 seconds, the duration the movie tests expect and the
// divisor the data rate tests use.
constexpr int k_w = test_pattern::kWidth, k_h = test_pattern::kHeight, k_fps = 15, k_frames = 30;

using test_pattern::psnr;
void draw_pattern(GWorldPtr g, int n) { test_pattern::draw(g, n); }
std::vector<uint8_t> pattern_rgb(int n) { return test_pattern::rgb(n); }

// A compressed run of the pattern. frames and key run in parallel, one entry for each frame given.
// desc is made by compress_pattern and belongs to the test, which must dispose of it after the
// last use of the frames, as both the movie writer and the decompressor need it.
struct encoded {
  std::vector<std::string> frames;
  std::vector<bool> key;
  Handle desc = nullptr;
};

// Compresses the pattern; `force_key` frames get codecFlagForceKeyFrame.
OSErr compress_pattern(OSType type, CodecQ spatial, CodecQ temporal, int depth, encoded* out,
                       const std::set<int>& force_key = {0}, int32_t data_rate = 0, Handle settings = nullptr,
                       int32_t packet_size = 0) {
  GWorldPtr g = nullptr;
  Rect r{0, 0, k_h, k_w};
  EXPECT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  out->desc = NewHandle(0);
  ImageSequence seq = 0;
  OSErr err = CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, int16_t(depth), type, nullptr, spatial,
                                    temporal, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(out->desc));
  // Only the world is given back on this path: out->desc has already been allocated and stays with
  // the caller.
  if (err != noErr) {
    DisposeGWorld(g);
    return err;
  }
  // Key frame interval 0 leaves the placing of key frames to the force flag and the temporal
  // quality, which is what the key frame tests count on. All settings go in before the first frame
  // is compressed.
  EXPECT_EQ(SetCSequenceKeyFrameRate(seq, 0), noErr);
  if (settings) EXPECT_EQ(SetCSequenceCodecSettings(seq, settings), noErr);
  if (packet_size) EXPECT_EQ(SetCSequencePreferredPacketSize(seq, packet_size), noErr);
  if (data_rate) {
    // The rate is in bytes per second and the frame duration in milliseconds: 1000 / 15 gives 66
    // in whole numbers. Reading the parameters back shows that the sequence stored the rate it was
    // given.
    DataRateParams p{data_rate, 0, 1000 / k_fps, 0, 1, 1};
    EXPECT_EQ(SetCSequenceDataRateParams(seq, &p), noErr);
    DataRateParams back{};
    EXPECT_EQ(GetCSequenceDataRateParams(seq, &back), noErr);
    EXPECT_EQ(back.dataRate, data_rate);
  }
  // The bound is asked for at lossless quality, whatever quality the sequence runs at, so the
  // buffer is not sized for a smaller frame than the codec may write.
  int32_t max = 0;
  EXPECT_EQ(GetMaxCompressionSize(pm, &r, int16_t(depth), codecLosslessQuality, type, nullptr, &max), noErr);
  std::vector<char> buf(static_cast<size_t>(max));
  for (int n = 0; n < k_frames && err == noErr; ++n) {
    draw_pattern(g, n);
    int32_t size = 0;
    // Starts at 255, so a similarity the compressor never wrote does not pass for a key frame; 0
    // is the answer that marks one.
    uint8_t sim = 255;
    err = CompressSequenceFrame(seq, pm, &r, force_key.count(n) ? codecFlagForceKeyFrame : 0, buf.data(), &size,
                                &sim, nullptr);
    out->frames.emplace_back(buf.data(), size_t(size));
    out->key.push_back(sim == 0);
  }
  EXPECT_EQ(CDSequenceEnd(seq), noErr);
  DisposeGWorld(g);
  return err;
}

// Writes the frames as a movie of 15 frames a second.
void write_movie(const std::string& path, const encoded& e) {
  // The track counts 600 units a second, so each frame lasts 600 / 15 = 40 units and 30 frames
  // last 1200 units, or 2 seconds. Track width and height are 16.16 fixed point, hence the shifts
  // by 16.
  write_one_track_movie(path, VideoMediaType, 600, k_w << 16, k_h << 16, 0, [&](Media md) {
    for (size_t n = 0; n < e.frames.size(); ++n) {
      Handle h = NewHandle(Size(e.frames[n].size()));
      std::memcpy(*h, e.frames[n].data(), e.frames[n].size());
      // Delta frames are flagged as not sync, so the movie's sample table says the same about key
      // frames as the compressor's similarity did.
      EXPECT_EQ(AddMediaSample(md, h, 0, uint32_t(e.frames[n].size()), 600 / k_fps,
                               reinterpret_cast<SampleDescriptionHandle>(e.desc), 1,
                               int16_t(e.key[n] ? 0 : mediaSampleNotSync), nullptr),
                noErr);
      DisposeHandle(h);
    }
  });
}

// Returns bare values, one to a line, with neither section wrappers nor key names. Counting frames
// makes ffprobe decode the stream, so nb_read_frames is a count of frames really read and not a
// header field. The exit status is not looked at; a failed run shows up as missing lines in the
// caller's comparison.
std::string probe(const std::string& path, const std::string& entries) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                    " -of default=nw=1:nk=1 " + test_env::shell_quote(path),
                &out);
  return out;
}

// One compressor at one depth. min_psnr is the floor for the worst decoded frame, so it is set by
// what each format loses: a few colours for 8 bits, chroma subsampling for the video codecs.
struct codec_case {
  const char* type;
  const char* ffname;
  int depth;
  CodecQ spatial;
  double min_psnr;  // 99: exact
};

const codec_case k_cases[] = {
    {"raw ", "rawvideo", 32, codecNormalQuality, 99},
    {"raw ", "rawvideo", 24, codecNormalQuality, 99},
    {"rle ", "qtrle", 24, codecNormalQuality, 99},
    {"rle ", "qtrle", 32, codecNormalQuality, 99},
    {"png ", "png", 24, codecNormalQuality, 99},
    {"rpza", "rpza", 16, codecNormalQuality, 28},
    {"smc ", "smc", 8, codecNormalQuality, 22},
    {"cvid", "cinepak", 24, codecNormalQuality, 24},
    {"SVQ1", "svq1", 24, codecHighQuality, 21},
    {"jpeg", "mjpeg", 24, codecHighQuality, 32},
    {"h263", "h263", 24, codecHighQuality, 26},
    {"mp4v", "mpeg4", 24, codecHighQuality, 26},
    {"avc1", "h264", 24, codecHighQuality, 34},
};

class compressors : public ::testing::TestWithParam<codec_case> {
 protected:
  test_env::ProgramFolder folder_;
};

// Takes one case from compression to a movie and back through outside tools, so a mistake in the
// description, the sample table or the bitstream shows even if our own decoder would accept it.
// The tools and the compressor are looked for first, and a missing one skips the case instead of
// failing it.
TEST_P(compressors, movie_reads_back_and_decodes_close_to_the_source) {
  if (!test_env::have_tool("ffprobe") || !test_env::have_tool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const codec_case& c = GetParam();
  OSType type = bytes_get_u32be(c.type);
  // Zero fields match anything, so the search is by component type and codec type alone.
  ComponentDescription want{compressorComponentType, type, 0, 0, 0};
  if (!FindNextComponent(nullptr, &want)) GTEST_SKIP() << "compressor not offered";
  encoded e;
  ASSERT_EQ(compress_pattern(type, c.spatial, codecNormalQuality, c.depth, &e), noErr);
  ASSERT_EQ(int(e.frames.size()), k_frames);
  // The pointer reaches into the handle's block, so it may be used only until the handle is
  // disposed of below, after the movie is written.
  auto* d = reinterpret_cast<ImageDescription*>(*e.desc);
  EXPECT_EQ(d->cType, type);
  EXPECT_EQ(d->width, k_w);
  EXPECT_EQ(d->height, k_h);
  EXPECT_TRUE(e.key[0]) << "the first frame is a key frame";
  std::string path = folder_.scratch() + "/out.mov";
  write_movie(path, e);
  DisposeHandle(e.desc);

  std::istringstream info(probe(path, "stream=codec_name,width,height,nb_read_frames,r_frame_rate:format=duration"));
  std::string name, w, h, rate, frames, duration;
  // ffprobe prints fields in its own order, not the order they were asked for: the frame rate
  // comes before the count of frames read, although the request names them the other way round.
  std::getline(info, name), std::getline(info, w), std::getline(info, h), std::getline(info, rate),
      std::getline(info, frames), std::getline(info, duration);
  EXPECT_EQ(name, c.ffname);
  EXPECT_EQ(w, std::to_string(k_w));
  EXPECT_EQ(h, std::to_string(k_h));
  EXPECT_EQ(rate, "15/1");
  EXPECT_EQ(frames, std::to_string(k_frames));
  // An empty answer becomes "0" so that std::stod does not throw, and a missing duration is
  // reported as an ordinary mismatch with 2.0.
  EXPECT_NEAR(std::stod(duration.empty() ? "0" : duration), 2.0, 0.01);

  std::string raw;
  // ffmpeg writes the frames back to back with no header, so frame n starts at n * frame_bytes.
  // The size check must come before the loop, which would otherwise read past the end when frames
  // are missing.
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) + " -f rawvideo -pix_fmt rgb24 -", &raw);
  const size_t frame_bytes = size_t(k_w) * k_h * 3;
  ASSERT_EQ(raw.size(), frame_bytes * k_frames);
  // 99 is the table's mark for an exact match, and the poorest frame pulls the value down. A
  // lossless case must therefore still stand at 99 after all 30 frames, while a lossy one need
  // only stay at or above its floor.
  double worst = 99;
  for (int n = 0; n < k_frames; ++n) {
    std::vector<uint8_t> want_rgb = pattern_rgb(n);
    worst = std::min(worst, psnr(want_rgb, reinterpret_cast<const uint8_t*>(raw.data()) + frame_bytes * size_t(n),
                                 frame_bytes));
  }
  if (c.min_psnr >= 99)
    EXPECT_EQ(worst, 99) << "a lossless codec gives the source back exactly";
  else
    EXPECT_GE(worst, c.min_psnr);
}

// gtest accepts only letters, digits and underscores in these names, so the padding spaces of a
// type are stripped: "raw " at 32 bits becomes raw_32. The depth keeps the two "raw " and the two
// "rle " cases apart, since names must be unique.
INSTANTIATE_TEST_SUITE_P(all, compressors, ::testing::ValuesIn(k_cases), [](const auto& info) {
  std::string s = info.param.type;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "_" + std::to_string(info.param.depth);
});

// Temporal codecs place key frames only where they are forced.
TEST(compress_sequence, key_frames_fall_where_forced) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP() << "no ffprobe";
  test_env::ProgramFolder folder;
  for (const char* t : {"cvid", "mp4v", "avc1", "h263", "SVQ1"}) {
    SCOPED_TRACE(t);
    OSType type = bytes_get_u32be(t);
    encoded e;
    ASSERT_EQ(compress_pattern(type, codecNormalQuality, codecNormalQuality, 24, &e, {0, 10, 25}), noErr);
    std::vector<int> keys;
    for (int n = 0; n < k_frames; ++n)
      if (e.key[n]) keys.push_back(n);
    // This list comes from the compressor's own similarity answers; the check further down asks a
    // decoder the same question, so the two must agree on frames 0, 10 and 25.
    EXPECT_EQ(keys, (std::vector<int>{0, 10, 25}));
    std::string path = folder.scratch() + "/keys.mov";
    write_movie(path, e);
    DisposeHandle(e.desc);
    // Skips only the decoder's view; the compressor's answers were checked above and the
    // description is already disposed of.
    if (type == FOUR_CC("cvid")) continue;  // its decoder reports no picture types
    // The decoder's own view of the frames, not the sample table's.
    std::istringstream types(probe(path, "frame=pict_type"));
    // Each output line is one frame's picture type, so the line number is the frame number and the
    // lines reading "I" give the intra frames.
    std::vector<int> intra;
    std::string line;
    for (int n = 0; std::getline(types, line); ++n)
      if (line == "I") intra.push_back(n);
    EXPECT_EQ(intra, (std::vector<int>{0, 10, 25}));
  }
}

TEST(compress_sequence, temporal_quality_zero_makes_every_frame_a_key_frame) {
  // Only frame 0 is forced here, the default of compress_pattern, so the other 29 key frames can
  // come only from the temporal quality of 0.
  encoded e;
  ASSERT_EQ(compress_pattern(FOUR_CC("mp4v"), codecNormalQuality, 0, 24, &e), noErr);
  for (int n = 0; n < k_frames; ++n) EXPECT_TRUE(e.key[n]) << n;
  DisposeHandle(e.desc);
}

// A codec that constrains the data rate lands near the rate it was given.
TEST(compress_sequence, rate_constraining_codecs_keep_the_data_rate) {
  for (const char* t : {"mp4v", "avc1", "h263"}) {
    SCOPED_TRACE(t);
    CodecInfo info{};
    ASSERT_EQ(GetCodecInfo(&info, bytes_get_u32be(t), nullptr), noErr);
    ASSERT_TRUE(info.compressFlags & codecInfoDoesRateConstrain);
    encoded e;
    const int32_t rate = 30000;  // bytes per second, well within reach at this size
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecHighQuality, codecNormalQuality, 24, &e, {0}, rate), noErr);
    size_t total = 0;
    for (auto& f : e.frames) total += f.size();
    double per_second = double(total) / (double(k_frames) / k_fps);
    // With a rate of 30000 and a tolerance of 40 percent, the average may lie between 18000 and
    // 42000 bytes a second, which is 36000 to 84000 bytes for the whole 2 seconds.
    EXPECT_NEAR(per_second, rate, rate * 0.4);
    DisposeHandle(e.desc);
  }
}

TEST(compress_sequence, spatial_quality_orders_frame_sizes) {
  for (const char* t : {"jpeg", "mp4v", "avc1"}) {
    SCOPED_TRACE(t);
    encoded lo, hi;
    // Temporal quality 0 makes every frame stand alone, so frame 5 is compared on spatial quality
    // only, with no delta coding to hide the difference. The top quality must cost more than twice
    // the bytes of the low one.
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecLowQuality, 0, 24, &lo), noErr);
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecMaxQuality, 0, 24, &hi), noErr);
    EXPECT_LT(lo.frames[5].size() * 2, hi.frames[5].size());
    DisposeHandle(lo.desc);
    DisposeHandle(hi.desc);
  }
}

TEST(compress_sequence, refuses_what_it_cannot_do) {
  GWorldPtr g = nullptr;
  Rect r{0, 0, 16, 16};
  ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  Handle desc = NewHandle(0);
  auto* idh = reinterpret_cast<ImageDescriptionHandle>(desc);
  // Starts at a value other than 0, so the check after the refusal shows that a failed begin
  // clears the caller's sequence.
  ImageSequence seq = 7;
  EXPECT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, FOUR_CC("zzzz"), nullptr, 512, 512, 0,
                                  nullptr, 0, idh),
            noCodecErr);
  EXPECT_EQ(seq, 0);
  // Top and bottom are both 0: a rectangle 16 wide with no rows.
  Rect empty{0, 0, 0, 16};
  EXPECT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &empty, nullptr, 24, FOUR_CC("jpeg"), nullptr, 512, 512, 0,
                                  nullptr, 0, idh),
            paramErr);
  ASSERT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, FOUR_CC("jpeg"), nullptr, 512, 512, 0,
                                  nullptr, 0, idh),
            noErr);
  std::vector<char> buf(1 << 16);
  int32_t size = 0;
  // This one lies inside the pixel map, so its size of 8 by 8 against the sequence's 16 by 16 is
  // the only reason to refuse it.
  Rect other{0, 0, 8, 8};
  EXPECT_EQ(CompressSequenceFrame(seq, pm, &other, 0, buf.data(), &size, nullptr, nullptr), paramErr)
      << "a frame of another size than the sequence's";
  // This one has the right size, 16 by 16, but its bottom and right edges at 24 pass the map's 16,
  // so only the bounds check can refuse it.
  Rect outside{8, 8, 24, 24};
  EXPECT_EQ(CompressSequenceFrame(seq, pm, &outside, 0, buf.data(), &size, nullptr, nullptr), paramErr)
      << "a rectangle beyond the pixel map";
  // The same sequence still takes a proper frame after two refusals, so a refused frame must leave
  // it usable. The similarity pointer may be null.
  EXPECT_EQ(CompressSequenceFrame(seq, pm, &r, 0, buf.data(), &size, nullptr, nullptr), noErr);
  EXPECT_GT(size, 0);
  EXPECT_EQ(CDSequenceEnd(seq), noErr);
  EXPECT_EQ(CDSequenceEnd(seq), paramErr) << "a sequence ends once";
  // An ended sequence is turned down for frames as well as for a second end, so a stale number
  // must not reach a freed encoder.
  EXPECT_EQ(CompressSequenceFrame(seq, pm, &r, 0, buf.data(), &size, nullptr, nullptr), paramErr);
  DisposeHandle(desc);
  DisposeGWorld(g);
}

TEST(codec_info, answers_what_each_compressor_does) {
  struct row {
    const char* type;
    bool temporal, rate;
    int32_t depth;
  };
  // depth is one flag that must be among the formats offered, not the whole set; the temporal and
  // rate answers, in contrast, must match exactly in both directions.
  const row rows[] = {
      {"raw ", false, false, codecInfoDepth32}, {"rle ", true, false, codecInfoDepth24},
      {"jpeg", false, false, codecInfoDepth24}, {"smc ", false, false, codecInfoDepth8},
      {"cvid", true, true, codecInfoDepth24},   {"avc1", true, true, codecInfoDepth24},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    CodecInfo info{};
    ASSERT_EQ(GetCodecInfo(&info, bytes_get_u32be(r.type), nullptr), noErr);
    // typeName is a Pascal string, so its first byte is the length, and a value above 0 means that
    // a name is there.
    EXPECT_GT(info.typeName[0], 0);
    EXPECT_EQ(info.vendor, int32_t(FOUR_CC("appl")));
    EXPECT_EQ(bool(info.compressFlags & codecInfoDoesTemporal), r.temporal);
    EXPECT_EQ(bool(info.compressFlags & codecInfoDoesRateConstrain), r.rate);
    EXPECT_TRUE(info.formatFlags & r.depth);
  }
  CodecInfo info{};
  EXPECT_EQ(GetCodecInfo(&info, FOUR_CC("SVQ1"), nullptr), noErr);
  EXPECT_EQ(info.vendor, int32_t(FOUR_CC("SVis")));
  EXPECT_EQ(GetCodecInfo(&info, FOUR_CC("zzzz"), nullptr), noCodecErr);

  // The qualities go in as wishes and come back as what the codec can do: for JPEG the spatial 300
  // stays as it is and the temporal 700 becomes 0. The pixel map, the rectangle and the time may
  // all be null.
  CodecQ s = 300, t = 700;
  EXPECT_EQ(GetCompressionTime(nullptr, nullptr, 24, FOUR_CC("jpeg"), nullptr, &s, &t, nullptr), noErr);
  EXPECT_EQ(s, 300u) << "JPEG honours spatial quality";
  EXPECT_EQ(t, 0u) << "and has no temporal quality";
  // Asks from both ends of the range: a codec without a quality choice must turn 0 and 1024 into
  // the same value. The temporal pointer is left null here.
  s = 0;
  CodecQ s2 = 1024;
  GetCompressionTime(nullptr, nullptr, 24, FOUR_CC("png "), nullptr, &s, nullptr, nullptr);
  GetCompressionTime(nullptr, nullptr, 24, FOUR_CC("png "), nullptr, &s2, nullptr, nullptr);
  EXPECT_EQ(s, s2) << "PNG has no quality to choose";
}

TEST(codec_info, name_list_holds_every_compressor) {
  CodecNameSpecListPtr list = nullptr;
  ASSERT_EQ(GetCodecNameList(&list, 1), noErr);
  ASSERT_NE(list, nullptr);
  // Type 0 with the compressor component type matches every compressor, so the list's count is
  // held against the component registry itself.
  ComponentDescription want{compressorComponentType, 0, 0, 0, 0};
  EXPECT_EQ(list->count, CountComponents(&want));
  std::set<OSType> types;
  for (int i = 0; i < list->count; ++i) {
    types.insert(list->list[i].cType);
    ASSERT_NE(list->list[i].name, nullptr);
    // Every entry carries its name twice, as a handle to a Pascal string and as a Pascal string in
    // place, and the two must agree. The length byte of the handle's text goes through uint8_t
    // first, because as a signed char a length above 127 would turn negative and then into a huge
    // size.
    EXPECT_EQ(std::string(*list->list[i].name + 1, size_t(uint8_t((*list->list[i].name)[0]))),
              std::string(reinterpret_cast<char*>(list->list[i].typeName + 1), list->list[i].typeName[0]));
  }
  EXPECT_TRUE(types.count(FOUR_CC("jpeg")));
  EXPECT_TRUE(types.count(FOUR_CC("raw ")));
  EXPECT_EQ(DisposeCodecNameList(list), noErr);
}

// The compressed preview: a decompression sequence draws what was compressed.
TEST(decompress_sequence, draws_the_compressed_frame) {
  for (const char* t : {"jpeg", "rle ", "avc1", "smc "}) {
    SCOPED_TRACE(t);
    encoded e;
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecHighQuality, codecNormalQuality, 24, &e), noErr);
    GWorldPtr g = nullptr;
    Rect r{0, 0, k_h, k_w};
    ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(e.desc), g, nullptr, nullptr,
                                      nullptr, 0, nullptr, 0, 512, nullptr),
              noErr);
    // Frames 0 and 1 are decoded on the way to frame 2, the one compared below, because the delta
    // codecs in this list need their predecessors.
    for (int n = 0; n < 3; ++n)
      ASSERT_EQ(DecompressSequenceFrameS(seq, e.frames[n].data(), int32_t(e.frames[n].size()), 0, nullptr, nullptr),
                noErr);
    EXPECT_EQ(CDSequenceEnd(seq), noErr);
    PixMapHandle pm = GetGWorldPixMap(g);
    // Gathers the picture as packed rgb for psnr: each 32-bit pixel is 0RGB, so the copy starts
    // one byte in and takes three, and the row padding is stepped over.
    std::vector<uint8_t> got(size_t(k_w) * k_h * 3);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    for (int y = 0; y < k_h; ++y)
      for (int x = 0; x < k_w; ++x)
        std::memcpy(&got[(size_t(y) * k_w + x) * 3], base + y * GetPixRowBytes(pm) + x * 4 + 1, 3);
    EXPECT_GE(psnr(pattern_rgb(2), got.data(), got.size()), 22);
    DisposeGWorld(g);
    DisposeHandle(e.desc);
  }
}

// What the completion routines of asynchronous frames were told.
struct completions {
  std::vector<std::pair<OSErr, int16_t>> seen;
};
// refcon carries the address of a completions object as a long, so that object must outlive every
// frame handed over with the record. Entries are added in the order the frames are finished with.
void note_completion(OSErr result, int16_t flags, long refcon) {
  reinterpret_cast<completions*>(refcon)->seen.emplace_back(result, flags);
}

// Copies whole rows, padding included, for k_h rows. It therefore suits only worlds of the
// pattern's height, and two results are comparable only when the worlds share depth and row bytes.
std::vector<uint8_t> pixels_of(GWorldPtr g) {
  PixMapHandle pm = GetGWorldPixMap(g);
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  return std::vector<uint8_t>(base, base + size_t(GetPixRowBytes(pm)) * k_h);
}

// Ties a destination world to the decompression sequence that draws into it. The destructor ends
// the sequence before it disposes of the world it draws to. A test that ends the sequence itself
// must set seq to 0, or it would be ended a second time.
struct decoder {
  GWorldPtr world = nullptr;
  ImageSequence seq = 0;
  decoder(Handle desc, int depth) {
    Rect r{0, 0, k_h, k_w};
    EXPECT_EQ(NewGWorld(&world, int16_t(depth), &r, nullptr, nullptr, 0), noErr);
    EXPECT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), world, nullptr, nullptr,
                                      nullptr, 0, nullptr, 0, 512, nullptr),
              noErr);
  }
  ~decoder() {
    if (seq) CDSequenceEnd(seq);
    DisposeGWorld(world);
  }
};

// A JPEG frame's Huffman tables segments, in order.
std::string huffman_tables(const std::string& jpeg) {
  std::string tables;
  // Begins at 2, past the two-byte start marker, and walks from segment to segment. It stops when
  // fewer than four bytes are left or when the next byte is not 0xff.
  for (size_t i = 2; i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xff;) {
    const uint8_t marker = uint8_t(jpeg[i + 1]);
    // The big-endian length counts its own two bytes but not the two of the marker, so a segment
    // takes 2 + length bytes: length bytes 01 A2 mean 418, and the next marker is 420 bytes on.
    const size_t length = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
    if (marker == 0xc4) tables += jpeg.substr(i, 2 + length);
    // The scan header is the end of the walk: entropy-coded data follows it, which has no segment
    // lengths to step by.
    if (marker == 0xda) break;
    i += 2 + length;
  }
  return tables;
}

// Photo JPEG frames kept in a file carry Huffman tables fitted to each picture;
// frames to be streamed carry the standard tables, the same in every frame. The
// tables change the bytes, never the picture.
TEST(compress_sequence, jpeg_frames_fit_their_tables_unless_they_are_streamed) {
  encoded filed, streamed;
  ASSERT_EQ(compress_pattern(FOUR_CC("jpeg"), codecNormalQuality, 0, 24, &filed), noErr);
  // The two runs differ only in the preferred packet size of 1450, so whatever differs in their
  // bytes comes from the choice between filed and streamed frames.
  ASSERT_EQ(compress_pattern(FOUR_CC("jpeg"), codecNormalQuality, 0, 24, &streamed, {0}, 0, nullptr, 1450), noErr);
  size_t filed_bytes = 0, streamed_bytes = 0;
  for (size_t n = 0; n < filed.frames.size(); ++n) filed_bytes += filed.frames[n].size();
  for (size_t n = 0; n < streamed.frames.size(); ++n) streamed_bytes += streamed.frames[n].size();
  // The fitted tables must save more than a tenth of the bytes over the whole run, their own size
  // in each frame included.
  EXPECT_LT(double(filed_bytes), 0.9 * double(streamed_bytes));
  const std::string standard = huffman_tables(streamed.frames[0]);
  EXPECT_FALSE(standard.empty());
  // Frames 0 and 15 are compared: equal tables in the streamed run, different ones in the filed
  // run, where each picture gets its own.
  EXPECT_EQ(huffman_tables(streamed.frames[k_frames / 2]), standard);
  EXPECT_NE(huffman_tables(filed.frames[0]), standard);
  EXPECT_NE(huffman_tables(filed.frames[0]), huffman_tables(filed.frames[k_frames / 2]));
  for (int n : {0, k_frames / 2}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> pictures[2];
    // Each frame goes to a new decoder, which works for frame 15 too because JPEG frames stand
    // alone. That way the picture compared cannot hold anything left over from an earlier frame.
    for (int k = 0; k < 2; ++k) {
      const encoded& e = k ? streamed : filed;
      decoder d(e.desc, 32);
      ASSERT_EQ(DecompressSequenceFrameS(d.seq, const_cast<char*>(e.frames[size_t(n)].data()),
                                         int32_t(e.frames[size_t(n)].size()), 0, nullptr, nullptr),
                noErr);
      pictures[k] = pixels_of(d.world);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the same picture";
  }
  DisposeHandle(filed.desc);
  DisposeHandle(streamed.desc);
}

// Frames decoded on the sequence's own thread draw exactly what the plain call
// draws, delta frames too, once the caller finds them done; the caller's data is
// its own again as soon as the call returns.
TEST(decompress_sequence, frames_with_a_completion_routine_draw_what_the_plain_call_draws) {
  for (const char* t : {"jpeg", "rle ", "mp4v", "avc1", "cvid", "smc "}) {
    encoded e;
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecHighQuality, codecNormalQuality, 24, &e), noErr);
    for (int depth : {32, 16}) {
      SCOPED_TRACE(std::string(t) + " into " + std::to_string(depth) + " bits");
      decoder plain(e.desc, depth), async(e.desc, depth);
      completions c;
      ICMCompletionProcRecord done{note_completion, reinterpret_cast<long>(&c)};
      for (int n = 0; n < 6; ++n) {
        std::vector<char> data(e.frames[size_t(n)].begin(), e.frames[size_t(n)].end());
        // The plain call must come first: both sequences read the same buffer, and it is
        // overwritten right after the asynchronous call.
        ASSERT_EQ(DecompressSequenceFrameS(plain.seq, data.data(), int32_t(data.size()), 0, nullptr, nullptr), noErr);
        ASSERT_EQ(DecompressSequenceFrameS(async.seq, data.data(), int32_t(data.size()), 0, nullptr, &done), noErr);
        // Spoils the caller's buffer while the frame may still be waiting to be decoded. If the
        // sequence went on reading it after the call returned, the picture would differ from the
        // plain one.
        std::fill(data.begin(), data.end(), char(0x5a));
        while (CDSequenceBusy(async.seq) == 1) {
        }
        ASSERT_EQ(c.seen.size(), size_t(n + 1));
        // Both flags together say that the source data is finished with and that the destination
        // has been drawn. The size check before it shows that the routine runs once for each
        // frame.
        EXPECT_EQ(c.seen.back(), std::make_pair(OSErr(noErr), int16_t(codecCompletionSource | codecCompletionDest)));
        ASSERT_EQ(pixels_of(async.world), pixels_of(plain.world)) << "frame " << n;
      }
      EXPECT_EQ(CDSequenceBusy(plain.seq), 0) << "a sequence without asynchronous frames is never busy";
    }
    DisposeHandle(e.desc);
  }
}

// The destination is drawn only when the caller asks for the frame: a frame
// superseded by the next one or by the sequence's end leaves it alone (the
// destination may be gone by then), and a frame that cannot be decoded is
// reported to its routine.
TEST(decompress_sequence, a_frame_nobody_asked_for_leaves_the_destination_alone) {
  encoded e;
  ASSERT_EQ(compress_pattern(FOUR_CC("jpeg"), codecHighQuality, 0, 24, &e), noErr);
  decoder plain(e.desc, 32), async(e.desc, 32);
  completions c;
  ICMCompletionProcRecord done{note_completion, reinterpret_cast<long>(&c)};
  const auto give = [&](ImageSequence seq, int n, ICMCompletionProcRecord* r) {
    return DecompressSequenceFrameS(seq, e.frames[size_t(n)].data(), int32_t(e.frames[size_t(n)].size()), 0, nullptr,
                                    r);
  };
  const int16_t source = codecCompletionSource, both = codecCompletionSource | codecCompletionDest;
  const std::vector<uint8_t> untouched = pixels_of(async.world);

  // Frame 1 arrives before anyone has asked for frame 0, which is thereby superseded: its routine
  // hears of the source only, without the destination flag, and by the time the second call
  // returns.
  ASSERT_EQ(give(async.seq, 0, &done), noErr);
  ASSERT_EQ(give(async.seq, 1, &done), noErr);
  ASSERT_EQ(c.seen.size(), 1u);
  EXPECT_EQ(c.seen[0], std::make_pair(OSErr(noErr), source));
  EXPECT_EQ(pixels_of(async.world), untouched);
  while (CDSequenceBusy(async.seq) == 1) {
  }
  // Frame 1 can be given to the plain decoder without frame 0, as every JPEG frame is complete in
  // itself.
  ASSERT_EQ(give(plain.seq, 1, nullptr), noErr);
  EXPECT_EQ(pixels_of(async.world), pixels_of(plain.world));
  EXPECT_EQ(CDSequenceBusy(async.seq), 0) << "a frame is drawn once";
  ASSERT_EQ(c.seen.size(), 2u);
  EXPECT_EQ(c.seen[1], std::make_pair(OSErr(noErr), both));

  const std::vector<uint8_t> before_end = pixels_of(async.world);
  // Nobody polls for frame 2 before the sequence ends, so its routine must still be told that the
  // source is free, while the world keeps the pixels of frame 1.
  ASSERT_EQ(give(async.seq, 2, &done), noErr);
  EXPECT_EQ(CDSequenceEnd(async.seq), noErr);
  EXPECT_EQ(CDSequenceBusy(async.seq), paramErr);
  // Already ended above; 0 keeps the decoder's destructor from ending it again.
  async.seq = 0;
  EXPECT_EQ(pixels_of(async.world), before_end);
  ASSERT_EQ(c.seen.size(), 3u);
  EXPECT_EQ(c.seen[2], std::make_pair(OSErr(noErr), source));

  decoder damaged(e.desc, 32);
  const std::vector<uint8_t> blank = pixels_of(damaged.world);
  std::vector<char> garbage(4000);
  // A remainder of 251 is at most 250, so the byte 0xff never occurs and no JPEG marker can turn
  // up by chance. The data begins with 0 and 138, since 7919 leaves 138.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 7919 % 251);
  // The call itself still succeeds, because decoding comes later; the error reaches only the
  // completion routine. That report carries both flags even though the world is left as it was.
  ASSERT_EQ(DecompressSequenceFrameS(damaged.seq, garbage.data(), int32_t(garbage.size()), 0, nullptr, &done), noErr);
  while (CDSequenceBusy(damaged.seq) == 1) {
  }
  ASSERT_EQ(c.seen.size(), 4u);
  EXPECT_EQ(c.seen[3], std::make_pair(OSErr(codecBadDataErr), both));
  EXPECT_EQ(pixels_of(damaged.world), blank);
  DisposeHandle(e.desc);
}

// A 32-bit source is converted where it lies (or, for a codec with delta frames,
// copied with its differences from the last frame summed on the way), its alpha
// ignored; a 16-bit source is copied first. The same colours code to the same
// bytes and likenesses either way, from a rectangle inside a larger pixel map too.
TEST(compress_sequence, a_32_bit_source_codes_as_the_same_colours_from_16_bits) {
  // Large enough for the conversion's threads; rows of whole and of part vectors.
  for (const int w : {400, 398}) {
    SCOPED_TRACE(w);
    const int h = 300;
    // inside starts at row 5, column 7 of the larger world, so its rows begin 28 bytes into the
    // world's rows. With w = 400 it ends at column 407 of 420 and at row 305 of 310, leaving
    // pixels on all four sides that would show up if the offset or row stride were wrong.
    const Rect frame{0, 0, int16_t(h), int16_t(w)}, inside{5, 7, int16_t(5 + h), int16_t(7 + w)};
    const Rect wide{0, 0, int16_t(h + 10), int16_t(w + 20)};
    GWorldPtr g32 = nullptr, g16 = nullptr;
    ASSERT_EQ(NewGWorld(&g32, 32, &wide, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(NewGWorld(&g16, 16, &frame, nullptr, nullptr, 0), noErr);
    PixMapHandle p32 = GetGWorldPixMap(g32), p16 = GetGWorldPixMap(g16);
    auto* b32 = reinterpret_cast<uint8_t*>(GetPixBaseAddr(p32));
    auto* b16 = reinterpret_cast<uint8_t*>(GetPixBaseAddr(p16));
    // Frame n: smooth areas with noise, moving, so that every codec has detail to keep.
    const auto draw = [&](int n) {
      // The seed depends on the frame number alone, so every run of code() gets the same pictures
      // again, whichever world it reads. Both worlds are painted in one pass for the same reason.
      uint32_t seed = 12345u + uint32_t(n);
      for (int y = 0; y < h + 10; ++y)
        for (int x = 0; x < w + 20; ++x) {
          seed = seed * 1103515245u + 12345u;
          // Every channel is cut to 5 bits, so that the 16-bit world can hold it exactly.
          const int r = (((x + 3 * n) / 8 + y / 16) * 3 + int(seed >> 28)) & 31,
                    gr = ((y + n) / 4 + int(seed >> 24 & 3)) & 31, b = ((x + y) / 12) & 31;
          uint8_t* p = b32 + size_t(y) * size_t(GetPixRowBytes(p32)) + size_t(x) * 4;
          // The fourth byte gets noise, so an alpha value that reached the encoder would change
          // the bytes. A level widens as r * 255 / 31: 31 becomes 255 and 16 becomes 131. The byte
          // comparison below holds only if the 16-bit source is widened to the same levels.
          p[0] = uint8_t(seed >> 16), p[1] = uint8_t(r * 255 / 31), p[2] = uint8_t(gr * 255 / 31),
          p[3] = uint8_t(b * 255 / 31);
          // Only the part under inside goes to the 16-bit world, moved by 7 columns and 5 rows:
          // pixel (7, 5) of the large world is (0, 0) of the small one.
          if (y >= 5 && y < 5 + h && x >= 7 && x < 7 + w)
            bytes_put_u16be(b16 + size_t(y - 5) * size_t(GetPixRowBytes(p16)) + size_t(x - 7) * 2,
                            uint16_t(r << 10 | gr << 5 | b));
        }
    };
    // The frames' bytes, and each delta frame's likeness as a byte after them.
    const auto code = [&](PixMapHandle pm, const Rect& r, OSType type) {
      Handle desc = NewHandle(0);
      ImageSequence seq = 0;
      EXPECT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, type, nullptr, codecHighQuality,
                                      codecNormalQuality, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(desc)),
                noErr);
      int32_t max = 0;
      EXPECT_EQ(GetMaxCompressionSize(pm, &r, 24, codecHighQuality, type, nullptr, &max), noErr);
      std::vector<char> out(size_t(std::max(max, 1)));
      std::string frames, likenesses;
      for (int n = 0; n < 3; ++n) {
        draw(n);
        int32_t size = 0;
        uint8_t similarity = 0;
        EXPECT_EQ(CompressSequenceFrame(seq, pm, &r, n ? 0 : codecFlagForceKeyFrame, out.data(), &size, &similarity,
                                        nullptr),
                  noErr);
        frames.append(out.data(), size_t(size));
        likenesses.push_back(char(similarity));
      }
      CDSequenceEnd(seq);
      DisposeHandle(desc);
      return std::make_pair(frames, likenesses);
    };
    for (const char* t : {"jpeg", "raw ", "png ", "mp4v", "rle "}) {
      SCOPED_TRACE(t);
      const OSType type = bytes_get_u32be(t);
      // Different rectangles and depths, but the same colours at each position of the frame.
      const auto from32 = code(p32, inside, type), from16 = code(p16, frame, type);
      // Keeps two empty or nearly empty results from passing as equal.
      EXPECT_GT(from32.first.size(), 1000u);
      EXPECT_TRUE(from32.first == from16.first) << from32.first.size() << " bytes against " << from16.first.size();
      EXPECT_EQ(from32.second, from16.second);
      // The conversion and the copy split over however many workers there are
      // (the encoder's slices follow the frame size alone): the same bytes.
      for (int workers : {2, 7}) {
        parallel_set_workers(workers);
        const auto again = code(p32, inside, type);
        // Put back to 0 before the check, so that no later run inherits this worker count.
        parallel_set_workers(0);
        EXPECT_TRUE(again == from32) << workers << " workers";
      }
      if (type == FOUR_CC("mp4v")) {
        // Entry 1 belongs to the first delta frame. The moving pattern must land strictly between
        // 0, the mark of a key frame, and 255, the mark of an unchanged one.
        EXPECT_NE(uint8_t(from32.second[1]), 0) << "delta frames are told apart from key frames";
        EXPECT_LT(uint8_t(from32.second[1]), 255) << "and from unchanged ones";
      }
    }
    DisposeGWorld(g32);
    DisposeGWorld(g16);
  }
}

}  // namespace

namespace {

// An 8-bit picture with a palette of its own (as the depth reduction makes it)
// keeps its colours in the indexed compressors: a GIF carries the palette in its
// file, an 'smc ' frame in its description (a movie's sample description, which
// ffmpeg reads); each decodes to exactly the picture's colours, through ffmpeg
// and through the sequence's own decompression.
TEST(IcmIndexed, APictureWithAPaletteOfItsOwnKeepsItsColours) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  constexpr int kW = 64, kH = 48;
  // The components are 16 bits wide and only their high bytes are compared, so 0x1234 must come
  // back as 0x12. None of these colours is a plain primary, so falling back to another palette
  // would be noticed.
  const RGBColor colours[4] = {{0x1234, 0xAB00, 0x5600}, {0xF100, 0x0700, 0x3300}, {0x4400, 0x4400, 0xC800},
                               {0x9900, 0xEE00, 0xEE00}};
  // Cells of 16 by 12 pixels whose index rises along both axes: at (20, 30) it is 1 + 2 = 3, the
  // last colour. The pixels written below follow the same formula.
  auto colour_at = [&](int x, int y) { return colours[(x / 16 + y / 12) % 4]; };
  // ColorTable already has room for one entry, so four colours need three more. ctSize holds the
  // last index, 3, and not the number of entries.
  CTabHandle ct = reinterpret_cast<CTabHandle>(NewHandleClear(Size(sizeof(ColorTable) + 3 * sizeof(ColorSpec))));
  (**ct).ctSize = 3;
  for (int i = 0; i < 4; ++i) (**ct).ctTable[i] = ColorSpec{int16_t(i), colours[i]};
  GWorldPtr g = nullptr;
  Rect r{0, 0, kH, kW};
  ASSERT_EQ(NewGWorld(&g, 8, &r, ct, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  const int32_t rb = GetPixRowBytes(pm);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm))[y * rb + x] = uint8_t((x / 16 + y / 12) % 4);
  // step is the distance in bytes from one pixel to the next; there is no row padding in what is
  // passed. The assertion leaves only this lambda at the first wrong pixel, so one mistake does
  // not flood the log.
  auto expect_colours = [&](const uint8_t* rgb, int step, const char* what) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const RGBColor want = colour_at(x, y);
        const uint8_t* p = rgb + (y * kW + x) * step;
        ASSERT_TRUE(p[0] == want.red >> 8 && p[1] == want.green >> 8 && p[2] == want.blue >> 8)
            << what << " at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
      }
  };
  for (const char* type : {"gif ", "smc "}) {
    SCOPED_TRACE(type);
    encoded e;
    e.desc = NewHandle(0);
    ImageSequence seq = 0;
    ASSERT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 8, bytes_get_u32be(type), nullptr,
                                    codecNormalQuality, 0, 0, nullptr, 0,
                                    reinterpret_cast<ImageDescriptionHandle>(e.desc)),
              noErr);
    std::vector<char> buf(1 << 20);
    int32_t size = 0;
    uint8_t sim = 0;
    ASSERT_EQ(CompressSequenceFrame(seq, pm, &r, codecFlagForceKeyFrame, buf.data(), &size, &sim, nullptr), noErr);
    CDSequenceEnd(seq);
    e.frames.emplace_back(buf.data(), size_t(size));
    e.key.push_back(true);
    const bool gif = type[0] == 'g';
    const std::string path = pf.scratch() + (gif ? "/own.gif" : "/own.mov");
    // The GIF frame is a complete file as it stands. The 'smc ' frame needs a movie around it,
    // because its palette is in the description and not in the data; its single sample lasts 600
    // of 600 units, one second.
    if (gif)
      test_env::write_file(path, e.frames[0]);
    else
      write_one_track_movie(path, VideoMediaType, 600, kW << 16, kH << 16, 0, [&](Media md) {
        Handle h = NewHandle(Size(size));
        std::memcpy(*h, buf.data(), size_t(size));
        EXPECT_EQ(AddMediaSample(md, h, 0, uint32_t(size), 600, reinterpret_cast<SampleDescriptionHandle>(e.desc), 1,
                                 0, nullptr),
                  noErr);
        DisposeHandle(h);
      });
    std::string rgb;
    test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                  &rgb);
    ASSERT_EQ(rgb.size(), size_t(kW * kH * 3));
    expect_colours(reinterpret_cast<const uint8_t*>(rgb.data()), 3, "ffmpeg");
    if (!gif) {
      GWorldPtr out = nullptr;
      ASSERT_EQ(NewGWorld(&out, 32, &r, nullptr, nullptr, 0), noErr);
      ImageSequence dseq = 0;
      // The destination is 32 bits deep and has no palette, so the right colours can come only
      // from the description.
      ASSERT_EQ(DecompressSequenceBegin(&dseq, reinterpret_cast<ImageDescriptionHandle>(e.desc), out, nullptr,
                                        nullptr, nullptr, 0, nullptr, 0, 512, nullptr),
                noErr);
      ASSERT_EQ(DecompressSequenceFrameS(dseq, buf.data(), size, 0, nullptr, nullptr), noErr);
      CDSequenceEnd(dseq);
      PixMapHandle opm = GetGWorldPixMap(out);
      std::vector<uint8_t> got(size_t(kW) * kH * 3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          std::memcpy(&got[(size_t(y) * kW + x) * 3],
                      reinterpret_cast<const uint8_t*>(GetPixBaseAddr(opm)) + y * GetPixRowBytes(opm) + x * 4 + 1, 3);
      expect_colours(got.data(), 3, "our decompression");
      DisposeGWorld(out);
    }
    DisposeHandle(e.desc);
  }
  DisposeGWorld(g);
}

// Cinepak has no rate control of its own: the sequence gives each frame the
// quality that keeps every second within the rate, a key frame every five frames
// included.
TEST(compress_sequence, codecs_without_rate_control_keep_every_second_within_the_rate) {
  for (const char* t : {"cvid"}) {
    SCOPED_TRACE(t);
    const std::set<int> keys = {0, 5, 10, 15, 20, 25};
    encoded free_run, held;
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecHighQuality, codecNormalQuality, 24, &free_run, keys), noErr);
    size_t natural = 0;
    for (auto& f : free_run.frames) natural += f.size();
    // Half of what the codec uses when left alone, so the limit really binds: 200000 bytes over 2
    // seconds would be 100000 a second, and the rate asked for 50000.
    const int32_t rate = int32_t(double(natural) / (double(k_frames) / k_fps) * 0.5);
    ASSERT_EQ(compress_pattern(bytes_get_u32be(t), codecHighQuality, codecNormalQuality, 24, &held, keys, rate), noErr);
    // Slides a window of 15 frames one frame at a time, from frames 0 to 14 up to frames 15 to 29,
    // so a burst across a second's boundary counts too. Every window holds three of the forced key
    // frames, and 10 percent over the rate is allowed.
    for (size_t first = 0; first + k_fps <= held.frames.size(); ++first) {
      size_t second = 0;
      for (size_t n = first; n < first + k_fps; ++n) second += held.frames[n].size();
      EXPECT_LE(double(second), rate * 1.1) << "the second from frame " << first;
    }
    // Meeting the rate must not cost a forced key frame its place.
    for (int k : keys) EXPECT_TRUE(held.key[size_t(k)]) << "frame " << k;
    DisposeHandle(free_run.desc);
    DisposeHandle(held.desc);
  }
}

// A 'SIZE' data source asks each frame for a size: key frames, tried again
// exactly as written, stay within it, and a larger size gives a larger frame;
// the data stays the caller's and is read again at every frame.
TEST(compress_sequence, size_source_gives_each_frame_its_target) {
  GWorldPtr g = nullptr;
  Rect r{0, 0, k_h, k_w};
  ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  Handle desc = NewHandle(0);
  ImageSequence seq = 0;
  ASSERT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, FOUR_CC("SVQ1"), nullptr, codecNormalQuality,
                                  codecNormalQuality, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(desc)),
            noErr);
  ImageSequenceDataSource source = nullptr;
  // Any other kind of source is refused here, and the sequence goes on to accept 'SIZE'
  // afterwards.
  EXPECT_EQ(CDSequenceNewDataSource(seq, &source, FOUR_CC("xxxx"), 1, nullptr, nullptr, nullptr), paramErr);
  ASSERT_EQ(CDSequenceNewDataSource(seq, &source, FOUR_CC("SIZE"), 1, nullptr, nullptr, nullptr), noErr);
  uint32_t target = 0;
  // Hands over the address of target, not just its present 0: the loop changes the variable and
  // only announces the change. target must therefore stay alive until the source is disposed of.
  ASSERT_EQ(CDSequenceSetSourceData(source, &target, 4), noErr);
  std::vector<char> buf(size_t(k_w) * k_h * 8 + 65536);
  // Starting values that the first frame of each group replaces.
  int32_t large = 0, small = 1 << 30;
  for (int n = 0; n < 6; ++n) {
    draw_pattern(g, n);
    // Frames 0 to 2 get 3000 bytes and frames 3 to 5 get 1500. All six are forced to be key
    // frames, as the limit is held for those.
    target = n < 3 ? 3000 : 1500;
    ASSERT_EQ(CDSequenceChangedSourceData(source), noErr);
    int32_t size = 0;
    uint8_t sim = 0;
    ASSERT_EQ(CompressSequenceFrame(seq, pm, &r, codecFlagForceKeyFrame, buf.data(), &size, &sim, nullptr), noErr);
    EXPECT_LE(size, int32_t(target)) << "frame " << n;
    if (n < 3) large = std::max(large, size);
    else small = std::min(small, size);
  }
  // The largest frame under the larger target must beat the smallest under the lower one, so the
  // encoder has to use the extra room and not merely stay below both limits.
  EXPECT_GT(large, small);
  // The source goes before the sequence it was made for.
  EXPECT_EQ(CDSequenceDisposeDataSource(source), noErr);
  EXPECT_EQ(CDSequenceEnd(seq), noErr);
  DisposeHandle(desc);
  DisposeGWorld(g);
}

}  // namespace

// A compressor's own options reach its encoder; what the codec does not take is
// left out, and every frame given still comes out as one frame.
TEST(compress_sequence, codec_settings_reach_the_encoder) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  // The profile in the stream shows which options took effect. Turning off the 8x8 transform alone
  // drops High to Main; turning off the arithmetic coder and weighted prediction as well brings it
  // down to Constrained Baseline. The last case must read the same as the one without settings.
  struct settings_case {
    const char* settings;
    const char* profile;  // as ffprobe names the stream's profile
  } cases[] = {
      {nullptr, "High"},
      {"coder=0\n8x8dct=0\nweightp=0\n", "Constrained Baseline"},
      {"8x8dct=0\n", "Main"},
      // An unknown coder, a line without a value, an option not offered and text.
      {"coder=77\n8x8dct=\nbframes=3\nrc-lookahead=40\nnot a line\n", "High"},
  };
  test_env::ProgramFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "(none)");
    Handle h = nullptr;
    // Without settings the handle stays null, and compress_pattern then does not call
    // SetCSequenceCodecSettings at all.
    if (c.settings) {
      // The text goes in without a closing zero, so its end is known only from the handle's size.
      h = NewHandle(Size(std::strlen(c.settings)));
      std::memcpy(*h, c.settings, std::strlen(c.settings));
    }
    encoded e;
    ASSERT_EQ(compress_pattern(FOUR_CC("avc1"), codecHighQuality, codecNormalQuality, 24, &e, {0}, 0, h), noErr);
    const std::string path = folder.scratch() + "/settings.mov";
    write_movie(path, e);
    std::istringstream got(probe(path, "stream=profile,nb_read_frames"));
    std::string profile, frames;
    // The profile is the first line ffprobe prints and the frame count the second.
    std::getline(got, profile);
    std::getline(got, frames);
    EXPECT_EQ(profile, c.profile);
    EXPECT_EQ(frames, std::to_string(k_frames));
    if (h) DisposeHandle(h);
    DisposeHandle(e.desc);
  }
}

TEST(codec_info, compressors_with_options_say_so) {
  struct has_case {
    const char* type;
    bool has;
  } cases[] = {{"raw ", false}, {"rle ", false}, {"smc ", false}, {"cvid", true},
               {"jpeg", true},  {"mp4v", true},  {"avc1", true},  {"SVQ1", true}};
  for (const auto& c : cases) {
    const OSType t = bytes_get_u32be(reinterpret_cast<const uint8_t*>(c.type));
    ComponentDescription want{compressorComponentType, t, 0, 0, 0};
    ComponentInstance ci = OpenComponent(FindNextComponent(nullptr, &want));
    ASSERT_NE(ci, nullptr) << c.type;
    EXPECT_EQ(ComponentFunctionImplemented(ci, kImageCodecRequestSettingsSelect) != 0, c.has) << c.type;
    // None of the eight compressors may claim selector 12, which shows that a yes above is an
    // answer about that one function and not a yes to everything.
    EXPECT_EQ(ComponentFunctionImplemented(ci, 12), 0) << c.type;
    CloseComponent(ci);
  }
}
