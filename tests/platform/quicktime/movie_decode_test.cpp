// Frames and sound decoded from movies against what ffmpeg decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "movie_fixtures.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_import.h"
#include "platform/quicktime/movie_model.h"
#include "platform/quickdraw/quickdraw.h"
#include <cstring>
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

constexpr int W = 160, H = 120;

// Every frame ffmpeg decodes, as ARGB, in display order.
std::string ffmpeg_frames(const std::string& path) {
  std::string out = path + ".argb";
  if (!test_env::exists(out))
    test_env::run("ffmpeg -hide_banner -loglevel error -y -i " + test_env::shell_quote(path) +
                  " -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt argb " + test_env::shell_quote(out));
  return test_env::read_file(out);
}

double frame_diff(const std::vector<uint8_t>& a, const std::string& all, size_t index) {
  size_t n = size_t(W) * H * 4;
  if ((index + 1) * n > all.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i % 4 == 0) continue;  // alpha
    sum += std::abs(int(a[i]) - int(uint8_t(all[index * n + i])));
  }
  return sum / (double(n) * 3 / 4);
}

struct codec_case {
  const char* name;
  const char* args;
  int rate;
};

class MovieFrames : public ::testing::TestWithParam<codec_case> {};

TEST_P(MovieFrames, FrameAtTimeMatchesFfmpeg) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const int rate = GetParam().rate;
  std::string path = make(GetParam().name, "-f lavfi -i testsrc=size=160x120:rate=" + std::to_string(rate) +
                                               ":duration=2 " + GetParam().args);
  std::string all = ffmpeg_frames(path);
  size_t frames = all.size() / (size_t(W) * H * 4);
  ASSERT_GE(frames, 29u);
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr) << movies_error_text();
  Track t = find_track(m, VideoMediaType);
  ASSERT_NE(t, nullptr);
  TimeScale ts = GetMovieTimeScale(m);
  std::vector<uint8_t> px(size_t(W) * H * 4);
  argb_surface s{px.data(), W, H, W * 4};
  auto time_of = [&](size_t k, double within) { return TimeValue((k + within) * ts / rate); };
  // Forward, frame by frame: one start from the first sync sample.
  for (size_t k = 0; k < frames; ++k) {
    ASSERT_EQ(track_decode_frame(t, time_of(k, 0.5), s), noErr) << k;
    EXPECT_LT(frame_diff(px, all, k), 3.0) << "frame " << k;
  }
  EXPECT_EQ(media_decoder_restarts(GetTrackMedia(t)), 1);
  // Backward and jumping about.
  for (size_t k : {size_t(20), size_t(3), size_t(27), size_t(26), size_t(0), size_t(13)}) {
    ASSERT_EQ(track_decode_frame(t, time_of(k, 0.1), s), noErr) << k;
    EXPECT_LT(frame_diff(px, all, k), 3.0) << "frame " << k;
  }
  // The whole movie drawn at a frame's start shows that frame.
  ASSERT_EQ(movie_draw_frame(m, time_of(7, 0), s), noErr);
  EXPECT_LT(frame_diff(px, all, 7), 3.0);
  // Set aside, the movie lets its decoder go and keeps the frame it showed, drawn
  // again without decoding; another frame takes a fresh decoder from the sync
  // sample before it.
  SetMovieActive(m, 0);
  ASSERT_EQ(movie_draw_frame(m, time_of(7, 0), s), noErr);
  EXPECT_LT(frame_diff(px, all, 7), 3.0);
  EXPECT_EQ(media_decoder_restarts(GetTrackMedia(t)), 0);
  SetMovieActive(m, 1);
  ASSERT_EQ(movie_draw_frame(m, time_of(19, 0.5), s), noErr);
  EXPECT_LT(frame_diff(px, all, 19), 3.0);
  DisposeMovie(m);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieFrames,
                         ::testing::Values(codec_case{"v_mpeg4.mov", "-c:v mpeg4 -g 6 -bf 0", 15},
                                           codec_case{"v_h264b.mp4", "-c:v libx264 -g 8 -bf 2 -pix_fmt yuv420p", 15},
                                           codec_case{"v_mjpeg.avi", "-c:v mjpeg -q:v 3", 15},
                                           codec_case{"v_mpeg1.mpg", "-c:v mpeg1video -g 6 -bf 2 -f mpeg", 25}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           return n.substr(2, n.find('.') - 2);
                         });

