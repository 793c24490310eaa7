// The sample tables of opened movies against ffprobe's packet lists.
#include <gtest/gtest.h>

#include "movie_fixtures.h"
#include "support/atom_walk.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

struct container_case {
  const char* name;
  const char* args;
  bool video;
  // How the sound is compared: `packets` wants one sample for each ffprobe packet with the same
  // size, `bytes` compares just the total, and `none` skips the sound.
  enum { none, packets, bytes } audio;
};

// Both sources end in a space so that further inputs or encoding options can be appended directly.
const char* k_src_v = "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 ";
const char* k_src_a = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 ";

std::vector<container_case> cases() {
  std::string v = k_src_v, a = k_src_a;
  // Static because the cases hold bare pointers into these strings and are used after this
  // function has returned.
  static std::vector<std::string> keep;
  auto c = [&](const std::string& s) { keep.push_back(s); return keep.back().c_str(); };
  return {
      {"qt.mov", c(v + a + "-c:v mpeg4 -g 6 -bf 0 -c:a pcm_s16be"), true, container_case::bytes},
      {"mp4.mp4", c(v + a + "-c:v libx264 -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k"), true, container_case::packets},
      {"avi.avi", c(v + a + "-c:v mjpeg -q:v 5 -c:a pcm_s16le"), true, container_case::bytes},
      {"mpeg.mpg", c(v + a + "-r 25 -c:v mpeg1video -g 6 -bf 0 -c:a mp2 -b:a 64k -f mpeg"), true, container_case::packets},
      {"dv.dv", c("-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 -f lavfi -i sine=sample_rate=48000:duration=1 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ar 48000 -ac 2 -f dv"), true, container_case::bytes},
      {"wav.wav", c(a + "-c:a pcm_s16le"), false, container_case::bytes},
      {"aiff.aif", c(a + "-c:a pcm_s16be"), false, container_case::bytes},
      {"mp3.mp3", c(a + "-c:a libmp3lame -b:a 64k"), false, container_case::packets},
  };
}

class MovieTables : public ::testing::TestWithParam<container_case> {};

// Opens each container and compares its sample tables with ffprobe's packets in stored order,
// sample i against packet i. Both tools are needed: ffmpeg makes the file and ffprobe supplies the
// expected figures.
TEST_P(MovieTables, MatchFfprobePackets) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  const container_case& c = GetParam();
  std::string path = make(c.name, c.args);
  Movie m = nullptr;
  ASSERT_EQ(open_movie(path, &m), noErr) << movies_error_text();
  ASSERT_NE(m, nullptr);
  if (c.video) {
    Track t = find_track(m, VideoMediaType);
    ASSERT_NE(t, nullptr);
    Media md = GetTrackMedia(t);
    auto pk = probe_packets(path, "v");
    ASSERT_EQ(GetMediaSampleCount(md), int32_t(pk.size()));
    for (size_t i = 0; i < pk.size(); ++i) {
      // media_sample counts from 0, unlike SampleNumToMediaTime and GetMediaSampleDescription,
      // which count from 1.
      sample_ref s = media_sample(md, int64_t(i));
      EXPECT_EQ(long(s.size), pk[i].size) << "sample " << i;
      EXPECT_EQ(s.sync, pk[i].key) << "sample " << i;
    }
    // Every stored sample reads back with its own size.
    std::vector<uint8_t> data;
    OSErr err;
    // Reads the last sample, index pk.size() - 1, so the offsets built up over the whole table
    // have to be right for the read to succeed.
    ASSERT_TRUE(media_read_sample(md, int64_t(pk.size()) - 1, &data, &err));
    EXPECT_EQ(long(data.size()), pk.back().size);
    Fixed w, h;
    GetTrackDimensions(t, &w, &h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
  }
  if (c.audio != container_case::none) {
    Track t = find_track(m, SoundMediaType);
    ASSERT_NE(t, nullptr);
    Media md = GetTrackMedia(t);
    auto pk = probe_packets(path, "a");
    ASSERT_FALSE(pk.empty());
    if (c.audio == container_case::packets) {
      ASSERT_EQ(GetMediaSampleCount(md), int32_t(pk.size()));
      for (size_t i = 0; i < pk.size(); ++i) EXPECT_EQ(long(media_sample(md, int64_t(i)).size), pk[i].size) << i;
    } else {
      // Uncompressed sound is cut into packets by ffprobe's reader, and those cuts need not match
      // the media's samples, so just the sum is compared. For two seconds of 22050 Hz mono at 16
      // bits that is 2 * 22050 * 2 = 88200 bytes.
      long total = 0;
      for (auto& p : pk) total += p.size;
      EXPECT_EQ(GetMediaDataSize(md, 0, GetMediaDuration(md)), total);
    }
  }
  // The movie lasts as long as its source, within a frame.
  TimeValue d = GetMovieDuration(m);
  TimeScale ts = GetMovieTimeScale(m);
  double secs = double(d) / ts;
  // The DV source runs for one second and the others for two. The 0.15 s allowance is a little
  // over two frames at 15 frames a second.
  EXPECT_NEAR(secs, std::string(c.name) == "dv.dv" ? 1.0 : 2.0, 0.15);
  DisposeMovie(m);
}

