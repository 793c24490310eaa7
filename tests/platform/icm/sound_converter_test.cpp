// The Sound Converter: second-by-second conversion of 16-bit PCM into the stored
// formats, written as a movie's sound track and read back by ffprobe and ffmpeg.
#include "platform/quicktime/sound_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "one_track_movie.h"
#include "support/test_env.h"

namespace {

// Frames per second, shifted left by 16 wherever a 16.16 fixed-point rate is wanted.
constexpr uint32_t k_rate = 22050;

// Interleaved samples with a different tone in each channel, 440 Hz in the first and 660 Hz in the
// second, so swapped or mixed channels cannot pass as correct. The peak of 9000 stays well inside
// the 16-bit range.
std::vector<int16_t> sine(int channels, size_t frames) {
  std::vector<int16_t> s(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * size_t(channels) + size_t(c)] = int16_t(9000 * std::sin(2 * M_PI * (440.0 + 220 * c) * double(i) / k_rate));
  return s;
}

// One conversion's whole output. A packet here covers all channels, so 700 stereo 'ima4' packets
// take 700 * 34 * 2 bytes. The info carries the packet geometry that write_movie puts in the sound
// description.
struct converted {
  std::string bytes;
  uint32_t packets = 0;
  CompressionInfo info{};
};

// Converts the sound in calls of one second each (little-endian input, as the audio
// chain gives it), then ends the conversion.
OSErr convert(OSType format, int channels, int bits, const std::vector<int16_t>& s, converted* out) {
  SoundComponentData in{0, FOUR_CC("sowt"), int16_t(channels), 16, k_rate << 16, 0, nullptr, 0};
  // Rate and channel count repeat those of the input, since the converter refuses a pair that
  // differs in either.
  SoundComponentData to{0, format, int16_t(channels), int16_t(bits), k_rate << 16, 0, nullptr, 0};
  SoundConverter sc = nullptr;
  OSErr err = SoundConverterOpen(&in, &to, &sc);
  if (err) return err;
  EXPECT_EQ(SoundConverterGetInfo(sc, siCompressionFactor, &out->info), noErr);
  uint32_t in_frames = 0, in_bytes = 0, out_bytes = 0;
  // Asks about one second of 16-bit input. Only out_bytes is used afterwards, to size the buffer
  // and to bound what each call may write.
  EXPECT_EQ(SoundConverterGetBufferSizes(sc, k_rate * 2 * uint32_t(channels), &in_frames, &in_bytes, &out_bytes),
            noErr);
  // Samples are stored low byte first explicitly, to match 'sowt' whatever the host's byte order.
  std::vector<uint8_t> le(s.size() * 2);
  for (size_t i = 0; i < s.size(); ++i) bytes_put_u16le(&le[i * 2], uint16_t(s[i]));
  // The extra 4096 bytes give a small overrun room to land, so the check on bytes in the loop can
  // report it.
  std::vector<char> buf(out_bytes + 4096);
  EXPECT_EQ(SoundConverterBeginConversion(sc), noErr);
  const size_t frames = s.size() / size_t(channels);
  for (size_t at = 0; at < frames && !err; at += k_rate) {
    // The last call takes what is left: 55,132 frames go in as 22,050, 22,050 and 11,032.
    uint32_t n = uint32_t(std::min<size_t>(k_rate, frames - at)), got = 0, bytes = 0;
    err = SoundConverterConvertBuffer(sc, &le[at * size_t(channels) * 2], n, buf.data(), &got, &bytes);
    EXPECT_LE(bytes, out_bytes);
    // Each call writes from the start of buf, so its bytes must be appended before the next one.
    out->bytes.append(buf.data(), bytes);
    out->packets += got;
  }
  // Both start at zero, so after a failed conversion, when the end call is skipped, the appends
  // below add nothing.
  uint32_t got = 0, bytes = 0;
  // Ending the conversion flushes frames still waiting for a full packet; the result goes after
  // all the earlier bytes.
  if (!err) err = SoundConverterEndConversion(sc, buf.data(), &got, &bytes);
  out->bytes.append(buf.data(), bytes);
  out->packets += got;
  SoundConverterClose(sc);
  return err;
}

// Wraps the converted bytes in a version 1 sound description and writes them as a movie's only
// track. The description must carry the packet fields, because frame count and byte count are not
// in a fixed per-sample ratio for 'ima4'.
void write_movie(const std::string& path, OSType format, int channels, int bits, const converted& c) {
  Handle d = NewHandleClear(sizeof(SoundDescriptionV1));
  auto* sd = reinterpret_cast<SoundDescriptionV1*>(*d);
  sd->desc.descSize = sizeof(SoundDescriptionV1);
  sd->desc.dataFormat = format;
  sd->desc.dataRefIndex = 1;
  sd->desc.version = 1;
  sd->desc.numChannels = int16_t(channels);
  sd->desc.sampleSize = int16_t(bits);
  sd->desc.sampleRate = k_rate << 16;
  sd->desc.compressionID = c.info.compressionID;
  sd->samplesPerPacket = c.info.samplesPerPacket;
  sd->bytesPerPacket = c.info.bytesPerPacket;
  sd->bytesPerFrame = c.info.bytesPerFrame;
  sd->bytesPerSample = c.info.bytesPerSample;
  // The time scale equals the sample rate, so one unit of media time is one frame. A sound track
  // has no picture size, and 0x100 is full volume in 8.8 fixed point.
  write_one_track_movie(path, SoundMediaType, k_rate, 0, 0, 0x100, [&](Media md) {
    Handle h = NewHandle(Size(c.bytes.size()));
    std::memcpy(*h, c.bytes.data(), c.bytes.size());
    // Each frame is one sample of duration 1. The count includes the padding: 862 'ima4' packets
    // give 55,168 samples for 55,132 source frames.
    EXPECT_EQ(AddMediaSample(md, h, 0, uint32_t(c.bytes.size()), 1, reinterpret_cast<SampleDescriptionHandle>(d),
                             int32_t(c.packets * c.info.samplesPerPacket), 0, nullptr),
              noErr);
    DisposeHandle(h);
  });
  DisposeHandle(d);
}

struct sound_case {
  const char* format;
  const char* ffname;
  int channels, bits;
  // Lowest accepted signal-to-noise ratio in decibels; 99 is also the value the test assigns when
  // there is no error at all.
  double min_snr;  // 99: exact
};

// 'twos' appears at both 16 and 8 bits because the sample size, not the format code, decides which
// decoder ffprobe names.
const sound_case k_cases[] = {
    {"twos", "pcm_s16be", 2, 16, 99}, {"sowt", "pcm_s16le", 1, 16, 99}, {"twos", "pcm_s8", 1, 8, 28},
    {"raw ", "pcm_u8", 2, 8, 28},     {"ulaw", "pcm_mulaw", 1, 16, 30}, {"alaw", "pcm_alaw", 2, 16, 30},
    {"ima4", "adpcm_ima_qt", 1, 16, 20}, {"ima4", "adpcm_ima_qt", 2, 16, 20},
};

class sound_formats : public ::testing::TestWithParam<sound_case> {
 protected:
  test_env::ProgramFolder folder_;
};

TEST_P(sound_formats, sound_reads_back_close_to_the_source) {
  if (!test_env::have_tool("ffprobe") || !test_env::have_tool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const sound_case& c = GetParam();
  // The code is read as four big-endian bytes, so the trailing space of "raw " is part of it.
  OSType format = bytes_get_u32be(c.format);
  // 2.5 s: the last second is partial and, for 'ima4', ends inside a packet.
  const size_t frames = k_rate * 5 / 2 + 7;
  std::vector<int16_t> src = sine(c.channels, frames);
  converted out;
  ASSERT_EQ(convert(format, c.channels, c.bits, src, &out), noErr);
  // At least 1, so the rounding-up division below cannot divide by zero.
  const uint32_t per = std::max<uint32_t>(out.info.samplesPerPacket, 1);
  // Rounds up: for 64 frames a packet, (55,132 + 63) / 64 is 862, the last packet holding 28 real
  // frames.
  EXPECT_EQ(out.packets, (frames + per - 1) / per) << "the last partial packet is padded, not dropped";
  std::string path = folder_.scratch() + "/sound.mov";
  write_movie(path, format, c.channels, c.bits, out);

  std::string info;
  test_env::run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                "-of default=nw=1:nk=1 " + test_env::shell_quote(path),
                &info);
  std::istringstream lines(info);
  std::string name, rate, channels;
  // The order follows ffprobe's output, one bare value a line.
  std::getline(lines, name), std::getline(lines, rate), std::getline(lines, channels);
  EXPECT_EQ(name, c.ffname);
  EXPECT_EQ(rate, std::to_string(k_rate));
  EXPECT_EQ(channels, std::to_string(c.channels));

  std::string raw;
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) + " -f s16le -acodec pcm_s16le -", &raw);
  // Fatal on failure, because the loop below reads this many bytes from raw.
  ASSERT_GE(raw.size(), src.size() * 2) << "every source frame comes back";
  double sig = 0, noise = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    double got = int16_t(bytes_get_u16le(raw.data() + i * 2));
    sig += double(src[i]) * src[i];
    noise += (got - src[i]) * (got - src[i]);
  }
  // Ratio of signal energy to error energy in decibels: a limit of 20 allows error energy of one
  // hundredth of the signal's. An exact match would divide by zero, so it gets 99 instead.
  double snr = noise == 0 ? 99 : 10 * std::log10(sig / noise);
  if (c.min_snr >= 99)
    EXPECT_EQ(snr, 99);
  else
    EXPECT_GE(snr, c.min_snr);
  // An ADPCM decoder takes a few samples to settle after the sound stops.
  for (size_t i = src.size(); format != FOUR_CC("ima4") && i < raw.size() / 2; ++i)
    EXPECT_EQ(int16_t(bytes_get_u16le(raw.data() + i * 2)), 0) << "padding is silence";
}