// Stores of decode order (no composition offsets) of a codec that reorders: every
// stored sample gives one frame, in display order, equal to ffmpeg's, read at the
// picture's own size forward and jumping about. The larger size decodes on frame
// threads, whose delay the first frames after a start must allow for.
struct reorder_case {
  const char* name;
  int w, h;
  const char* args;
};

class ReorderedFrames : public ::testing::TestWithParam<reorder_case> {};

TEST_P(ReorderedFrames, EveryStoredSampleShowsFfmpegsFrameInDisplayOrder) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const reorder_case& c = GetParam();
  const int rate = 25;
  const std::string path = make(c.name, "-f lavfi -i testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                            ":rate=25:duration=2 " + c.args);
  const std::string all = ffmpeg_frames(path);
  const size_t n = size_t(c.w) * c.h * 4;
  const size_t frames = all.size() / n;
  ASSERT_EQ(frames, probe_packets(path, "v").size()) << "ffmpeg gives one frame a stored sample";
  ASSERT_GE(frames, 50u);
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr) << movies_error_text();
  Track t = find_track(m, VideoMediaType);
  ASSERT_NE(t, nullptr);
  const TimeScale ts = GetMovieTimeScale(m);
  std::vector<uint8_t> px(n);
  argb_surface s{px.data(), c.w, c.h, c.w * 4};
  auto diff = [&](size_t k) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
      if (i % 4) sum += std::abs(int(px[i]) - int(uint8_t(all[k * n + i])));
    return sum / (double(n) * 3 / 4);
  };
  auto time_of = [&](size_t k, double within) { return TimeValue((k + within) * ts / rate); };
  for (size_t k = 0; k < frames; ++k) {
    ASSERT_EQ(track_decode_frame(t, time_of(k, 0.5), s), noErr) << k;
    EXPECT_LT(diff(k), 1.0) << "frame " << k;
  }
  // Jumps land on sync samples' own frames, on the frames shown before a sync
  // sample but sent after it, and back to the start.
  for (size_t k : {size_t(37), size_t(12), size_t(13), size_t(26), size_t(0), size_t(49), size_t(19), size_t(23), size_t(35),
                   size_t(22), size_t(10)}) {
    ASSERT_EQ(track_decode_frame(t, time_of(k, 0.1), s), noErr) << k;
    EXPECT_LT(diff(k), 1.0) << "frame " << k;
  }
  DisposeMovie(m);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ReorderedFrames,
    ::testing::Values(reorder_case{"r_mpeg4_320.avi", 320, 240, "-c:v mpeg4 -q:v 4 -g 12 -bf 2"},
                      reorder_case{"r_mpeg4_640.avi", 640, 480, "-c:v mpeg4 -q:v 4 -g 12 -bf 2"},
                      reorder_case{"r_mpeg4_closed.avi", 320, 240, "-c:v mpeg4 -q:v 4 -g 10 -bf 1 -flags +cgop -sc_threshold 1000000000"},
                      reorder_case{"r_h264.avi", 320, 240, "-c:v libx264 -g 12 -bf 3 -pix_fmt yuv420p"},
                      reorder_case{"r_mpeg2.m2v", 320, 240, "-c:v mpeg2video -q:v 4 -g 12 -bf 2 -f mpeg2video"}),
    [](const auto& info) {
      std::string n = info.param.name;
      return n.substr(2, n.find('.') - 2);
    });

