// Movies made through the Movie Toolbox, converted to AVI and read back by ffmpeg.
#include "backends/avi/avi_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "avi_oracle.h"
#include "backends/avi/qtmovie.h"
#include "platform/bytes.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/memory.h"
#include "avi_fixtures.h"

namespace {

// At 24 bits a row is 16 x 3 = 48 bytes, already a multiple of four, so AVI's row padding adds
// nothing, and a frame is 48 x 8 = 384 bytes on both sides of the conversion.
constexpr int k_w = 16, k_h = 8;

// A movie file in the making: tracks are added sample by sample.
class movie_builder {
 public:
  // Failures are EXPECTs because gtest's ASSERT macros return from the function and cannot be used
  // in a constructor. The time scale has to be set here, before any track is added: add_video
  // copies it into the media, and the frame durations are counted in it.
  movie_builder(const std::string& path, TimeScale scale) : spec_(spec_for(path)) {
    EnterMovies();
    EXPECT_EQ(CreateMovieFile(&spec_, FOUR_CC("TVOD"), smCurrentScript, createMovieFileDeleteCurFile,
                              &ref_, &movie_),
              noErr);
    SetMovieTimeScale(movie_, scale);
  }
  // The movie goes before the file that holds its media. Both members keep their initial zero if
  // creation failed, so nothing unopened is released.
  ~movie_builder() {
    if (movie_) DisposeMovie(movie_);
    if (ref_) CloseMovieFile(ref_);
  }
  // The builder keeps ownership: callers must not dispose of the movie, and the builder has to
  // outlive each conversion that reads it.
  Movie movie() const { return movie_; }
  const FSSpec& spec() const { return spec_; }

  // Video frames of the given durations (media scale = movie scale); a frame is
  // `bytes_of(n)` bytes; every `key_every`-th frame is a sync sample.
  void add_video(OSType codec, int depth, const std::vector<TimeValue>& durations,
                 const std::function<std::string(int)>& bytes_of, int key_every = 1) {
    // Track sizes are 16.16 fixed point, so a width of 16 is passed as 16 << 16. The last argument
    // is the volume, 0 for pictures.
    Track t = NewMovieTrack(movie_, k_w << 16, k_h << 16, 0);
    Media m = NewTrackMedia(t, VideoMediaType, GetMovieTimeScale(movie_), nullptr, 0);
    Handle d = NewHandleClear(sizeof(ImageDescription));
    auto* id = reinterpret_cast<ImageDescription*>(*d);
    id->idSize = sizeof(ImageDescription);
    id->cType = codec;
    id->width = k_w;
    id->height = k_h;
    id->depth = int16_t(depth);
    id->hRes = id->vRes = 72 << 16;
    id->frameCount = 1;
    // AddMediaSample writes to the media's storage, which has to be opened for editing first and
    // closed by EndMediaEdits before the media is placed in the track.
    BeginMediaEdits(m);
    for (size_t n = 0; n < durations.size(); ++n) {
      std::string b = bytes_of(int(n));
      Handle h = NewHandle(Size(b.size()));
      std::memcpy(*h, b.data(), b.size());
      // The remainder is 0 for a sync sample: with key_every = 10, frames 0, 10 and 20 are sync
      // samples and the rest are flagged mediaSampleNotSync. key_every must not be 0.
      EXPECT_EQ(AddMediaSample(m, h, 0, uint32_t(b.size()), durations[n],
                               reinterpret_cast<SampleDescriptionHandle>(d), 1,
                               int16_t(n % key_every ? mediaSampleNotSync : 0), nullptr),
                noErr);
      DisposeHandle(h);
    }
    EndMediaEdits(m);
    // An empty list leaves a video track with no samples and no duration, which RefusedInputs
    // needs for its zero-duration case. 0x10000 is a media rate of 1.0.
    if (!durations.empty()) EXPECT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(m), 0x10000), noErr);
    DisposeHandle(d);
  }

  // Sound bytes in the stored layout, added `per_call` frames at a time.
  void add_sound(OSType format, int channels, int bits, uint32_t rate, const std::string& bytes,
                 size_t per_call = 4096) {
    // The volume 0x100 is 1.0 in 8.8 fixed point. The media's time scale is the sample rate, so
    // one unit of media time is one sample frame.
    Track t = NewMovieTrack(movie_, 0, 0, 0x100);
    Media m = NewTrackMedia(t, SoundMediaType, TimeScale(rate), nullptr, 0);
    Handle d = NewHandleClear(sizeof(SoundDescription));
    auto* sd = reinterpret_cast<SoundDescription*>(*d);
    sd->descSize = sizeof(SoundDescription);
    sd->dataFormat = format;
    sd->numChannels = int16_t(channels);
    sd->sampleSize = int16_t(bits);
    // The rate sits in the upper 16 bits of an unsigned 32-bit fixed-point field, so it must stay
    // below 65536; 44100 fits.
    sd->sampleRate = rate << 16;
    BeginMediaEdits(m);
    // A sample frame covers all channels: 2 channels x 16 bits / 8 = 4 bytes. Cutting only at
    // multiples of it keeps the channels aligned from one call to the next.
    const size_t frame = size_t(channels * bits / 8);
    for (size_t at = 0; at < bytes.size(); at += per_call * frame) {
      // The last call takes what is left: 22050 bytes of 8-bit mono go in as five calls of 4096
      // and one of 1570.
      size_t n = std::min(per_call * frame, bytes.size() - at);
      Handle h = NewHandle(Size(n));
      std::memcpy(*h, bytes.data() + at, n);
      // Each sample frame has duration 1, and the count n / frame says how many this handle holds,
      // so 1570 bytes of 8-bit mono advance the media by 1570 units.
      EXPECT_EQ(AddMediaSample(m, h, 0, uint32_t(n), 1, reinterpret_cast<SampleDescriptionHandle>(d),
                               int32_t(n / frame), 0, nullptr),
                noErr);
      DisposeHandle(h);
    }
    EndMediaEdits(m);
    EXPECT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(m), 0x10000), noErr);
    DisposeHandle(d);
  }

 private:
  FSSpec spec_;
  // 0 here and null below mean "not opened" to the destructor.
  int16_t ref_ = 0;
  Movie movie_ = nullptr;
};