// Test names may hold only letters, digits and underscores, so the padding space is trimmed: "raw
// " becomes raw_2ch_8. Channels and bits keep repeated formats apart.
INSTANTIATE_TEST_SUITE_P(all, sound_formats, ::testing::ValuesIn(k_cases), [](const auto& info) {
  std::string s = info.param.format;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "_" + std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.bits);
});

TEST(sound_converter, packet_geometry_and_buffer_sizes) {
  CompressionInfo ci{};
  ASSERT_EQ(GetCompressionInfo(fixedCompression, FOUR_CC("ima4"), 2, 16, &ci), noErr);
  EXPECT_EQ(ci.samplesPerPacket, 64);
  EXPECT_EQ(ci.bytesPerPacket, 34);
  // bytesPerPacket counts one channel and bytesPerFrame counts them all: 2 * 34 = 68.
  EXPECT_EQ(ci.bytesPerFrame, 68);
  EXPECT_EQ(ci.bytesPerSample, 2);
  ASSERT_EQ(GetCompressionInfo(fixedCompression, FOUR_CC("twos"), 2, 8, &ci), noErr);
  EXPECT_EQ(ci.samplesPerPacket, 1);
  EXPECT_EQ(ci.bytesPerFrame, 2);
  EXPECT_EQ(GetCompressionInfo(fixedCompression, FOUR_CC("zzzz"), 1, 16, &ci), badFormat);

  // 22,050 Hz mono IMA: a second of input converts 344 whole packets and carries 34
  // frames into the next call.
  SoundComponentData in{0, FOUR_CC("sowt"), 1, 16, k_rate << 16, 0, nullptr, 0};
  SoundComponentData to{0, FOUR_CC("ima4"), 1, 16, k_rate << 16, 0, nullptr, 0};
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &to, &sc), noErr);
  uint32_t frames = 0, in_bytes = 0, out_bytes = 0;
  ASSERT_EQ(SoundConverterGetBufferSizes(sc, k_rate * 2, &frames, &in_bytes, &out_bytes), noErr);
  // The input size is rounded down to whole packets: 22,050 / 64 gives 344, and 344 * 64 = 22,016
  // frames, or 44,032 bytes.
  EXPECT_EQ(frames, 22016u);
  EXPECT_EQ(in_bytes, 44032u);
  // Up to 63 carried frames plus a full second make 22,113, which is 345 whole packets.
  EXPECT_GE(out_bytes, 345u * 34);
  ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);
  std::vector<uint8_t> silence(k_rate * 2), out(out_bytes);
  uint32_t packets = 0, bytes = 0;
  ASSERT_EQ(SoundConverterConvertBuffer(sc, silence.data(), k_rate, out.data(), &packets, &bytes), noErr);
  EXPECT_EQ(packets, 344u);
  EXPECT_EQ(bytes, 344u * 34);
  ASSERT_EQ(SoundConverterConvertBuffer(sc, silence.data(), 30, out.data(), &packets, &bytes), noErr);
  EXPECT_EQ(packets, 1u) << "34 carried frames and 30 new make one packet";
  ASSERT_EQ(SoundConverterEndConversion(sc, out.data(), &packets, &bytes), noErr);
  // The 30 frames completed the carried packet, so nothing is left to flush.
  EXPECT_EQ(packets, 0u);
  EXPECT_EQ(SoundConverterGetInfo(sc, FOUR_CC("zzzz"), &ci), siUnknownInfoType);
  EXPECT_EQ(SoundConverterClose(sc), noErr);
}