TEST(MovieSound, PcmMatchesFfmpegDecode) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  for (const char* name : {"s_pcm.wav", "s_pcm.mov", "s_ima4.mov"}) {
    std::string codec = std::string(name) == "s_ima4.mov" ? "adpcm_ima_qt" : std::string(name).find("wav") != std::string::npos ? "pcm_s16le" : "pcm_s16be";
    std::string path = make(name, "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=2 -ac 2 -c:a " + codec);
    std::string raw;
    test_env::run("ffmpeg -hide_banner -loglevel error -i " + test_env::shell_quote(path) + " -f s16le -", &raw);
    size_t frames = raw.size() / 4;
    Movie m;
    ASSERT_EQ(open_movie(path, &m), noErr) << name;
    Media md = GetTrackMedia(find_track(m, SoundMediaType));
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(GetMediaTimeScale(md), 22050);
    // Read in uneven pieces, as the sound chain does.
    std::vector<int16_t> all, part;
    int ch = 0;
    int64_t pos = 0;
    for (int64_t n : {1000, 7000, 22050, 5, 30000}) {
      ASSERT_EQ(media_read_pcm16(md, pos, n, &part, &ch), noErr) << name;
      ASSERT_EQ(ch, 2);
      all.insert(all.end(), part.begin(), part.end());
      pos += n;
    }
    size_t compare = std::min<size_t>(frames, size_t(pos));
    ASSERT_GE(compare, 22050u);
    int mismatches = 0;
    for (size_t i = 0; i < compare * 2; ++i)
      if (all[i] != int16_t(uint16_t(uint8_t(raw[2 * i])) | (uint16_t(uint8_t(raw[2 * i + 1])) << 8))) ++mismatches;
    EXPECT_EQ(mismatches, 0) << name;
    // A read from the middle (not following the last one) gives the same frames.
    ASSERT_EQ(media_read_pcm16(md, 11025, 100, &part, &ch), noErr);
    // (The IMA decoder carries its predictor across blocks, so a fresh start may
    // differ by a few steps until it settles.)
    int tolerance = std::string(name) == "s_ima4.mov" ? 16 : 0;
    int worst = 0;
    for (size_t i = 0; i < part.size(); ++i) worst = std::max(worst, std::abs(part[i] - all[11025 * 2 + i]));
    EXPECT_LE(worst, tolerance) << name;
    DisposeMovie(m);
  }
}

TEST(MovieSound, CompressedSoundDecodesToItsLength) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  std::string path = make("s_mp3.mp3", "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=2 -c:a libmp3lame -b:a 64k");
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr);
  Media md = GetTrackMedia(find_track(m, SoundMediaType));
  std::vector<int16_t> pcm;
  int ch = 0;
  ASSERT_EQ(media_read_pcm16(md, 0, 22050, &pcm, &ch), noErr);
  ASSERT_EQ(ch, 1);
  // A 300 Hz tone: loud in the middle of the second.
  double energy = 0;
  for (size_t i = 5000; i < 15000; ++i) energy += double(pcm[i]) * pcm[i];
  EXPECT_GT(std::sqrt(energy / 10000), 1000.0);
  DisposeMovie(m);
}

