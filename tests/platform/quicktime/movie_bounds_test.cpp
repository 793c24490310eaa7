// Sizes and ids read from files that the readers must bound: picture sizes past
// what a graphics world can hold are refused before any buffer of that size is
// made, and a track id at the top of its range leaves room for new tracks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "movie_fixtures.h"
#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/movie_import.h"
#include "platform/toolbox/fspath.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

const std::string kReproducers = std::string(BRIXEL_SOURCE_DIR) + "/fuzz/reproducers/";

// The payload offset of the first atom of `type` in a file's bytes.
size_t payload_of(const std::string& bytes, const char* type) {
  size_t at = bytes.find(type);
  EXPECT_NE(at, std::string::npos) << type;
  return at == std::string::npos ? 0 : at + 4;
}

// A 32x24 Photo JPEG movie with one field of its track header or of its picture
// description changed: (payload offset in 'tkhd' or in 'stsd', value, bytes).
struct patch_case {
  const char* name;
  const char* atom;
  size_t offset;
  uint32_t value;
  int bytes;
  OSErr want;
};

void PrintTo(const patch_case& c, std::ostream* os) { *os << c.name; }

class MovieBounds : public ::testing::TestWithParam<patch_case> {};

TEST_P(MovieBounds, PictureSizesPastTheLargestGraphicsWorldAreRefused) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const patch_case& c = GetParam();
  std::string bytes = test_env::read_file(
      make("bounds.mov", "-f lavfi -i testsrc=size=32x24:rate=10:duration=0.5 -c:v mjpeg -f mov"));
  ASSERT_FALSE(bytes.empty());
  const size_t at = payload_of(bytes, c.atom) + c.offset;
  ASSERT_LT(at + 4, bytes.size());
  if (c.bytes == 4) bytes_put_u32be(&bytes[at], c.value);
  else bytes_put_u16be(&bytes[at], uint16_t(c.value));
  const std::string path = folder() + "/" + c.name + ".mov";
  test_env::write_file(path, bytes);
  Movie m = nullptr;
  EXPECT_EQ(open_movie(path, &m), c.want);
  if (m) {
    Rect box{};
    GetMovieBox(m, &box);
    EXPECT_GT(box.right, 0);
    DisposeMovie(m);
  }
}

// 'tkhd' version 0: the matrix's first element at 40, width and height (16.16) at
// 76 and 80. A picture entry of 'stsd': its width and height at 8 + 32 and 8 + 34.
INSTANTIATE_TEST_SUITE_P(
    Fields, MovieBounds,
    ::testing::Values(patch_case{"track_8191_wide", "tkhd", 76, 8191u << 16, 4, noErr},
                      patch_case{"track_8192_wide", "tkhd", 76, 8192u << 16, 4, invalidRect},
                      patch_case{"track_8192_high", "tkhd", 80, 8192u << 16, 4, invalidRect},
                      patch_case{"track_32767_wide", "tkhd", 76, 32767u << 16, 4, invalidRect},
                      patch_case{"track_past_a_rect", "tkhd", 76, 0x7FFFFFFFu, 4, invalidRect},
                      patch_case{"matrix_128_times", "tkhd", 40, 128u << 16, 4, noErr},
                      patch_case{"matrix_256_times", "tkhd", 40, 256u << 16, 4, invalidRect},
                      patch_case{"picture_8192_wide", "stsd", 40, 8192, 2, invalidRect},
                      patch_case{"picture_65535_high", "stsd", 42, 65535, 2, invalidRect}),
    [](const ::testing::TestParamInfo<patch_case>& i) { return std::string(i.param.name); });

// The files that made the program take gigabytes and die as soon as they were added:
// refused while the movie is read.
TEST(MovieBounds, HugeTrackHeadersOfTheReproducersAreRefused) {
  for (const char* name : {"track-header-32767x32767.mov", "track-header-16384x16384.mov"}) {
    SCOPED_TRACE(name);
    Movie m = nullptr;
    EXPECT_EQ(open_movie(kReproducers + "movie_file/" + name, &m), invalidRect);
    EXPECT_EQ(m, nullptr);
  }
}