std::string frame24(int n) { return make_frame(n, 24, k_w, k_h); }
std::vector<int16_t> sine(uint32_t rate, int channels, size_t frames) {
  return make_sound(rate, channels, frames);
}
// The source and the expected result are built from the same samples in different layouts: 'twos'
// is big-endian signed and 'sowt' little-endian signed, the order of PCM in an AVI. 8-bit AVI
// sound is unsigned, so a -1 stored as FF in 'twos' has to come out as 7F.
std::string twos16(const std::vector<int16_t>& s) { return sound_bytes(s, FOUR_CC("twos"), 16); }
std::string sowt16(const std::vector<int16_t>& s) { return sound_bytes(s, FOUR_CC("sowt"), 16); }
std::string twos8(const std::vector<int16_t>& s) { return sound_bytes(s, FOUR_CC("twos"), 8); }
std::string unsigned8(const std::vector<int16_t>& s) { return sound_bytes(s, FOUR_CC("raw "), 8); }

// The index entries of a file, in order: chunk id and length.
std::vector<std::pair<std::string, uint32_t>> index_of(const std::string& f) {
  std::vector<std::pair<std::string, uint32_t>> out;
  const riff_node* idx = riff_find(riff_walk(f), "idx1");
  if (!idx) return out;
  // Entries start after the 8-byte chunk header and take 16 bytes each: id, flags, offset, length,
  // hence the length at p + 12. The bound leaves out a trailing partial entry.
  for (uint32_t p = idx->offset + 8; p + 16 <= idx->offset + 8 + idx->size; p += 16)
    out.push_back({f.substr(p, 4), le32(f, p + 12)});
  return out;
}

using AviConvert = AviTest;