// Uncompressed sound goes to the decoder in blocks of many stored samples; what comes
// out must be what a packet per sample gives, for every kind of source.
TEST(MovieSound, BlockReadsDecodeAsSampleBySample) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
  struct source {
    const char* name;
    std::string args;
  };
  const source sources[] = {
      {"blk_s16.wav", tone + "-ac 2 -c:a pcm_s16le"},
      {"blk_u8.wav", tone + "-ac 1 -c:a pcm_u8"},
      {"blk_s24.wav", tone + "-ac 2 -c:a pcm_s24le"},
      {"blk_s16.aiff", tone + "-ac 2 -c:a pcm_s16be"},
      {"blk_f32.mov", tone + "-ac 2 -c:a pcm_f32be"},
      {"blk_ulaw.wav", tone + "-ar 8000 -ac 1 -c:a pcm_mulaw"},
      {"blk.mp3", tone + "-ac 2 -c:a libmp3lame -b:a 128k"},
      {"blk_aac.m4a", tone + "-ac 2 -c:a aac -b:a 128k"},
  };
  // Whole reads in uneven pieces, then reads that jump back and about.
  auto read_all = [](const std::string& path, bool per_sample, std::vector<int16_t>* pcm) {
    media_decoder_one_sample_per_packet(per_sample);
    Movie m;
    ASSERT_EQ(open_movie(path, &m), noErr) << path;
    Media md = GetTrackMedia(find_track(m, SoundMediaType));
    ASSERT_NE(md, nullptr) << path;
    std::vector<int16_t> part;
    int ch = 0;
    int64_t pos = 0;
    for (int64_t n : {1, 4095, 44100, 3, 30000, 65536, 100000}) {
      ASSERT_EQ(media_read_pcm16(md, pos, n, &part, &ch), noErr) << path;
      pcm->insert(pcm->end(), part.begin(), part.end());
      pos += n;
    }
    for (int64_t at : {int64_t(70000), int64_t(12), int64_t(131000)}) {
      ASSERT_EQ(media_read_pcm16(md, at, 2000, &part, &ch), noErr) << path;
      pcm->insert(pcm->end(), part.begin(), part.end());
    }
    DisposeMovie(m);
    media_decoder_one_sample_per_packet(false);
  };
  for (const source& src : sources) {
    std::string path = make(src.name, src.args);
    std::vector<int16_t> blocks, samples;
    read_all(path, false, &blocks);
    read_all(path, true, &samples);
    ASSERT_EQ(blocks.size(), samples.size()) << src.name;
    EXPECT_TRUE(blocks == samples) << src.name;
    // Not silence: the comparison above would pass on two empty reads.
    int peak = 0;
    for (int16_t v : blocks) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 1000) << src.name;
  }
}

}  // namespace

namespace {

// A GWorld's pixels in the ARGB layout of the ffmpeg frames.
std::vector<uint8_t> gworld_pixels(GWorldPtr g) {
  PixMapHandle pm = GetGWorldPixMap(g);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  int32_t rb = GetPixRowBytes(pm);
  std::vector<uint8_t> out(size_t(W) * H * 4);
  for (int y = 0; y < H; ++y) std::memcpy(out.data() + size_t(y) * W * 4, base + size_t(y) * rb, size_t(W) * 4);
  return out;
}

TEST(MovieDraw, MoviesTaskDrawsTheCurrentFrameIntoTheGWorld) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  std::string path = make("v_mpeg4.mov", "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 -c:v mpeg4 -g 6 -bf 0");
  std::string all = ffmpeg_frames(path);
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr);
  Rect r{0, 0, H, W};
  GWorldPtr g = nullptr;
  ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  SetMovieGWorld(m, g, nullptr);
  static int drawn = 0;
  drawn = 0;
  SetMovieDrawingCompleteProc(m, 0, [](Movie, long) -> OSErr { ++drawn; return noErr; }, 0);
  SetMovieActive(m, true);
  TimeScale ts = GetMovieTimeScale(m);
  SetMovieTimeValue(m, TimeValue(11.5 * ts / 15));
  MoviesTask(nullptr, 0);
  EXPECT_LT(frame_diff(gworld_pixels(g), all, 11), 3.0);
  EXPECT_EQ(drawn, 1);
  MoviesTask(m, 0);  // nothing moved: nothing drawn again
  EXPECT_EQ(drawn, 1);
  // The picture of another time draws that frame.
  PicHandle pic = GetMoviePict(m, TimeValue(4.5 * ts / 15));
  ASSERT_NE(pic, nullptr);
  CGrafPtr saved;
  GDHandle dev;
  GetGWorld(&saved, &dev);
  SetGWorld(g, nullptr);
  DrawPicture(pic, &r);
  SetGWorld(saved, dev);
  KillPicture(pic);
  EXPECT_LT(frame_diff(gworld_pixels(g), all, 4), 3.0);
  DisposeMovie(m);
  DisposeGWorld(g);
}

}  // namespace