// Through the codec library's containers: a still or a movie whose stream is wider
// than a graphics world is refused by the import (and by the graphics importer).
TEST(MovieBounds, ImportedPicturesPastTheLargestGraphicsWorldAreRefused) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  struct source {
    const char* name;
    const char* args;
    bool still;
    OSErr want;
  };
  const source sources[] = {
      {"wide_8191.png", "-f lavfi -i color=size=8191x2 -frames:v 1", true, noErr},
      {"wide_8192.png", "-f lavfi -i color=size=8192x2 -frames:v 1", true, invalidRect},
      {"high_9000.png", "-f lavfi -i color=size=2x9000 -frames:v 1", true, invalidRect},
      {"wide_8192.avi", "-f lavfi -i color=size=8192x2:rate=5:duration=0.4 -c:v rawvideo -pix_fmt bgr24", false,
       invalidRect},
  };
  for (const source& s : sources) {
    SCOPED_TRACE(s.name);
    const std::string path = make(s.name, s.args);
    Movie m = nullptr;
    EXPECT_EQ(import_movie_from_file(path, &m), s.want);
    if (m) DisposeMovie(m);
    if (!s.still) continue;
    FSSpec spec{};
    ASSERT_TRUE(fspath_set(&spec, path));
    ComponentInstance gi = nullptr;
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), s.want);
    if (gi) CloseComponent(gi);
  }
}

// A picture file's frame is its natural size: one past a graphics world is refused,
// one whose corners lie far apart does not wrap into a small size.
TEST(MovieBounds, PictureFileFramesPastTheLargestGraphicsWorldAreRefused) {
  struct frame {
    int16_t top, left, bottom, right;
    OSErr want;
  };
  for (const frame f : {frame{0, 0, 100, 8191, noErr}, frame{0, 0, 100, 8192, invalidRect},
                        frame{-30000, 0, 30000, 10, invalidRect}, frame{0, -32768, 10, 32767, invalidRect}}) {
    SCOPED_TRACE(testing::Message() << f.top << "," << f.left << "," << f.bottom << "," << f.right);
    std::string bytes(512 + 12, '\0');
    bytes_put_u16be(&bytes[512 + 2], uint16_t(f.top));
    bytes_put_u16be(&bytes[512 + 4], uint16_t(f.left));
    bytes_put_u16be(&bytes[512 + 6], uint16_t(f.bottom));
    bytes_put_u16be(&bytes[512 + 8], uint16_t(f.right));
    bytes[512 + 10] = 0x11;
    bytes[512 + 11] = 0x01;
    const std::string path = folder() + "/frame.pct";
    test_env::write_file(path, bytes);
    FSSpec spec{};
    ASSERT_TRUE(fspath_set(&spec, path));
    ComponentInstance gi = nullptr;
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), f.want);
    if (gi) CloseComponent(gi);
  }
}

// A track whose id is the largest there is: the movie opens, keeps the id, and
// tracks added to it take ids of their own.
TEST(MovieBounds, ATrackIdAtTheTopOfItsRangeLeavesRoomForNewTracks) {
  Movie m = nullptr;
  ASSERT_EQ(open_movie(kReproducers + "movie_file/track-id-7fffffff.mov", &m), noErr);
  std::set<int32_t> ids;
  for (int32_t i = 1; i <= GetMovieTrackCount(m); ++i) ids.insert(GetTrackID(GetMovieIndTrack(m, i)));
  EXPECT_EQ(ids.count(0x7fffffff), 1u);
  for (int n = 0; n < 3; ++n) {
    Track t = NewMovieTrack(m, 32 << 16, 24 << 16, 0);
    ASSERT_NE(t, nullptr);
    const int32_t id = GetTrackID(t);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " is taken";
  }
  DisposeMovie(m);
}

}  // namespace
