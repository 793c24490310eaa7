// Still images through graphics importers, and numbered stills as a movie.
#include <gtest/gtest.h>

#include <cstring>

#include "movie_fixtures.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

constexpr int W = 64, H = 48;

// The first frame as tightly packed A, R, G, B bytes, taken from ffmpeg's standard output. The
// command's status is not looked at, so a failed decode shows as a string shorter than 64 * 48 * 4
// = 12288 bytes.
std::string argb_of(const std::string& path) {
  std::string out;
  test_env::run("ffmpeg -hide_banner -loglevel error -i " + test_env::shell_quote(path) +
                    " -frames:v 1 -f rawvideo -pix_fmt argb -",
                &out);
  return out;
}

// Mean absolute difference per colour channel, from 0 for equal images up to 255. Channel 0, the
// alpha byte, is left out. The drawn pixels are stepped by row_bytes, which may exceed W * 4,
// while the reference has no padding between rows.
double diff(const uint8_t* px, int32_t row_bytes, const std::string& ref) {
  double sum = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 1; c < 4; ++c)
        sum += std::abs(int(px[y * row_bytes + x * 4 + c]) - int(uint8_t(ref[size_t(y * W + x) * 4 + c])));
  return sum / (W * H * 3);
}

TEST(GraphicsImport, StillsDrawAtTheirNaturalSizeAndAsPictures) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  for (const char* name : {"still.jpg", "still.png", "still.gif", "still.bmp", "still.tif"}) {
    std::string path = make(name, "-f lavfi -i testsrc=size=64x48:duration=1 -frames:v 1");
    std::string ref = argb_of(path);
    ASSERT_EQ(ref.size(), size_t(W * H * 4)) << name;
    FSSpec spec{};
    fspath_set(&spec, path);
    ComponentInstance gi = nullptr;
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &gi), noErr) << name;
    Rect r;
    GraphicsImportGetNaturalBounds(gi, &r);
    EXPECT_EQ(r.right, W) << name;
    EXPECT_EQ(r.bottom, H) << name;
    GWorldPtr g = nullptr;
    // The world takes the importer's own bounds, so the image is drawn at 1:1 and can be compared
    // pixel by pixel.
    ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
    GraphicsImportSetGWorld(gi, g, nullptr);
    ASSERT_EQ(GraphicsImportDraw(gi), noErr) << name;
    PixMapHandle pm = GetGWorldPixMap(g);
    // GIF goes through a palette; the others are close to exact.
    double tolerance = std::string(name) == "still.gif" ? 12.0 : 3.0;
    EXPECT_LT(diff(reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)), GetPixRowBytes(pm), ref), tolerance) << name;
    // The same image as a picture of its natural size, played back into a clean world.
    PicHandle pic = nullptr;
    ASSERT_EQ(GraphicsImportGetAsPicture(gi, &pic), noErr) << name;
    Rect frame{};
    QDGetPictureBounds(pic, &frame);
    EXPECT_EQ(frame.right - frame.left, W) << name;
    EXPECT_EQ(frame.bottom - frame.top, H) << name;
    // Wiped so that the second comparison measures what DrawPicture puts there and not the pixels
    // left by GraphicsImportDraw.
    std::memset(GetPixBaseAddr(pm), 0, size_t(GetPixRowBytes(pm)) * H);
    CGrafPtr saved = nullptr;
    GDHandle saved_dev = nullptr;
    // DrawPicture draws into the current port, so the world is made current around the call and
    // the earlier port and device are put back before the world is disposed of.
    GetGWorld(&saved, &saved_dev);
    SetGWorld(g, nullptr);
    DrawPicture(pic, &r);
    SetGWorld(saved, saved_dev);
    KillPicture(pic);
    EXPECT_LT(diff(reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)), GetPixRowBytes(pm), ref), tolerance) << name;
    DisposeGWorld(g);
    CloseComponent(gi);
  }
}

TEST(GraphicsImport, MoviesAndOtherFilesHaveNoImporter) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  // Each frame of this movie is itself a JPEG image, yet the file as a whole must be refused as a
  // still.
  std::string movie = make("gi_movie.mov", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mjpeg");
  std::string text = pf.scratch() + "/notes.txt";
  test_env::write_file(text, "not an image at all\n");
  for (const std::string& p : {movie, text}) {
    FSSpec spec{};
    fspath_set(&spec, p);
    ComponentInstance gi = nullptr;
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), cantFindHandler) << p;
    EXPECT_EQ(gi, nullptr);
  }
}

TEST(ImageSequence, NumberedStillsBecomeOneTrack) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  std::string dir = pf.scratch();
  // Ten frames a second for one second, numbered by ffmpeg from 1, gives shot0001.png to
  // shot0010.png. Finding the first and the last stands in for checking the command's status.
  test_env::run("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 " +
                test_env::shell_quote(dir + "/shot%04d.png"));
  ASSERT_TRUE(test_env::exists(dir + "/shot0001.png"));
  ASSERT_TRUE(test_env::exists(dir + "/shot0010.png"));
  ComponentInstance imp = OpenDefaultComponent(MovieImportType, GraphicsImporterComponentType);
  ASSERT_NE(imp, nullptr);
  // 10 frames a second: each image lasts 60 of 600.
  ASSERT_EQ(MovieImportSetSampleDuration(imp, 60, 600), noErr);
  // With this request the importer is handed the first file alone and has to find the others by
  // their numbers.
  ASSERT_EQ(MovieImportRequest(imp, kMovieImportRequestSequence, 1), noErr);
  FSSpec first{}, out{};
  fspath_set(&first, dir + "/shot0001.png");
  fspath_set(&out, dir + "/shot.mov");
  Movie m = nullptr;
  ASSERT_EQ(CreateMovieFile(&out, FOUR_CC("TVOD"), smCurrentScript,
                            createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, nullptr, &m),
            noErr);
  TimeValue added = 0;
  ASSERT_EQ(MovieImportFile(imp, &first, m, nullptr, nullptr, 0, &added, movieImportCreateTrack, nullptr), noErr);
  // 10 images * 60 units = 600, which is one second at 600 units a second. The movie's own
  // duration gives the same figure because its time scale is 600 as well.
  EXPECT_EQ(added, 600);
  EXPECT_EQ(GetMovieDuration(m), 600);
  // Stored in the new file's data fork, it reopens and shows the fourth image at 0.35 s.
  int16_t fref = 0;
  ASSERT_EQ(FSpOpenDF(&out, fsRdWrPerm, &fref), noErr);
  // The file was created without a resource file, so the movie's description has to go into the
  // data fork for the file to open again.
  ASSERT_EQ(PutMovieIntoDataFork(m, fref, 0, 0), noErr);
  FSClose(fref);
  // Disposed of before reopening, so the checks below rest on what was written to disk and not on
  // the movie in memory.
  DisposeMovie(m);
  CloseComponent(imp);
  Movie back = nullptr;
  ASSERT_EQ(open_movie(dir + "/shot.mov", &back), noErr) << movies_error_text();
  Track t = find_track(back, VideoMediaType);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(t)), 10);
  std::vector<uint8_t> px(W * H * 4);
  // Time 210 lies in the image that covers 180 up to 240, since 210 / 60 is 3 whole images and a
  // half; that is shot0004.
  ASSERT_EQ(track_decode_frame(t, 210, argb_surface{px.data(), W, H, W * 4}), noErr);
  EXPECT_LT(diff(px.data(), W * 4, argb_of(dir + "/shot0004.png")), 2.0);
  DisposeMovie(back);
}

}  // namespace
