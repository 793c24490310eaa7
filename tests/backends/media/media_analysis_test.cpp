// What the program reads of movies beside their frames: the census of an output's
// codecs, the per-frame data rates straight from the sample tables (against atoms
// built here and against ffprobe's packet sizes), and the high-quality track.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backends/quicktime/qt_analysis.h"
#include "backends/quicktime/qt_media_out.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"

namespace {

using test_env::run;
using test_env::shell_quote;

// --- atoms built by hand ---
std::string u32(uint32_t v) {
  std::string s(4, '\0');
  // Atom fields are stored most significant byte first, so 11 becomes 00 00 00 0B.
  bytes_put_u32be(s.data(), v);
  return s;
}
// The size field counts its own 8-byte header: a 3-byte body gives a size of 11. Exactly four
// characters are read from the type.
std::string atom(const char* type, const std::string& body) {
  return u32(uint32_t(8 + body.size())) + std::string(type, 4) + body;
}
std::string hdlr(const char* subtype) {
  return atom("hdlr", u32(0) + u32(FOUR_CC("mhlr")) + std::string(subtype, 4) + u32(0) + u32(0) + u32(0));
}
// A non-zero uniform size replaces the list, so the list is then left empty. The count is written
// as given and not taken from the list, which lets a test claim more samples than it stores.
std::string stsz(uint32_t uniform, uint32_t count, const std::vector<uint32_t>& sizes) {
  std::string b = u32(0) + u32(uniform) + u32(count);
  for (uint32_t v : sizes) b += u32(v);
  return atom("stsz", b);
}
// Durations are run-length coded: {{3, 40}} means three samples in a row of 40 units each.
std::string stts(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
  std::string b = u32(0) + u32(uint32_t(runs.size()));
  for (auto [c, d] : runs) b += u32(c) + u32(d);
  return atom("stts", b);
}
// Key frames are listed by sample number, and sample numbers start at 1.
std::string stss(const std::vector<uint32_t>& keys) {
  std::string b = u32(0) + u32(uint32_t(keys.size()));
  for (uint32_t k : keys) b += u32(k);
  return atom("stss", b);
}
// User data goes after the media atom, as its sibling inside the track.
std::string video_trak(const std::string& tables, const std::string& udta = "") {
  return atom("trak", atom("mdia", hdlr("vide") + atom("minf", atom("stbl", tables))) + udta);
}
std::string sound_trak() {
  return atom("trak", atom("mdia", hdlr("soun") + atom("minf", atom("stbl", stsz(2, 100, {}) + stts({{100, 1}})))));
}
// The explicit length of 15 keeps the closing NUL in the body; without it the string would stop
// after 14 characters.
std::string hiq_udta() { return atom("udta", atom("name", std::string("HiQualityTrack\0", 15))); }

struct Walk {
  std::vector<UInt32> values;
  SInt32 largest;
};
Walk walk(const std::string& atoms, TimeScale scale = 600) {
  qt_sample_list list{};
  // Starting at -7 shows whether the search stored a result: a movie without video must report 0,
  // which an untouched variable could otherwise imitate.
  Walk w{{}, -7};
  find_video_samples(reinterpret_cast<const UInt8*>(atoms.data()), atoms.size(), scale, &list, &w.largest);
  // The sizes are copied out first because the list belongs to the caller and is freed on the next
  // line.
  if (list.sizes) w.values.assign(list.sizes, list.sizes + list.count);
  if (list.sizes) DisposePtr(reinterpret_cast<Ptr>(list.sizes));
  return w;
}

// The top bit of a value marks a key frame; the lower 31 bits hold the rate.
constexpr UInt32 K = 0x80000000u;

TEST(DataRateAnalysis, SampleTablesAsATable) {
  // With 600 units a second, sample two works out as 2000 * 600 / 40 = 30,000 bytes a second.
  const std::string main = stsz(0, 3, {1000, 2000, 3000}) + stts({{3, 40}});
  struct Case {
    const char* what;
    std::string atoms;
    std::vector<UInt32> want;
    // Rates are bytes * scale / duration, so the uniform case gives 600 * 600 / 60 = 6,000 and
    // then 600 * 600 / 30 = 12,000. Samples left without a duration keep their byte size, and a
    // duration of 0 yields 0 instead of a division by zero.
    SInt32 largest;
  } cases[] = {
      // 1,000 bytes over 1/15 s at 600 is 15,000 bytes a second.
      {"sizes over durations, key frames from stss", atom("moov", video_trak(main + stss({1, 3}))),
       {15000 | K, 30000, 45000 | K}, 45000},
      {"no stss: every sample a key frame", atom("moov", video_trak(main)),
       {15000 | K, 30000 | K, 45000 | K}, 45000},
      {"uniform size", atom("moov", video_trak(stsz(600, 2, {}) + stts({{1, 60}, {1, 30}}))),
       {6000 | K, 12000 | K}, 12000},
      {"sound before video is passed over",
       atom("moov", sound_trak() + video_trak(main + stss({2}))), {15000, 30000 | K, 45000}, 45000},
      {"the high-quality track gives way to the next video track",
       atom("moov", video_trak(stsz(0, 1, {99999}) + stts({{1, 1}}), hiq_udta()) + video_trak(main)),
       {15000 | K, 30000 | K, 45000 | K}, 45000},
      {"the first kept video track is the one analysed",
       atom("moov", video_trak(main) + video_trak(stsz(0, 1, {99999}) + stts({{1, 1}}))),
       {15000 | K, 30000 | K, 45000 | K}, 45000},
      {"key numbers outside the list are ignored", atom("moov", video_trak(main + stss({0, 4, 2}))),
       {15000, 30000 | K, 45000}, 45000},
      {"an stts shorter than the list leaves the rest as sizes",
       atom("moov", video_trak(stsz(0, 3, {1000, 2000, 3000}) + stts({{1, 40}}))),
       {15000 | K, 2000 | K, 3000 | K}, 15000},
      {"a zero duration gives no rate", atom("moov", video_trak(stsz(0, 1, {500}) + stts({{1, 0}}))),
       {0 | K}, 0},
      {"not a movie", atom("mdat", video_trak(main)), {}, 0},
      {"no video", atom("moov", sound_trak()), {}, 0},
  };
  for (const Case& c : cases) {
    Walk w = walk(c.atoms);
    EXPECT_EQ(w.values, c.want) << c.what;
    EXPECT_EQ(w.largest, c.largest) << c.what;
  }
}

// The cut atoms have no expected values; reaching the end of the loop is the test, and a memory
// checker makes it stricter.
TEST(DataRateAnalysis, DamagedTablesStayInsideTheirBytes) {
  const std::string good = atom("moov", video_trak(stsz(0, 3, {1000, 2000, 3000}) + stts({{3, 40}})));
  // Every cut of the atoms and a count far beyond the table's bytes.
  for (size_t n = 0; n < good.size(); ++n) walk(good.substr(0, n));
  // The table claims a million samples but holds two, so the list is cut to those two. A duration
  // of 600 at scale 600 is one second, which makes the rates equal the sizes.
  Walk listed = walk(atom("moov", video_trak(stsz(0, 1000000, {7, 8}) + stts({{2, 600}}))));
  EXPECT_EQ(listed.values, (std::vector<UInt32>{7 | K, 8 | K}));
  // A uniform size has no list whose length could bound the count, so the count itself has to be
  // judged before memory is taken for it.
  Walk uniform = walk(atom("moov", video_trak(stsz(5, 0xFFFFFFF0u, {}))));
  EXPECT_TRUE(uniform.values.empty());  // a count no movie has is refused
  std::string oversized = good;
  // Offset 8 is just past the movie atom's header, where the track's size field lies.
  bytes_put_u32be(oversized.data() + 8, 0x7FFFFFFF);  // 'trak' claims more than there is
  EXPECT_TRUE(walk(oversized).values.empty());
}

TEST(DataRateAnalysis, HeaderReaderMovesEightBytes) {
  const std::string a = atom("moov", "xyz");
  const UInt8* p = reinterpret_cast<const UInt8*>(a.data());
  UInt32 size = 0;
  OSType type = 0;
  // The size read back includes the header, but the pointer advances over the header only, so the
  // body left to read is size - 8 = 3 bytes.
  fvs_read_atom_header(&p, &size, &type);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(type, FOUR_CC("moov"));
  EXPECT_EQ(p, reinterpret_cast<const UInt8*>(a.data()) + 8);
}

class MovieFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    EnterMovies();
    // The output state is global, so it is reset before a test looks at it.
    qt_media_out_reset();
  }
  // The checks here are non-fatal because a fatal one cannot be used in a function that returns a
  // value. The caller owns the movie and must dispose of it.
  Movie open(const std::string& path) {
    FSSpec s{};
    fspath_set(&s, path);
    SInt16 ref = 0;
    EXPECT_EQ(OpenMovieFile(&s, &ref, fsRdPerm), 0);
    Movie m = nullptr;
    EXPECT_EQ(NewMovieFromFile(&m, ref, nullptr, nullptr, 0, nullptr), 0);
    CloseMovieFile(ref);
    return m;
  }
  test_env::ProgramFolder folder_;
};