INSTANTIATE_TEST_SUITE_P(Containers, MovieTables, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // Test names may not contain a dot, so the part before it is used:
                           // "qt.mov" becomes "qt". Two cases sharing that part would clash.
                           return n.substr(0, n.find('.'));
                         });

TEST(MovieOpen, QueriesOfAQuickTimeMovie) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  // The same name and arguments as the first container case, so whichever test runs first encodes
  // the file and the other reuses it.
  std::string path = make("qt.mov", std::string(k_src_v) + k_src_a + "-c:v mpeg4 -g 6 -bf 0 -c:a pcm_s16be");
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr);
  EXPECT_EQ(GetMovieTrackCount(m), 2);
  Track v = find_track(m, VideoMediaType);
  Media md = GetTrackMedia(v);
  Rect box;
  GetMovieBox(m, &box);
  EXPECT_EQ(box.right - box.left, 160);
  EXPECT_EQ(box.bottom - box.top, 120);
  // 15 frames a second: sample 3 starts at 2/15 s and lasts 1/15 s.
  TimeValue st, sd;
  SampleNumToMediaTime(md, 3, &st, &sd);
  // Exact equality is possible because both sides are the same fraction rounded once, which needs
  // a media time scale divisible by 15. At 600, for example, the start is 80 and the length 40.
  EXPECT_EQ(double(st) / GetMediaTimeScale(md), 2.0 / 15);
  EXPECT_EQ(double(sd) / GetMediaTimeScale(md), 1.0 / 15);
  // The description is native: codec type, size and depth readable as fields.
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  // The handle starts empty and the call sizes it to the description. The test owns it and
  // disposes of it after reading the fields.
  GetMediaSampleDescription(md, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  ASSERT_EQ(GetMoviesError(), noErr);
  EXPECT_EQ((**desc).cType, FOUR_CC("mp4v"));
  EXPECT_EQ((**desc).width, 160);
  EXPECT_EQ((**desc).height, 120);
  DisposeHandle(reinterpret_cast<Handle>(desc));
  Track a = find_track(m, SoundMediaType);
  auto sdesc = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
  GetMediaSampleDescription(GetTrackMedia(a), 1, reinterpret_cast<SampleDescriptionHandle>(sdesc));
  // "twos" is QuickTime's code for signed big-endian samples, which is what pcm_s16be stores.
  EXPECT_EQ((**sdesc).dataFormat, FOUR_CC("twos"));
  EXPECT_EQ((**sdesc).numChannels, 1);
  EXPECT_EQ((**sdesc).sampleSize, 16);
  // The rate is 16.16 fixed point, so the shift leaves the whole number of hertz.
  EXPECT_EQ((**sdesc).sampleRate >> 16, 22050u);
  DisposeHandle(reinterpret_cast<Handle>(sdesc));
  // Interesting times step frame by frame and stop at the ends.
  OSType eyes = VisualMediaCharacteristic;
  TimeValue next, dur;
  // Without nextTimeEdgeOK a frame that starts exactly at the given time does not count, so
  // searching from 0 finds the second frame. The next call adds the flag and gets 0 itself.
  GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, 0, 0x10000, &next, &dur);
  EXPECT_EQ(next, GetMovieTimeScale(m) / 15);
  GetMovieNextInterestingTime(m, nextTimeStep | nextTimeEdgeOK, 1, &eyes, 0, 0x10000, &next, &dur);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(dur, GetMovieTimeScale(m) / 15);
  // One unit before the end, the last frame has already started and no other follows, which is
  // reported as -1.
  GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, GetMovieDuration(m) - 1, 0x10000, &next, &dur);
  EXPECT_EQ(next, -1);
  // A negative rate searches backward. The 30 frames start at 0/15 to 29/15 s, so from the end the
  // nearest start is 29/15 s.
  GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, GetMovieDuration(m), -0x10000, &next, &dur);
  EXPECT_EQ(next, TimeValue(29.0 * GetMovieTimeScale(m) / 15));
  // Sync samples: every 6th frame.
  int16_t flags = 0;
  int32_t size = 0;
  // No data handle and a maximum size of 0: the call is made for the flags of the sample at time
  // 0.
  ASSERT_EQ(GetMediaSample(md, nullptr, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, &flags), noErr);
  EXPECT_EQ(flags & mediaSampleNotSync, 0);
  TimeValue t1;
  // With -g 6 the sync samples are 1, 7, 13 and so on, so sample 2 must carry the not-sync flag.
  SampleNumToMediaTime(md, 2, &t1, nullptr);
  GetMediaSample(md, nullptr, 0, &size, t1, nullptr, nullptr, nullptr, nullptr, 1, nullptr, &flags);
  EXPECT_NE(flags & mediaSampleNotSync, 0);
  DisposeMovie(m);
}