TEST_F(AviConvert, EachInterleaveOptionPlays) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  // Options 0 and 1 cut the sound once per video frame: 11025 / 15 = 735 bytes, 734 when made
  // even. Half a second is 5512.5 bytes, giving 5512, and a full second is 11025, giving 11024.
  struct {
    int16_t option;
    uint32_t flags;
    bool records;
    uint32_t sound_chunk_bytes;  // the usual chunk: 8-bit mono at 11025 Hz
  } cases[] = {{0, 0x10, false, 734}, {1, 0x110, true, 734}, {2, 0x10, false, 5512}, {3, 0x10, false, 11024}};
  // Two seconds of sound, to match the 30 frames of 40/600 s below.
  auto samples = sine(11025, 1, 22050);
  for (auto& c : cases) {
    SCOPED_TRACE(c.option);
    // Built anew for each option: the previous builder has closed its file by now, and the create
    // flag deletes that file before making the new one.
    movie_builder src(scratch("src.mov"), 600);
    src.add_video(FOUR_CC("raw "), 24, std::vector<TimeValue>(30, 40), frame24, 10);
    src.add_sound(FOUR_CC("twos"), 1, 8, 11025, twos8(samples));
    std::string out = scratch("out.avi");
    FSSpec spec = spec_for(out);
    ASSERT_EQ(avi_convert_movies(src.movie(), src.movie(), &spec, c.option, 0), 0);

    auto streams = probe_streams(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "rawvideo");
    EXPECT_EQ(streams[0].at("nb_read_packets"), "30");
    EXPECT_EQ(streams[0].at("r_frame_rate"), "15/1");
    EXPECT_EQ(streams[1].at("codec_name"), "pcm_u8");
    EXPECT_EQ(streams[1].at("sample_rate"), "11025");
    // The odd bytes carried from chunk to chunk must be neither lost nor doubled, so the whole
    // sound is compared, after the change from signed to unsigned.
    EXPECT_EQ(decode_errors(out), "");
    // Every byte of the sound arrives, in order, though chunks were cut at odd sizes.
    EXPECT_EQ(decode_sound(out, "u8"), unsigned8(samples));
    std::string decoded = decode_video(out, "rgb24");
    ASSERT_EQ(decoded.size(), size_t(30 * k_w * k_h * 3));
    // Frame 17 starts at byte 17 x 384 = 6528. Comparing it in RGB checks frame order, row order
    // and colour order together, on a frame that is not a sync sample.
    EXPECT_EQ(decoded.substr(17 * k_w * k_h * 3, k_w * k_h * 3), frame24(17));

    std::string f = test_env::read_file(out);
    // The main header's chunk starts at byte 24, after the RIFF header (12) and the 'hdrl' list
    // header (12), and 8 more skip its id and size. Its flags are at + 12: 0x10 says there is an
    // index, 0x100 that the file is interleaved.
    EXPECT_EQ(le32(f, 24 + 8 + 12), c.flags);
    EXPECT_EQ(le32(f, 24 + 8 + 16), 30u);                 // total frames: video only
    // 0.75 x 15 = 11.25, cut to 11. All four options expect it, also those whose preload in the
    // option table is -1.
    EXPECT_EQ(le32(f, 24 + 8 + 20), 11u);                 // 0.75 s in whole frames
    EXPECT_EQ(riff_find(riff_walk(f), "rec ") != nullptr, c.records);
    auto index = index_of(f);
    ASSERT_FALSE(index.empty());
    // Chunks of 735 samples are cut to even sizes, the odd byte leading the next.
    for (const riff_node& n : riff_walk(f))
      if (n.id == "01wb") EXPECT_EQ(n.size % 2, 0u) << n.offset;
    EXPECT_EQ(index[0].first, "01wb");
    // The tolerance covers the carried byte, which can make an even chunk 736 bytes instead of
    // 734.
    EXPECT_NEAR(double(index[0].second), double(c.sound_chunk_bytes), 2.0);
  }
}

