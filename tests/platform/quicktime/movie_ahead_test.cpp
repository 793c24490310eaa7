// Frames read in a job's order come out of the decoder's own thread, decoded while
// the program works on the one before: the pictures must be the ones the decoder
// gives without it, whatever the reads do next (steps that change, seeks, another
// size, a movie disposed while its next frame is being decoded). And conversions
// written straight into a caller's rows must match those made through the padded
// buffer, writing nothing past each row's last pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "movie_fixtures.h"
#include "platform/parallel.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_model.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

struct read_step {
  int frame;     // at the end of this source frame, as the engine asks for it
  int w, h;      // surface size
};

// A job's reads at 15 fps of a 30 fps source, then reads that break the pattern:
// steps of one and three frames, a seek back, a jump forward, another size.
std::vector<read_step> job_reads() {
  std::vector<read_step> r;
  for (int f = 1; f < 24; f += 2) r.push_back({f, 160, 120});
  for (int f : {24, 27, 28, 31, 10, 12, 14, 40, 42, 44}) r.push_back({f, 160, 120});
  for (int f = 46; f < 56; f += 2) r.push_back({f, 96, 72});
  for (int f : {57, 58, 59}) r.push_back({f, 160, 120});
  return r;
}

struct source_case {
  const char* name;
  const char* args;
  bool decoded_ahead;  // every sample a sync sample: each step starts afresh, nothing ahead
  const char* size = "160x120";  // from 640x360 the decoder runs frame threads with workers
};

const source_case kSources[] = {
    {"ahead_h264.mp4", "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p", true},
    {"ahead_mpeg4.mov", "-c:v mpeg4 -g 10 -bf 1", true},
    {"ahead_mjpeg.avi", "-c:v mjpeg -q:v 3", false},
    {"ahead_h264_mid.mp4", "-c:v libx264 -preset ultrafast -g 12 -bf 2 -pix_fmt yuv420p", true, "640x480"},
    {"ahead_mpeg4_mid.mov", "-c:v mpeg4 -g 10 -bf 1", true, "640x360"},
    {"ahead_h264_large.mp4", "-c:v libx264 -preset ultrafast -g 12 -bf 2 -pix_fmt yuv420p", true, "1296x736"},
};

// Frame n of a 30 fps movie at 160x120, asked at the last unit of its time.
OSErr small_frame(Movie m, int n, std::vector<uint8_t>* px) {
  constexpr int w = 160, h = 120;
  px->assign(size_t(w) * h * 4, 0x33);
  const TimeValue at = TimeValue(int64_t(n + 1) * GetMovieTimeScale(m) / 30) - 1;
  return track_decode_frame(find_track(m, VideoMediaType), at, argb_surface{px->data(), w, h, w * 4});
}

// Every picture of the reads, one after another; how many came from the frame
// decoded ahead.
std::vector<uint8_t> read_all(const std::string& path, int workers, int64_t* taken) {
  parallel_set_workers(workers);
  Movie m = nullptr;
  EXPECT_EQ(open_movie(path, &m), noErr) << path;
  Track t = find_track(m, VideoMediaType);
  EXPECT_NE(t, nullptr);
  std::vector<uint8_t> all;
  if (!t) return all;
  const TimeScale ts = GetMovieTimeScale(m);
  for (const read_step& s : job_reads()) {
    std::vector<uint8_t> px(size_t(s.w) * s.h * 4, 0x33);
    // The last unit of the frame, as the engine's frame reads ask.
    const TimeValue at = TimeValue(int64_t(s.frame + 1) * ts / 30) - 1;
    EXPECT_EQ(track_decode_frame(t, at, argb_surface{px.data(), s.w, s.h, s.w * 4}), noErr) << s.frame;
    all.insert(all.end(), px.begin(), px.end());
  }
  *taken = media_decoder_frames_taken_ahead(GetTrackMedia(t));
  DisposeMovie(m);
  parallel_set_workers(0);
  return all;
}