TEST(sound_converter, refuses_formats_it_cannot_take) {
  SoundComponentData in{0, FOUR_CC("sowt"), 1, 16, k_rate << 16, 0, nullptr, 0};
  SoundComponentData to = in;
  // Starts as a non-null value, so the null check below proves that a failed open clears it.
  SoundConverter sc = reinterpret_cast<SoundConverter>(1);
  to.format = FOUR_CC("zzzz");
  EXPECT_EQ(SoundConverterOpen(&in, &to, &sc), badFormat);
  EXPECT_EQ(sc, nullptr);
  // Resetting to a copy of the input leaves a single difference to blame for each refusal.
  to = in;
  to.sampleRate = 44100u << 16;
  EXPECT_EQ(SoundConverterOpen(&in, &to, &sc), badFormat) << "rates differ";
  to = in;
  to.numChannels = 2;
  EXPECT_EQ(SoundConverterOpen(&in, &to, &sc), badFormat) << "channel counts differ";
  SoundComponentData bad = in;
  bad.format = FOUR_CC("ima4");
  EXPECT_EQ(SoundConverterOpen(&bad, &in, &sc), badFormat) << "compressed input";
  uint32_t f = 0, b = 0;
  EXPECT_EQ(SoundConverterConvertBuffer(nullptr, nullptr, 0, &f, &f, &b), paramErr);
}