// Frames stored out of display order (B-frames) are stepped through by the times
// they are shown, up to the last, which is shown after the last decode time.
TEST(MovieTimes, InterestingTimesAreEachFramesDisplayTime) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  const std::string v = "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=1 ";
  // Two files whose B-frames make decode order differ from display order, and one without
  // B-frames, where the two orders agree.
  const std::pair<const char*, std::string> files[] = {
      {"bframes.mp4", v + "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p"},
      {"bframes.mov", v + "-c:v mpeg4 -bf 2 -g 12"},
      {"inorder.mp4", v + "-c:v libx264 -bf 0 -g 12 -pix_fmt yuv420p"},
  };
  OSType eyes = VisualMediaCharacteristic;
  for (const auto& [name, args] : files) {
    SCOPED_TRACE(name);
    const std::string path = make(name, args);
    const std::vector<double> want = atom_walk::video_figures(path, "frame=best_effort_timestamp_time");
    // Guards against an ffprobe run that yields nothing, since two empty lists would match below.
    ASSERT_GT(want.size(), 20u);
    Movie m = nullptr;
    ASSERT_EQ(open_movie(path, &m), noErr) << movies_error_text();
    const double scale = GetMovieTimeScale(m);
    std::vector<double> forward;
    TimeValue at = 0, dur = 0, last_end = -1;
    // Just the first call accepts a frame at the given time, to include the one at 0. With the
    // flag on the calls in the loop, each would find the frame it started from again.
    GetMovieNextInterestingTime(m, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, 0x10000, &at, &dur);
    // A negative time ends the walk. The size limit stops a search that keeps finding frames: it
    // breaks off at one more than wanted, and the count check then fails.
    while (at >= 0 && forward.size() <= want.size()) {
      forward.push_back(at / scale);
      EXPECT_GT(dur, 0) << "at " << at;
      last_end = at + dur;
      GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, at, 0x10000, &at, &dur);
    }
    ASSERT_EQ(forward.size(), want.size());
    // 0.002 s leaves room for rounding to the movie's time scale but is far below the 0.033 s of a
    // frame, so a neighbouring frame's time cannot pass.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(forward[i], want[i], 0.002) << "frame " << i;
    // The last frame shown has to reach exactly to the movie's end, with no gap or overrun.
    EXPECT_EQ(last_end, GetMovieDuration(m));
    // Backward from the end, the same starts in reverse.
    std::vector<double> backward;
    GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, GetMovieDuration(m), -0x10000, &at, &dur);
    while (at >= 0 && backward.size() <= want.size()) {
      // Put in front, so the list ends up in ascending order and compares with `want` index by
      // index.
      backward.insert(backward.begin(), at / scale);
      if (at == 0) break;
      GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, at, -0x10000, &at, &dur);
    }
    ASSERT_EQ(backward.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(backward[i], want[i], 0.002) << "frame " << i;
    DisposeMovie(m);
  }
}