namespace {

// Pictures decoded at their own size into a buffer of exactly their pixels: the
// scaler's converters write whole vectors, and a packed 24-bit picture converted
// into ARGB writes each pixel a byte on, so nothing may land past the last pixel.
// Sizes whose rows are not a multiple of the vector width, and packed 24-bit
// stills and movie frames (PNG, Animation, Cinepak) whose width is a multiple of
// 16, each frame against ffmpeg's.
TEST(MovieStills, DecodingAtTheirOwnSizeWritesOnlyTheirPixels) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string dir = std::string(BRIXEL_SOURCE_DIR) + "/fuzz/reproducers/";
  struct picture_case {
    std::string file;
    bool own_reader;  // the movie atom reader rather than the import component
  };
  std::vector<picture_case> cases;
  for (const char* size : {"3x2", "1x6", "2x3", "5x2", "7x2", "3x6"})
    cases.push_back({std::string("still/own-size-") + size + ".png", false});
  cases.push_back({"still/still-16x12.png", false});
  cases.push_back({"still/still-320x240.png", false});
  cases.push_back({"movie_file/movie-qtrle-32x24.mov", true});
  cases.push_back({"import_avi/movie-cinepak-32x24.avi", false});
  for (const picture_case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + c.file;
    Movie m = nullptr;
    ASSERT_EQ(c.own_reader ? open_movie(path, &m) : import_movie_from_file(path, &m), noErr);
    Track t = find_track(m, VideoMediaType);
    ASSERT_NE(t, nullptr);
    const int w = int(t->width >> 16), h = int(t->height >> 16);
    const size_t bytes = size_t(w) * h * 4;
    std::string want;
    test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) +
                      " -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt argb -",
                  &want);
    ASSERT_GE(want.size(), bytes);
    ASSERT_EQ(want.size() % bytes, 0u);
    const size_t frames = want.size() / bytes;
    Media media = GetTrackMedia(t);
    ASSERT_EQ(size_t(GetMediaSampleCount(media)), frames);
    for (size_t k = 0; k < frames; ++k) {
      constexpr size_t kGuard = 64;
      std::vector<uint8_t> px(bytes + kGuard, 0x5A);
      TimeValue start = 0;
      SampleNumToMediaTime(media, int32_t(k + 1), &start, nullptr);
      EXPECT_EQ(track_decode_frame(t, start * GetMovieTimeScale(m) / GetMediaTimeScale(media),
                                   argb_surface{px.data(), w, h, w * 4}),
                noErr);
      EXPECT_EQ(std::count(px.end() - kGuard, px.end(), 0x5A), long(kGuard)) << "frame " << k << " written past";
      for (size_t i = 0; i < bytes; i += 4)
        if (std::memcmp(&px[i + 1], &want[k * bytes + i + 1], 3) != 0) {
          ADD_FAILURE() << "frame " << k << " pixel " << i / 4;
          break;
        }
    }
    DisposeMovie(m);
  }
}

}  // namespace

namespace {

// A damaged MPEG file whose sound changes its channels and layer on its way:
// decoded in the channels of its first frame, never read from planes its later
// frames do not have.
TEST(MovieSound, AStreamWhoseChannelsChangeOnItsWayDecodesInItsFirstChannels) {
  const std::string path =
      std::string(BRIXEL_SOURCE_DIR) + "/fuzz/reproducers/import_mpeg/sound-channels-change-midway.mpg";
  Movie m = nullptr;
  ASSERT_EQ(import_movie_from_file(path, &m), noErr);
  Track t = find_track(m, SoundMediaType);
  ASSERT_NE(t, nullptr);
  std::vector<int16_t> pcm;
  int channels = 0;
  OSErr e = media_read_pcm16(GetTrackMedia(t), 0, 4096, &pcm, &channels);
  EXPECT_TRUE(e == noErr || e == codecBadDataErr || e == codecErr) << e;
  if (e == noErr) {
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(pcm.size(), size_t(4096) * 2);
  }
  DisposeMovie(m);
}

}  // namespace