TEST(DecodeAhead, PicturesAreTheDecodersOwnWhateverTheReadsDo) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  for (const source_case& c : kSources) {
    SCOPED_TRACE(c.name);
    const std::string path =
        make(c.name, std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=30:duration=2 " + c.args);
    int64_t plain_taken = -1, ahead_taken = -1;
    const std::vector<uint8_t> plain = read_all(path, 1, &plain_taken);
    const std::vector<uint8_t> ahead = read_all(path, 4, &ahead_taken);
    EXPECT_EQ(plain_taken, 0) << "one worker decodes nothing ahead";
    // Most of the steady steps are met by the frame decoded ahead.
    if (c.decoded_ahead) EXPECT_GE(ahead_taken, 10);
    ASSERT_EQ(plain.size(), ahead.size());
    // ffmpeg's frames: the reads show the frame they ask for (a step onto the frame
    // before a sync sample that is decoded ahead of it showed the sync's picture).
    // (At the surfaces' own size only.)
    const bool oracle = std::string(c.size) == "160x120";
    std::string ff;
    if (oracle) test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -f rawvideo -pix_fmt argb -", &ff);
    size_t at = 0;
    for (const read_step& s : job_reads()) {
      const size_t n = size_t(s.w) * s.h * 4;
      EXPECT_EQ(std::memcmp(plain.data() + at, ahead.data() + at, n), 0) << "frame " << s.frame;
      if (oracle && s.w == 160 && (size_t(s.frame) + 1) * n <= ff.size()) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
          if (i % 4) sum += std::abs(int(plain[at + i]) - int(uint8_t(ff[size_t(s.frame) * n + i])));
        EXPECT_LT(sum / (double(n) * 3 / 4), 3.0) << "frame " << s.frame;
      }
      at += n;
    }
  }
}

// Reads into 32-bit graphics worlds, which may take a picture decoded ahead as their
// pixels: every step shows what a plain surface shows, also once the decoding of
// the next frame (into the buffer the world gave back) has finished.
TEST(DecodeAhead, APictureHandedToAWorldIsTheOneCopiedAndStaysIt) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  for (const source_case& c : kSources) {
    if (std::string(c.size) != "160x120" || !c.decoded_ahead) continue;
    SCOPED_TRACE(c.name);
    const std::string path =
        make(c.name, std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=30:duration=2 " + c.args);
    int64_t taken = -1;
    const std::vector<uint8_t> plain = read_all(path, 1, &taken);
    parallel_set_workers(4);
    Movie m = nullptr;
    ASSERT_EQ(open_movie(path, &m), noErr);
    Track t = find_track(m, VideoMediaType);
    ASSERT_NE(t, nullptr);
    const TimeScale ts = GetMovieTimeScale(m);
    // One world per surface size, as the engine keeps its frame buffer.
    GWorldPtr worlds[2] = {};
    const Rect sizes[2] = {{0, 0, 120, 160}, {0, 0, 72, 96}};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(NewGWorld(&worlds[i], 32, &sizes[i], nullptr, nullptr, 0), noErr);
    size_t at = 0;
    int handed = 0;
    for (const read_step& s : job_reads()) {
      GWorldPtr g = worlds[s.w == 160 ? 0 : 1];
      PixMapHandle pm = GetGWorldPixMap(g);
      auto* before = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
      const int rb = int(GetPixRowBytes(pm));
      const TimeValue when = TimeValue(int64_t(s.frame + 1) * ts / 30) - 1;
      ASSERT_EQ(track_decode_frame(t, when, argb_surface{before, s.w, s.h, rb, g}), noErr) << s.frame;
      media_decoder_frames_taken_ahead(GetTrackMedia(t));  // waits for the next frame's decoding
      auto* now = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
      if (now != before) ++handed;
      const size_t line = size_t(s.w) * 4;
      for (int y = 0; y < s.h; ++y)
        ASSERT_EQ(std::memcmp(now + size_t(y) * size_t(rb), plain.data() + at + size_t(y) * line, line), 0)
            << "frame " << s.frame << " row " << y;
      at += line * size_t(s.h);
    }
    EXPECT_GE(handed, 10);
    for (GWorldPtr g : worlds) DisposeGWorld(g);
    DisposeMovie(m);
    parallel_set_workers(0);
  }
}

// A movie disposed (or read elsewhere) while its next frame is being decoded ahead.
TEST(DecodeAhead, AMovieDisposedWhileDecodingAheadGoesCleanly) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string path =
      make("ahead_dispose.mp4", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -pix_fmt yuv420p");
  parallel_set_workers(4);
  std::vector<uint8_t> px(size_t(320) * 240 * 4);
  for (int reads = 2; reads < 6; ++reads) {
    Movie m = nullptr;
    ASSERT_EQ(open_movie(path, &m), noErr);
    Track t = find_track(m, VideoMediaType);
    const TimeScale ts = GetMovieTimeScale(m);
    for (int i = 0; i < reads; ++i)
      ASSERT_EQ(track_decode_frame(t, TimeValue(int64_t(2 * i + 1) * ts / 30), argb_surface{px.data(), 320, 240, 1280}),
                noErr);
    if (reads % 2) {
      // A whole-movie picture at another size and time meets the read ahead first.
      std::vector<uint8_t> small(size_t(80) * 60 * 4);
      ASSERT_EQ(movie_draw_frame(m, 0, argb_surface{small.data(), 80, 60, 320}), noErr);
    }
    DisposeMovie(m);
  }
  parallel_set_workers(0);
}