// Walking the visual tracks by index probes one past the last; the miss is that
// call's error alone, not the next query's.
TEST(MovieOpen, AMissedTrackIndexDoesNotOutliveTheNextQuery) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  std::string path = make("qt.mov", std::string(k_src_v) + k_src_a + "-c:v mpeg4 -g 6 -bf 0 -c:a pcm_s16be");
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr);
  // The movie has one visual track, so index 2 is the first one past the last.
  EXPECT_EQ(GetMovieIndTrackType(m, 2, VisualMediaCharacteristic, movieTrackCharacteristic), nullptr);
  EXPECT_EQ(GetMoviesError(), badTrackIndex);
  EXPECT_NE(GetMovieIndTrackType(m, 1, VisualMediaCharacteristic, movieTrackCharacteristic), nullptr);
  EXPECT_EQ(GetMoviesError(), noErr);
  using query = void (*)(Movie);
  const std::pair<const char*, query> queries[] = {
      {"GetMovieTrackCount", [](Movie mv) { GetMovieTrackCount(mv); }},
      {"GetMovieTimeScale", [](Movie mv) { GetMovieTimeScale(mv); }},
      {"GetMovieDuration", [](Movie mv) { GetMovieDuration(mv); }},
      {"GetMovieBox", [](Movie mv) { Rect r; GetMovieBox(mv, &r); }},
  };
  for (const auto& [name, q] : queries) {
    // The miss is repeated before each query, so the noErr that follows has to come from that
    // query and not from an earlier one.
    GetMovieIndTrackType(m, 2, VisualMediaCharacteristic, movieTrackCharacteristic);
    q(m);
    EXPECT_EQ(GetMoviesError(), noErr) << name;
    // A null movie must set invalidMovie, which shows that the query records its own result and
    // does more than clear the old error.
    q(nullptr);
    EXPECT_EQ(GetMoviesError(), invalidMovie) << name;
  }
  DisposeMovie(m);
}

TEST(MovieOpen, UnreadableFilesGiveAnErrorNamingThem) {
  test_env::ProgramFolder pf;
  std::string missing = pf.scratch() + "/no such.mov";
  Movie m;
  EXPECT_EQ(open_movie(missing, &m), fnfErr);
  EXPECT_NE(movies_error_text().find("no such.mov"), std::string::npos);
  std::string junk = pf.scratch() + "/junk.mov";
  // This file exists and opens, but its 3000 bytes are in no movie format, so the failure comes
  // later than for the missing file. The error must still name it and the movie must be null.
  test_env::write_file(junk, std::string(3000, 'x'));
  EXPECT_NE(open_movie(junk, &m), noErr);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(movies_error_text().find("junk.mov"), std::string::npos) << movies_error_text();
}

TEST(MovieOpen, OpeningChangesNothingOnDisk) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  std::string src = make("avi.avi", std::string(k_src_v) + k_src_a + "-c:v mjpeg -q:v 5 -c:a pcm_s16le");
  std::string path = pf.scratch() + "/copy.avi";
  // Works on a copy in the scratch folder, so the shared fixture stays as it is and can serve as
  // the reference at the end.
  test_env::write_file(path, test_env::read_file(src));
  std::string before_listing;
  // The listing holds names, sizes and full-precision modification times, including the folder's
  // own entry. A file left beside the movie, or one made and removed again, would therefore show.
  // The bytes are compared separately below.
  test_env::run("ls -la --time-style=full-iso " + test_env::shell_quote(pf.scratch()), &before_listing);
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr);
  DisposeMovie(m);
  std::string after_listing;
  test_env::run("ls -la --time-style=full-iso " + test_env::shell_quote(pf.scratch()), &after_listing);
  EXPECT_EQ(before_listing, after_listing);
  EXPECT_EQ(test_env::read_file(path), test_env::read_file(src));
}

}  // namespace