// Stereo 16-bit PCM: the standard block align and rates, samples exactly kept.
TEST_F(AviConvert, StereoPcmHeadersAndSamples) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  auto samples = sine(22050, 2, 44100);
  movie_builder src(scratch("src.mov"), 22050);
  src.add_sound(FOUR_CC("twos"), 2, 16, 22050, twos16(samples));
  std::string out = scratch("out.avi");
  FSSpec spec = spec_for(out);
  ASSERT_EQ(avi_convert_movies(src.movie(), nullptr, &spec, 3, 0), 0);
  auto streams = probe_streams(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), "pcm_s16le");
  EXPECT_EQ(streams[0].at("channels"), "2");
  // The stream counts sample frames, not bytes or chunks: 2 s x 22050 = 44100.
  EXPECT_EQ(streams[0].at("nb_frames"), "44100");
  EXPECT_EQ(decode_errors(out), "");
  EXPECT_EQ(decode_sound(out, "s16le"), sowt16(samples));
  std::string f = test_env::read_file(out);
  auto nodes = riff_walk(f);
  const riff_node* strh = riff_find(nodes, "strh");
  const riff_node* strf = riff_find(nodes, "strf");
  ASSERT_TRUE(strh && strf);
  // Offsets count from the chunk's data, 8 bytes past its start. Scale 1 with rate 22050 makes one
  // sample frame the stream's unit, and the sample size of 4 bytes has to agree with the block
  // align in 'strf'.
  EXPECT_EQ(le32(f, strh->offset + 8 + 20), 1u);      // scale
  EXPECT_EQ(le32(f, strh->offset + 8 + 24), 22050u);  // rate: sample frames per second
  EXPECT_EQ(le32(f, strh->offset + 8 + 44), 4u);      // sample size
  EXPECT_EQ(le32(f, strf->offset + 8 + 8), 88200u);   // average bytes per second
  EXPECT_EQ(le16(f, strf->offset + 8 + 12), 4u);      // block align: channels x 2
  // A sound-only file: 15 frames per second, one stream, no frame rectangle.
  EXPECT_EQ(le32(f, 24 + 8), 66666u);
  EXPECT_EQ(le32(f, 24 + 8 + 24), 1u);
  EXPECT_EQ(le32(f, 24 + 8 + 32), 0u);
  // One-second chunks in the sound movie's own time scale.
  auto index = index_of(f);
  // Two seconds at 22050 x 4 = 88200 bytes each.
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].second, 88200u);
}

// With one-second chunks the sound leads by about 0.75 s, not by 11 chunks.
TEST_F(AviConvert, SoundLeadsByThePreloadTime) {
  // Only the order of the index entries matters here, so this test needs no ffprobe.
  movie_builder src(scratch("src.mov"), 600);
  src.add_video(FOUR_CC("raw "), 24, std::vector<TimeValue>(30, 40), frame24);
  src.add_sound(FOUR_CC("twos"), 1, 16, 22050, twos16(sine(22050, 1, 44100)));
  std::string out = scratch("out.avi");
  FSSpec spec = spec_for(out);
  ASSERT_EQ(avi_convert_movies(src.movie(), src.movie(), &spec, 3, 0), 0);
  auto index = index_of(test_env::read_file(out));
  std::vector<std::string> ids;
  for (auto& e : index) ids.push_back(e.first);
  // Sound [0, 1 s) first; the next second once the video reaches 1 - 0.733 s.
  ASSERT_GE(ids.size(), 7u);
  // The lead is 11 whole frames, 11/15 = 0.733 s. The second chunk starts at 1 s and is due at
  // 0.267 s = 4/15 s, so exactly four frames stand between the two.
  EXPECT_EQ(ids[0], "01wb");
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 1, ids.begin() + 5), std::vector<std::string>(4, "00db"));
  EXPECT_EQ(ids[5], "01wb");
}

TEST_F(AviConvert, ImaAdpcmSound) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  auto samples = sine(22050, 1, 44100);
  movie_builder src(scratch("src.mov"), 600);
  src.add_video(FOUR_CC("raw "), 24, std::vector<TimeValue>(30, 40), frame24);
  // Adding 1000 frames per call keeps the source's pieces out of step with the 1017-sample blocks,
  // so blocks have to be filled across piece boundaries.
  src.add_sound(FOUR_CC("twos"), 1, 16, 22050, twos16(samples), 1000);
  std::string out = scratch("out.avi");
  FSSpec spec = spec_for(out);
  ASSERT_EQ(avi_convert_movies(src.movie(), src.movie(), &spec, 0, 1), 0);
  auto streams = probe_streams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].at("codec_name"), "adpcm_ima_wav");
  EXPECT_EQ(streams[1].at("nb_read_packets") != "0", true);
  EXPECT_EQ(decode_errors(out), "");
  std::string decoded = decode_sound(out, "s16le");
  // Whole blocks of 1017 samples; the last one completed with silence.
  EXPECT_EQ(decoded.size(), size_t(44) * 1017 * 2);
  // ADPCM is lossy, so the test measures the ratio of signal to error instead of equality: 30 dB
  // allows an error power of one thousandth of the signal's. The silence at the end is left out,
  // as the loop stops at the source's length.
  double err2 = 0, sig2 = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    double d = int16_t(bytes_get_u16le(decoded.data() + 2 * i)) - samples[i];
    err2 += d * d;
    sig2 += double(samples[i]) * samples[i];
  }
  EXPECT_GT(10 * std::log10(sig2 / err2), 30.0);
  std::string f = test_env::read_file(out);
  const riff_node* strh = riff_find(riff_walk(f), "strh", 1);
  ASSERT_TRUE(strh);
  // The handler is the second field of the stream header: 8 bytes of chunk header plus 4.
  EXPECT_EQ(f.substr(strh->offset + 12, 4), std::string(4, '\0'));  // 'trn4' written as 0
  for (auto& [id, length] : index_of(f))
    if (id == "01wb") EXPECT_EQ(length % 512, 0u);  // whole blocks only
}