// Conversions into 16-byte aligned rows of whole 64-byte vectors are written in
// place; every other surface goes through the padded buffer. Both give the same
// bytes, and neither writes outside the pixels it was given.
TEST(DecodeAhead, ConversionsInPlaceMatchThePaddedBufferAndStayInTheirRows) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string path =
      make("inplace.mov", "-f lavfi -i testsrc2=size=320x240:rate=15:duration=1 -c:v mpeg4 -q:v 3");
  struct surface_case {
    int w, h;
    int workers;
  };
  // Same size, scaled up and down, widths of whole vectors and not, one and
  // several threads (frames of 100,000 pixels and more are cut in slices).
  const surface_case cases[] = {{320, 240, 1}, {320, 240, 4}, {640, 480, 4}, {640, 480, 1}, {176, 144, 1},
                                {160, 120, 1}, {336, 240, 1}, {1280, 720, 4}, {324, 240, 1}, {48, 16, 1}};
  constexpr uint8_t kGuard = 0xA5;
  constexpr size_t kPad = 64, kAfter = 256;
  for (const surface_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " on " + std::to_string(c.workers));
    parallel_set_workers(c.workers);
    Movie m = nullptr;
    ASSERT_EQ(open_movie(path, &m), noErr);
    Track t = find_track(m, VideoMediaType);
    const size_t line = size_t(c.w) * 4, rb = line + kPad;
    // Rows with padding of their own 16 bytes past a 64-byte boundary (where the heap
    // puts a large block), and the same rows 4 bytes on.
    std::vector<uint8_t> mem(rb * c.h + kAfter + 128, kGuard);
    uint8_t* aligned = mem.data() + (64 - reinterpret_cast<uintptr_t>(mem.data()) % 64) % 64 + 16;
    std::vector<uint8_t> mem2(rb * c.h + kAfter + 128, kGuard);
    uint8_t* off = mem2.data() + (64 - reinterpret_cast<uintptr_t>(mem2.data()) % 64) % 64 + 4;
    ASSERT_EQ(track_decode_frame(t, 600, argb_surface{aligned, c.w, c.h, int(rb)}), noErr);
    ASSERT_EQ(track_decode_frame(t, 600, argb_surface{off, c.w, c.h, int(rb)}), noErr);
    for (int y = 0; y < c.h; ++y) {
      const uint8_t* a = aligned + size_t(y) * rb;
      const uint8_t* b = off + size_t(y) * rb;
      ASSERT_EQ(std::memcmp(a, b, line), 0) << "row " << y;
      ASSERT_EQ(std::count(a + line, a + rb, kGuard), long(kPad)) << "written past row " << y;
      ASSERT_EQ(std::count(b + line, b + rb, kGuard), long(kPad)) << "written past row " << y;
    }
    EXPECT_EQ(std::count(aligned + rb * c.h, aligned + rb * c.h + kAfter, kGuard), long(kAfter));
    EXPECT_EQ(std::count(mem.data(), aligned, kGuard), aligned - mem.data());
    // Not a blank picture: equal blanks would prove nothing.
    EXPECT_GT(std::count_if(aligned, aligned + line, [](uint8_t v) { return v != 0 && v != kGuard; }), long(c.w));
    DisposeMovie(m);
  }
  parallel_set_workers(0);
}

}  // namespace