TEST(sound_converter, compressors_are_registered) {
  for (const char* t : {"ima4", "ulaw", "alaw"}) {
    // The zero fields match any manufacturer and flags, so the search goes by type and subtype
    // alone.
    ComponentDescription want{kSoundCompressorType, bytes_get_u32be(t), 0, 0, 0};
    EXPECT_NE(FindNextComponent(nullptr, &want), nullptr) << t;
  }
}

}  // namespace

// IMA 4:1 is one fixed computation over the samples: the converter's bytes, taken a
// second at a time with packets carried over between calls, are those ffmpeg's own
// encoder makes from the same sound in one go.
TEST(sound_converter, ima_bytes_are_those_of_ffmpegs_encoder) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  test_env::ProgramFolder folder;
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    // 44,800 frames fill 700 packets exactly, so no padding enters the comparison, while the
    // one-second calls still split packets: the first leaves 34 frames over.
    const std::vector<int16_t> src = sine(channels, 64 * 700);  // whole packets, not whole seconds
    converted out;
    ASSERT_EQ(convert(FOUR_CC("ima4"), channels, 16, src, &out), noErr);
    const std::string raw = folder.scratch() + "/in.raw", ours = folder.scratch() + "/ours.ima";
    std::string le(src.size() * 2, '\0');
    for (size_t i = 0; i < src.size(); ++i) bytes_put_u16le(reinterpret_cast<uint8_t*>(&le[i * 2]), uint16_t(src[i]));
    // Pairs each path with a pointer to its bytes, so the strings are not copied.
    for (const auto& [path, bytes] : {std::pair{raw, &le}, std::pair{ours, &out.bytes}}) {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes->data(), 1, bytes->size(), f);
      std::fclose(f);
    }
    // The MD5s of the two byte strings, both taken by ffmpeg.
    std::string want, got;
    // Encodes the source and hashes the encoded packets.
    ASSERT_EQ(test_env::run("ffmpeg -v error -f s16le -ar " + std::to_string(k_rate) + " -ac " +
                                std::to_string(channels) + " -i " + test_env::shell_quote(raw) +
                                " -c:a adpcm_ima_qt -f md5 -",
                            &want),
              0);
    // Copies our bytes through as plain data, so the hash is of the file unchanged.
    ASSERT_EQ(test_env::run("ffmpeg -v error -f data -i " + test_env::shell_quote(ours) + " -map 0 -c copy -f md5 -", &got),
              0);
    EXPECT_EQ(out.bytes.size(), size_t(700 * 34 * channels));
    // Without this, two empty outputs would compare equal and pass.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
}