TEST_F(AviConvert, FrameDurationQuestion) {
  // One odd duration among eight passes without a question, two of them ask once, and the rate
  // follows the common duration either way: 1000000 x 40 / 600 = 66666, cut down. A lone frame
  // sets the rate itself, 100/600 s = 166666, and a first frame of zero duration is passed over.
  struct {
    const char* what;
    std::vector<TimeValue> durations;
    int questions;
    uint32_t usec;
  } cases[] = {
      {"all equal", std::vector<TimeValue>(10, 40), 0, 66666},
      {"one shorter", {40, 40, 20, 40, 40, 40, 40, 40}, 0, 66666},
      {"two shorter", {40, 20, 40, 20, 40, 40, 40, 40}, 1, 66666},
      {"single frame", {100}, 0, 166666},
      {"zero-duration first frame", {0, 40, 40, 40, 40}, 0, 66666},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's counter runs on across conversions, so each case starts it again.
    questions = 0;
    movie_builder src(scratch("src.mov"), 600);
    src.add_video(FOUR_CC("raw "), 24, c.durations, frame24);
    std::string out = scratch("out.avi");
    FSSpec spec = spec_for(out);
    ASSERT_EQ(avi_convert_movies(nullptr, src.movie(), &spec, 3, 0), 0);
    EXPECT_EQ(questions, c.questions);
    // Byte 32 is the first field of the main header, microseconds per frame.
    EXPECT_EQ(le32(test_env::read_file(out), 32), c.usec);
  }
}

TEST_F(AviConvert, FailuresKeepTheSourcesAndRemoveOnlyThePartialFile) {
  std::string out = scratch("out.avi");
  FSSpec spec = spec_for(out);
  {
    // Declining the frame-rate question: nothing was begun, the old output stays.
    test_env::write_file(out, "previous output");
    answer_yes = false;
    movie_builder src(scratch("src.mov"), 600);
    // Two short frames among six are enough to raise the question, which is answered no. It has to
    // come before the output is created, or the old contents would be gone.
    src.add_video(FOUR_CC("raw "), 24, {40, 20, 40, 20, 40, 40}, frame24);
    EXPECT_EQ(avi_convert_movies(nullptr, src.movie(), &spec, 3, 0), 10101);
    EXPECT_EQ(test_env::read_file(out), "previous output");
    answer_yes = true;
  }
  {
    // A frame smaller than its dimensions fails while writing: the partial file goes.
    movie_builder src(scratch("src2.mov"), 600);
    // Frames 0 to 2 have their full 384 bytes and frame 3 only 10, so the failure comes after
    // writing has begun. The file from the block above was still there, so its absence afterwards
    // shows that the output was replaced and then removed.
    src.add_video(FOUR_CC("raw "), 24, std::vector<TimeValue>(5, 40),
                  [](int n) { return n == 3 ? std::string(10, 'x') : frame24(n); });
    EXPECT_EQ(avi_convert_movies(nullptr, src.movie(), &spec, 3, 0), 10100);
    EXPECT_FALSE(test_env::exists(out));
    EXPECT_TRUE(test_env::exists(scratch("src2.mov")));
    // Five frames of 40 units.
    EXPECT_EQ(qtmovie_track_duration(src.movie(), 1), 200);  // the source movie is intact
  }
}