// A job's work copy takes the decoder of the movie it was copied from: it reads on
// from where that one was, frame for frame what a movie of its own shows, and the
// first movie draws the frame it showed again without decoding (other times open
// a decoder of their own). Either movie may go first.
TEST(DecodeAhead, ACopyTakesTheDecoderAndTheFirstMovieKeepsItsPicture) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string path = make("pass.mp4",
                                "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i "
                                "sine=f=440:r=22050:d=2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a aac");
  parallel_set_workers(4);
  for (bool copy_first : {true, false}) {
    SCOPED_TRACE(copy_first ? "the copy disposed first" : "the first movie disposed first");
    // What a movie of its own shows and sounds, read in the same order.
    Movie plain = nullptr, m = nullptr;
    ASSERT_EQ(open_movie(path, &plain), noErr);
    ASSERT_EQ(open_movie(path, &m), noErr);
    std::vector<uint8_t> shown, want;
    for (int n : {1, 3, 5}) ASSERT_EQ(small_frame(m, n, &shown), noErr);
    std::vector<int16_t> pcm;
    for (Movie read : {m, plain})
      ASSERT_EQ(media_read_pcm16(GetTrackMedia(find_track(read, SoundMediaType)), 0, 4096, &pcm, nullptr), noErr);
    SetMovieSelection(m, 0, GetMovieDuration(m));
    Movie copy = CopyMovieSelection(m);
    ASSERT_NE(copy, nullptr);
    movie_pass_decoders(m, copy);
    Media first = GetTrackMedia(find_track(m, VideoMediaType)), taken = GetTrackMedia(find_track(copy, VideoMediaType));
    EXPECT_EQ(media_decoder_restarts(taken), 1) << "the decoder that started once at the first frame";
    for (int n = 7; n < 40; n += 2) {
      ASSERT_EQ(small_frame(copy, n, &shown), noErr);
      ASSERT_EQ(small_frame(plain, n, &want), noErr);
      ASSERT_EQ(shown, want) << "frame " << n;
    }
    EXPECT_EQ(media_decoder_restarts(taken), 1) << "read on, not started again";
    // The copy's sound reads on from the first movie's decoder as well.
    std::vector<int16_t> got, fresh;
    ASSERT_EQ(media_read_pcm16(GetTrackMedia(find_track(copy, SoundMediaType)), 4096, 4096, &got, nullptr), noErr);
    ASSERT_EQ(media_read_pcm16(GetTrackMedia(find_track(plain, SoundMediaType)), 4096, 4096, &fresh, nullptr), noErr);
    EXPECT_EQ(got, fresh);
    if (copy_first) DisposeMovie(copy);
    ASSERT_EQ(small_frame(m, 5, &shown), noErr);
    ASSERT_EQ(small_frame(plain, 5, &want), noErr);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(media_decoder_restarts(first), 0) << "the picture kept, nothing decoded";
    ASSERT_EQ(small_frame(m, 20, &shown), noErr);
    ASSERT_EQ(small_frame(plain, 20, &want), noErr);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(media_decoder_restarts(first), 1);
    if (!copy_first) {
      DisposeMovie(m);
      ASSERT_EQ(small_frame(copy, 41, &shown), noErr);
      ASSERT_EQ(small_frame(plain, 41, &want), noErr);
      EXPECT_EQ(shown, want);
      DisposeMovie(copy);
    } else {
      DisposeMovie(m);
    }
    DisposeMovie(plain);
  }
  parallel_set_workers(0);
}

// A movie closed to be opened again hands its decoders to the movie opened in the
// meantime from the same file: its first picture is the frame already decoded,
// nothing decoded again. A movie of other samples opened then gets a decoder of
// its own, and once the reopening ends every movie does.
TEST(DecodeAhead, AReopenedMovieTakesTheDecoderOfTheOneClosedBeforeIt) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string path =
      make("reopen.mp4", "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p");
  const std::string other =
      make("reopen_other.mov", "-f lavfi -i testsrc2=size=160x120:rate=30:duration=1 -c:v mpeg4 -g 10 -bf 1");
  parallel_set_workers(4);
  auto restarts = [](Movie m) { return media_decoder_restarts(GetTrackMedia(find_track(m, VideoMediaType))); };
  Movie plain = nullptr, m = nullptr;
  ASSERT_EQ(open_movie(path, &plain), noErr);
  std::vector<uint8_t> shown, want;
  ASSERT_EQ(open_movie(path, &m), noErr);
  // Back from frame 20 to 5: the decoder started twice.
  for (int n : {20, 5}) ASSERT_EQ(small_frame(m, n, &shown), noErr);
  ASSERT_EQ(restarts(m), 2);
  movie_reopen_begin();
  DisposeMovie(m);
  Movie again = nullptr, elsewhere = nullptr;
  ASSERT_EQ(open_movie(other, &elsewhere), noErr);
  ASSERT_EQ(small_frame(elsewhere, 5, &shown), noErr);
  EXPECT_EQ(restarts(elsewhere), 1) << "a decoder of its own";
  ASSERT_EQ(open_movie(path, &again), noErr);
  ASSERT_EQ(small_frame(again, 5, &shown), noErr);
  EXPECT_EQ(restarts(again), 2) << "the closed movie's decoder, at the frame it showed";
  ASSERT_EQ(small_frame(plain, 5, &want), noErr);
  EXPECT_EQ(shown, want);
  movie_reopen_end();
  for (int n = 7; n < 30; n += 2) {
    ASSERT_EQ(small_frame(again, n, &shown), noErr);
    ASSERT_EQ(small_frame(plain, n, &want), noErr);
    ASSERT_EQ(shown, want) << "frame " << n;
  }
  DisposeMovie(again);
  ASSERT_EQ(open_movie(path, &again), noErr);
  ASSERT_EQ(small_frame(again, 5, &shown), noErr);
  EXPECT_EQ(restarts(again), 1) << "past the reopening: a decoder of its own";
  for (Movie x : {again, elsewhere, plain}) DisposeMovie(x);
  parallel_set_workers(0);
}