TEST_F(MovieFiles, DataRatesAgreeWithFfprobePacketSizes) {
  const std::string path = folder_.scratch() + "/rates.mov";
  // Every frame is coded by itself, and ten frames a second on a timescale of 600 last 60 units
  // each.
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10:duration=1 -c:v mjpeg "
                "-g 1 -video_track_timescale 600 " + shell_quote(path)),
            0);
  std::string out;
  ASSERT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                    shell_quote(path),
                &out),
            0);
  std::vector<UInt32> want;
  std::istringstream in(out);
  // Size * 600 / 60 is size * 10: a 1,200-byte packet must come out as 12,000 with the key bit
  // set.
  for (UInt32 size; in >> size;) want.push_back((size * 10) | K);  // 1/10 s each, all key
  ASSERT_EQ(want.size(), 10u);
  Movie m = open(path);
  Track t = GetMovieIndTrack(m, 1);
  qt_sample_list list{};
  SInt32 largest = 0;
  ASSERT_EQ(qt_analysis_dr(m, GetTrackMedia(t), &list, &largest), 0);
  std::vector<UInt32> got(list.sizes, list.sizes + list.count);
  EXPECT_EQ(got, want);
  DisposePtr(reinterpret_cast<Ptr>(list.sizes));
  // Missing arguments are answered with -1, both without movie and media and without media and
  // list.
  EXPECT_EQ(qt_analysis_dr(nullptr, nullptr, &list, &largest), -1);
  EXPECT_EQ(qt_analysis_dr(m, nullptr, nullptr, &largest), -1);
  DisposeMovie(m);
}