TEST_F(AviConvert, RefusedInputs) {
  std::string out = scratch("out.avi");
  FSSpec spec = spec_for(out);
  movie_builder sound_only(scratch("s.mov"), 600);
  // Zero bytes are silence in signed 'twos'; the 'raw ' sound below is unsigned, where silence is
  // 0x80.
  sound_only.add_sound(FOUR_CC("twos"), 1, 8, 11025, std::string(11025, '\0'));
  movie_builder raw_sound(scratch("r.mov"), 600);
  raw_sound.add_sound(FOUR_CC("raw "), 1, 8, 11025, std::string(11025, '\x80'));
  movie_builder video_only(scratch("v.mov"), 600);
  video_only.add_video(FOUR_CC("raw "), 24, {40, 40}, frame24);
  movie_builder empty(scratch("e.mov"), 600);
  // This track exists but has no samples, so the movie passes the check for a video track (10106)
  // and reaches the one for duration (10107).
  empty.add_video(FOUR_CC("raw "), 24, {}, frame24);
  // Each case is meant to fail for one reason only: the last one, for instance, gives a valid
  // video movie on both sides so that just the sound is missing.
  struct {
    const char* what;
    Movie sound, video;
    const FSSpec* output;
    uint8_t ima4;
    int16_t code;
  } cases[] = {
      {"no output", sound_only.movie(), nullptr, nullptr, 0, 10103},
      {"no sources", nullptr, nullptr, &spec, 0, 10104},
      {"video movie without video", nullptr, sound_only.movie(), &spec, 0, 10106},
      {"zero duration", nullptr, empty.movie(), &spec, 0, 10107},
      {"IMA from 8-bit sound", sound_only.movie(), nullptr, &spec, 1, 10100},
      {"IMA from raw sound", raw_sound.movie(), nullptr, &spec, 1, 10100},
      {"sound movie without sound", video_only.movie(), video_only.movie(), &spec, 0, 10100},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(avi_convert_movies(c.sound, c.video, c.output, 1, c.ima4), c.code);
  }
}

TEST(AviConvertOptions, OptionTable) {
  // Options outside 0 to 3, such as 7 and -2, get the settings of option 1. A chunk length of -1
  // goes with the one-frame chunks that EachInterleaveOptionPlays sees for options 0 and 1.
  struct {
    int16_t option;
    uint8_t interleave;
    float preload, chunk;
  } cases[] = {{0, 0, -1, -1}, {1, 1, 0.75f, -1}, {2, 0, -1, 0.5f}, {3, 0, -1, 1.0f}, {7, 1, 0.75f, -1}, {-2, 1, 0.75f, -1}};
  for (auto& c : cases) {
    avi_convert_options o = avi_convert_options_for(c.option, 1);
    EXPECT_EQ(o.interleave, c.interleave) << c.option;
    EXPECT_EQ(o.preload_seconds, c.preload) << c.option;
    EXPECT_EQ(o.audio_chunk_seconds, c.chunk) << c.option;
    EXPECT_EQ(o.fixed_frame_rate, -1.0f);
    EXPECT_EQ(o.ima4, 1);
  }
}

TEST_F(AviConvert, SampleAccess) {
  movie_builder m(scratch("src.mov"), 600);
  // Sound is added first, so it is track 1 and the video track 2. Track numbers start at 1, which
  // is why 0 and 3 are both out of range below.
  m.add_sound(FOUR_CC("twos"), 1, 16, 22050, twos16(sine(22050, 1, 22050)));
  m.add_video(FOUR_CC("raw "), 24, {40, 40, 80}, frame24, 2);
  EXPECT_EQ(qtmovie_find_video_track(m.movie()), 2);
  EXPECT_EQ(qtmovie_find_sound_track(m.movie()), 1);
  EXPECT_EQ(qtmovie_track_kind(m.movie(), 0), qtmovie_kind_none);
  EXPECT_EQ(qtmovie_track_kind(m.movie(), 3), qtmovie_kind_none);
  EXPECT_EQ(qtmovie_sample_format(m.movie(), 2), FOUR_CC("raw "));
  EXPECT_EQ(qtmovie_media_time_scale(m.movie(), 1), 22050);
  EXPECT_EQ(qtmovie_track_duration(m.movie(), 2), 160);
  // The frames cover 0-40, 40-80 and 80-160, so time 90 falls in the third.
  EXPECT_EQ(qtmovie_sample_duration_at(m.movie(), 2, 90), 80);
  EXPECT_EQ(qtmovie_sample_size_at(m.movie(), 2, 500), 0);  // after the end
  // Time 300 of 600 is half a second in, and 11025 of the 22050 samples remain; the second time
  // lies far past the end and is cut to it.
  EXPECT_EQ(qtmovie_sample_count(m.movie(), 1, 300, 100000), 22050 / 2);  // to the last sample
  std::string buf(k_w * k_h * 3, '\0');
  // Starts at a value that is neither 0 nor 1, so a flag left unwritten would be noticed.
  uint8_t key = 9;
  ASSERT_EQ(qtmovie_read_sample(m.movie(), 2, 45, buf.data(), int32_t(buf.size()), &key), noErr);
  EXPECT_EQ(key, 0);  // the second frame is not a sync sample
  EXPECT_EQ(buf, frame24(1));
  // A buffer too small for the sample is never overrun.
  std::string small(10, '\0');
  EXPECT_NE(qtmovie_read_sample(m.movie(), 2, 0, small.data(), 10, nullptr), noErr);
  int32_t got = 0;
  std::string s(1000, '\0');
  // One second of 16-bit mono needs 44100 bytes. The call has to report an error, and the count it
  // gives back may not exceed the buffer.
  EXPECT_NE(qtmovie_read_samples(m.movie(), 1, 0, 600, s.data(), 1000, &got), noErr);
  EXPECT_LE(got, 1000);
}