// A frame drawn again at the same size is the picture it was, into rows of any
// length, whatever was drawn between; nothing is written past a row's pixels.
TEST(DecodeAhead, AFrameDrawnAgainIsThePictureItWas) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const std::string path =
      make("redraw.mov", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v mpeg4 -g 10 -bf 1");
  Movie m = nullptr, plain = nullptr;
  ASSERT_EQ(open_movie(path, &m), noErr);
  ASSERT_EQ(open_movie(path, &plain), noErr);
  struct draw_case {
    int frame, w, h, pad;  // pad: bytes past each row
  };
  const draw_case kDraws[] = {{5, 200, 150, 0}, {5, 200, 150, 36}, {5, 96, 72, 0}, {5, 200, 150, 4},
                              {6, 200, 150, 0}, {5, 200, 150, 12}, {5, 200, 150, 0}};
  for (const draw_case& c : kDraws) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " at " << c.w << "x" << c.h << " pad " << c.pad);
    const int rb = c.w * 4 + c.pad;
    const TimeValue at = TimeValue(int64_t(c.frame + 1) * GetMovieTimeScale(m) / 30) - 1;
    std::vector<uint8_t> px(size_t(rb) * c.h, 0x5a), want(size_t(c.w) * c.h * 4);
    ASSERT_EQ(track_decode_frame(find_track(m, VideoMediaType), at, argb_surface{px.data(), c.w, c.h, rb}), noErr);
    // The oracle: a movie drawn at this size just once, each time anew.
    DisposeMovie(plain);
    ASSERT_EQ(open_movie(path, &plain), noErr);
    ASSERT_EQ(track_decode_frame(find_track(plain, VideoMediaType), at, argb_surface{want.data(), c.w, c.h, c.w * 4}),
              noErr);
    for (int y = 0; y < c.h; ++y) {
      ASSERT_EQ(std::memcmp(px.data() + size_t(y) * rb, want.data() + size_t(y) * c.w * 4, size_t(c.w) * 4), 0)
          << "row " << y;
      for (int i = c.w * 4; i < rb; ++i) ASSERT_EQ(px[size_t(y) * rb + size_t(i)], 0x5a) << "row " << y;
    }
  }
  // Set aside, the movie keeps that frame and its picture: drawn again, at that size
  // or another, it is the same with nothing decoded; another frame makes a decoder.
  Media media = GetTrackMedia(find_track(m, VideoMediaType));
  SetMovieActive(m, 0);
  SetMovieActive(m, 1);
  for (const draw_case& c : {draw_case{5, 200, 150, 0}, draw_case{5, 96, 72, 0}, draw_case{9, 96, 72, 0}}) {
    SCOPED_TRACE(testing::Message() << "set aside: frame " << c.frame << " at " << c.w << "x" << c.h);
    const TimeValue at = TimeValue(int64_t(c.frame + 1) * GetMovieTimeScale(m) / 30) - 1;
    std::vector<uint8_t> again(size_t(c.w) * c.h * 4), want(again.size());
    ASSERT_EQ(track_decode_frame(find_track(m, VideoMediaType), at, argb_surface{again.data(), c.w, c.h, c.w * 4}),
              noErr);
    ASSERT_EQ(track_decode_frame(find_track(plain, VideoMediaType), at, argb_surface{want.data(), c.w, c.h, c.w * 4}),
              noErr);
    EXPECT_EQ(again, want);
    EXPECT_EQ(media_decoder_restarts(media), c.frame == 5 ? 0 : 1);
  }
  DisposeMovie(m);
  DisposeMovie(plain);
}