TEST_F(MovieFiles, CensusRecordsThreeOfEachKindFromTheFinishedFile) {
  const std::string path = folder_.scratch() + "/out.mov";
  // Mapping the picture input four times gives one video stream more than the census has room for.
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=1 "
                "-f lavfi -i sine=sample_rate=22050:duration=1 "
                "-map 0 -map 0 -map 0 -map 0 -map 1 -c:v png -c:a pcm_s16be " + shell_quote(path)),
            0);
  // ffprobe's stream types and tags, in file order, make the expected record.
  std::string lines;
  ASSERT_EQ(run("ffprobe -v error -show_entries stream=codec_type,codec_tag_string -of csv=p=0 " +
                    shell_quote(path),
                &lines),
            0);
  // Video codes fill slots 0 to 2 and sound codes start at slot 3, so a kind with fewer than three
  // streams leaves zeros behind it.
  output_census want{};
  int videos = 0, sounds = 0;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    const std::string type = line.substr(0, comma), tag = line.substr(comma + 1);
    ASSERT_EQ(tag.size(), 4u) << line;
    // Read big-endian, the tag's four characters form the same number as the codec's OSType.
    const OSType code = bytes_get_u32be(tag.data());
    if (type == "video" && videos < 3) want.slot[videos++] = code;
    if (type == "audio" && sounds < 3) want.slot[3 + sounds++] = code;
  }
  ASSERT_EQ(videos, 3);  // four video streams in the file; three recorded
  // The census takes no path; it opens whatever file the output spec names, so this must be set
  // first.
  fspath_set(&g_media.out_spec, path);
  output_census c{};
  ASSERT_EQ(qt_media_out_census(&c), 0);
  // Unused slots are compared too and must have stayed zero.
  for (int i = 0; i < kCensusSlots; ++i) EXPECT_EQ(c.slot[i], want.slot[i]) << i;
  EXPECT_EQ(c.slot[3], FOUR_CC("twos"));
  EXPECT_EQ(g_qt_out.movie, nullptr);  // the file was opened for the census only

  fspath_set(&g_media.out_spec, folder_.scratch() + "/missing.mov");
  EXPECT_NE(qt_media_out_census(&c), 0);
}

}  // namespace