// A movie file made by ffmpeg, opened and converted by the file variant: the AVI
// plays the same pictures and sound as the movie. (25 frames per second: whole
// frame durations in the movie's time scale of 1000.)
TEST_F(AviConvert, MovieFileMadeByFfmpeg) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  std::string mov = scratch("made.mov"), out = scratch("made.avi");
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=16x8:rate=25:d=2 "
                          "-f lavfi -i sine=f=440:r=22050:d=2 -c:v rawvideo -pix_fmt rgb24 "
                          "-c:a pcm_s16be -ac 2 " + test_env::shell_quote(mov)),
            0);
  FSSpec src = spec_for(mov), dst = spec_for(out);
  avi_convert conv;
  // The same file supplies both sound and video. This variant reports failure by throwing, where
  // avi_convert_movies returns a code.
  ASSERT_NO_THROW(conv.convert_files(&src, &src, &dst, avi_convert_options_for(1, 0)));
  EXPECT_EQ(decode_errors(out), "");
  // The expected data is ffmpeg's own decoding of the source movie, so no generated samples are
  // needed.
  EXPECT_EQ(decode_sound(out, "s16le"), decode_sound(mov, "s16le"));
  EXPECT_EQ(decode_video(out, "rgb24"), decode_video(mov, "rgb24"));
  auto streams = probe_streams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
  EXPECT_EQ(streams[1].at("channels"), "2");
  EXPECT_TRUE(test_env::exists(mov));
}

// Sound from a movie of another time scale than the video's: one-second chunks
// are one second of sound, and the sound keeps pace with the pictures.
TEST_F(AviConvert, SoundMovieOfItsOwnTimeScale) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  auto samples = make_sound(44100, 1, 88200);
  movie_builder video(scratch("v.mov"), 600);
  video.add_video(FOUR_CC("raw "), 24, std::vector<TimeValue>(30, 40), frame24);
  // The scales differ, 44100 here and 600 for the video, so times must be converted before sound
  // and pictures can be compared.
  movie_builder sound(scratch("s.mov"), 44100);
  sound.add_sound(FOUR_CC("twos"), 1, 16, 44100, twos16(samples));
  std::string out = scratch("out.avi");
  FSSpec spec = spec_for(out);
  ASSERT_EQ(avi_convert_movies(sound.movie(), video.movie(), &spec, 3, 0), 0);
  EXPECT_EQ(decode_sound(out, "s16le"), sowt16(samples));
  auto index = index_of(test_env::read_file(out));
  std::vector<std::string> ids;
  for (auto& [id, length] : index) {
    ids.push_back(id);
    // One second is 44100 samples x 2 bytes. A chunk length reckoned in the video's 600 units
    // would give another size.
    if (id == "01wb") EXPECT_EQ(length, 88200u);
  }
  // Two chunks of sound among 30 frames: the second once the video reaches 0.267 s.
  ASSERT_EQ(ids.size(), 32u);
  EXPECT_EQ(ids[0], "01wb");
  // Four frames of 1/15 s reach 0.267 s, the same place as in SoundLeadsByThePreloadTime, where
  // both tracks shared one movie.
  EXPECT_EQ(ids[5], "01wb");
}

}  // namespace
