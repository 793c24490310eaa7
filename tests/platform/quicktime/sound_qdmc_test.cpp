// The QDesign Music sound compressor as the Sound Converter and the component
// manager offer it: the stream its settings container names (read within its
// bounds), the sound it takes, and packets ffmpeg's decoder reads whole and
// that sound like their source: a chord of tones with noise at the rates and
// bit rates the built-in settings ask, its level, each tone's frequency and
// level, and its length.
#include "platform/quicktime/sound_qdmc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/memory.h"
#include "support/sound_codec.h"
#include "support/spectrum.h"
#include "support/test_env.h"

namespace {

// Checks the QDMC compressor from its settings bytes to the sound that comes back. The settings
// are built by hand and given to the parser, to a component instance and to a converter. The
// parameterised test then makes a known chord, converts it a second at a time, wraps the packets
// in an AIFF-C file, has ffmpeg decode that to raw samples and compares them with the source in
// length, level and tones. The same container goes to the converter and into the file, so encoder
// and decoder work from one description.
constexpr OSType kQdmc = FOUR_CC("QDMC");

// The container the QDesign options build: 'frma', 'QDCA', the end atom.
std::vector<uint8_t> settings(int channels, uint32_t hz, uint32_t bits, OSType codec = kQdmc) {
  // 12 bytes of 'frma', 36 of 'QDCA' and 8 of end atom make 56. The frame and packet sizes are
  // worked out from the arguments, so the result agrees with itself until a test overwrites a
  // field.
  const qdmc_config c = qdmc_config_for(channels, hz, bits);
  std::vector<uint8_t> a(56, 0);
  bytes_put_u32be(a.data(), 12);
  bytes_put_u32be(a.data() + 4, FOUR_CC("frma"));
  bytes_put_u32be(a.data() + 8, codec);
  bytes_put_u32be(a.data() + 12, 36);
  bytes_put_u32be(a.data() + 16, FOUR_CC("QDCA"));
  // The fields start at offset 20, four bytes each: channels at 24, rate at 28, bit rate at 32,
  // frame at 36, packet size at 44. The tests below change them by these offsets.
  const uint32_t fields[7] = {1, uint32_t(channels), hz, bits, c.frame, c.frame / 32, c.packet_bytes};
  for (int i = 0; i < 7; ++i) bytes_put_u32be(a.data() + 20 + 4 * i, fields[i]);
  // Only the end atom's size is written; its type stays zero from the vector's fill.
  bytes_put_u32be(a.data() + 48, 8);
  return a;
}

TEST(QDesignMusic, TheSettingsNameTheStreamWithinTheirBounds) {
  const std::vector<uint8_t> whole = settings(2, 44100, 48000);
  std::vector<uint8_t> overrun = whole;
  bytes_put_u32be(overrun.data() + 12, 400);  // 'QDCA' runs past the end
  std::vector<uint8_t> odd_rate = settings(1, 96000, 48000);
  std::vector<uint8_t> three = settings(1, 22050, 24000);
  bytes_put_u32be(three.data() + 24, 3);
  std::vector<uint8_t> wrong_packet = settings(1, 22050, 24000);
  bytes_put_u32be(wrong_packet.data() + 36, 12);  // the frame no rate has
  std::vector<uint8_t> small = settings(2, 44100, 128000);
  bytes_put_u32be(small.data() + 44, 48);  // too small for nineteen bands a channel
  // Each bad row differs from a sound container in one respect, so its refusal has one cause. The
  // QDM2 row, for one, has the same 'QDCA' and only another name in 'frma'.
  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    bool named;
  } rows[] = {
      {"whole", whole, true},
      {"cut inside 'QDCA'", std::vector<uint8_t>(whole.begin(), whole.begin() + 40), false},
      {"'QDCA' past the end", overrun, false},
      {"another codec's", settings(2, 44100, 48000, FOUR_CC("QDM2")), false},
      {"a rate out of range", odd_rate, false},
      {"three channels", three, false},
      {"a frame of another rate", wrong_packet, false},
      {"a packet too small for its bands", small, false},
      {"empty", {}, false},
  };
  for (const row& r : rows) {
    qdmc_config c;
    EXPECT_EQ(qdmc_config_of_settings(r.bytes.data(), r.bytes.size(), &c), r.named) << r.what;
  }
  // The container was filled from qdmc_config_for, so the values are held against plain numbers
  // here; comparing them with that function again would prove nothing.
  qdmc_config c;
  ASSERT_TRUE(qdmc_config_of_settings(whole.data(), whole.size(), &c));
  EXPECT_EQ(c.channels, 2);
  EXPECT_EQ(c.frame, 8192u);
  EXPECT_EQ(c.packet_bytes, 1114u) << "8192 x 48000 / 44100 / 8, even";
  EXPECT_EQ(qdmc_config_for(1, 11025, 12000).packet_bytes, 278u);
  EXPECT_EQ(qdmc_config_for(1, 8000, 8000).frame, 2048u);
  EXPECT_EQ(qdmc_config_for(1, 22050, 24000).frame, 4096u);
}

TEST(QDesignMusic, TheComponentManagerListsItWithTheWiderRange) {
  const sound_codec::listing listed = sound_codec::listed(kQdmc);
  ASSERT_TRUE(listed.found);
  EXPECT_EQ(listed.name, "QDesign Music");
  EXPECT_NE(listed.flags & 8, 0u) << "stereo";
  EXPECT_NE(listed.version & 0x10000000, 0) << "bit rates to 128 kbit/s";
  ComponentInstance ci = OpenDefaultComponent(kSoundCompressorType, kQdmc);
  ASSERT_NE(ci, nullptr);
  const uint32_t rate = 22050u << 16;
  // The 16.16 rate is set first and matches the container that follows. SoundComponentSetInfo
  // takes a pointer to non-const, hence the cast.
  ASSERT_EQ(SoundComponentSetInfo(ci, nullptr, siCompressionSampleRate, const_cast<uint32_t*>(&rate)), noErr);
  const CompressionInfo info = sound_codec::packet_with(ci, settings(1, 22050, 40000));
  EXPECT_EQ(info.samplesPerPacket, 4096);
  EXPECT_EQ(info.bytesPerPacket, qdmc_config_for(1, 22050, 40000).packet_bytes);
  CloseComponent(ci);
}

SoundComponentData pcm_format(int16_t channels, uint32_t rate) {
  return sound_codec::format(FOUR_CC("sowt"), channels, rate);
}

TEST(QDesignMusic, TheConverterTakesEightToFortyEightKilohertzMonoOrStereo) {
  struct row {
    int16_t channels;
    uint32_t rate;
    OSErr want;
  } rows[] = {{1, 8000, noErr},  {2, 11025, noErr},   {1, 22050, noErr},  {2, 44100, noErr},
              {2, 48000, noErr}, {1, 64000, badFormat}, {3, 22050, badFormat}};
  for (const row& r : rows) {
    // out is a copy with another format, so rate and channels are the same on both sides and a
    // refusal can only concern the values themselves.
    SoundComponentData in = pcm_format(r.channels, r.rate), out = in;
    out.format = kQdmc;
    SoundConverter sc = nullptr;
    EXPECT_EQ(SoundConverterOpen(&in, &out, &sc), r.want) << r.channels << " channels at " << r.rate;
    if (sc) SoundConverterClose(sc);
  }
}

// The decoder's reading of a stream: an AIFF-C file holding the settings
// container as its 'wave' chunk and the packets as its sound (its frame count
// counts packets).
std::string aifc(const std::vector<uint8_t>& container, int channels, uint32_t hz, uint32_t packets_in,
                 const std::vector<uint8_t>& packets) {
  std::string h;
  auto u32 = [&](uint32_t v) {
    uint8_t b[4];
    bytes_put_u32be(b, v);
    h.append(reinterpret_cast<char*>(b), 4);
  };
  auto u16 = [&](uint16_t v) {
    h.push_back(char(v >> 8));
    h.push_back(char(v & 0xff));
  };
  u32(FOUR_CC("FORM"));
  // A placeholder for the file's size, known only once everything has been appended.
  u32(0);
  u32(FOUR_CC("AIFC"));
  u32(FOUR_CC("COMM"));
  // 24 bytes: channels 2, packet count 4, sample size 2, rate 10, codec 4 and the empty name 2.
  u32(24);
  u16(uint16_t(channels));
  u32(packets_in);
  u16(16);
  // Finds the highest set bit of the rate, which must not be zero or the loop would find none. For
  // 22050 it is bit 14, giving an exponent of 16397 and a mantissa of 22050 << 17 = 0xAC440000;
  // the mantissa's lower 32 bits are zero.
  int top = 31;
  while (!(hz >> top)) --top;
  u16(uint16_t(16383 + top));  // the rate as an 80-bit float: exponent, then the mantissa from its top bit
  u32(hz << (31 - top));
  u32(0);
  u32(kQdmc);
  u16(0);  // an empty name, padded
  u32(FOUR_CC("wave"));
  u32(uint32_t(container.size()));
  h.append(container.begin(), container.end());
  u32(FOUR_CC("SSND"));
  // The chunk's size also counts the two zero words that follow, the offset and the block size,
  // before the packets.
  u32(uint32_t(packets.size() + 8));
  u32(0);
  u32(0);
  h.append(packets.begin(), packets.end());
  // The size counts what follows the first eight bytes, so it leaves out 'FORM' and itself.
  bytes_put_u32be(h.data() + 4, uint32_t(h.size() - 8));
  return h;
}

std::vector<int16_t> read_s16(const std::string& path) {
  std::vector<int16_t> out;
  const std::string b = test_env::read_file(path);
  // A last odd byte is dropped. The samples are put together from bytes, so the host's byte order
  // does not matter.
  out.resize(b.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(bytes_get_u16le(b.data() + 2 * i));
  return out;
}

// A naive DFT magnitude, Hann-windowed, of one channel at `hz`.
double magnitude(const std::vector<int16_t>& s, int ch, int channels, size_t at, size_t n, double hz, double rate) {
  // Needs at + n frames in s. The sum is not scaled by n or the window, so results are only good
  // for comparison at the same n. Taking the length of the complex sum drops the phase, so a
  // shifted tone still counts in full.
  double re = 0, im = 0;
  for (size_t t = 0; t < n; ++t) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(t) / double(n));
    const double x = s[(at + t) * size_t(channels) + size_t(ch)] * w, a = 2 * M_PI * hz * double(t) / rate;
    re += x * std::cos(a), im -= x * std::sin(a);
  }
  return std::hypot(re, im);
}

struct stream_case {
  int16_t channels;
  uint32_t hz, bits;
};

class QDesignMusicStream : public ::testing::TestWithParam<stream_case> {};

// Three tones of a chord (one of them in the right channel only) over a little noise, 2 s.
TEST_P(QDesignMusicStream, FfmpegDecodesEveryPacketAndItSoundsLikeItsSource) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const stream_case& c = GetParam();
  const double tones[3] = {440, 660, 1100};
  // The peaks and the noise add up to at most 9700, well inside 16 bits, so nothing is clipped in
  // the source.
  const double amplitude[3] = {4000, 2500, 3000};
  const size_t frames = c.hz * 2;
  std::vector<int16_t> pcm(frames * size_t(c.channels));
  uint32_t noise = 1;
  for (size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < c.channels; ++ch) {
      double v = 0;
      // The third tone goes to the last channel alone: the right one in stereo, the only one in
      // mono.
      for (int k = 0; k < 3; ++k)
        if (k != 2 || ch == c.channels - 1) v += amplitude[k] * std::sin(2 * M_PI * tones[k] * double(i) / c.hz);
      // A fixed seed and wrapping 32-bit arithmetic give the same noise in each run. It advances
      // per sample and channel, so left and right differ, and it stays within 200 of zero.
      noise = noise * 1103515245u + 12345u;
      v += (double((noise >> 16) & 0x7fff) / 32768.0 - 0.5) * 400;
      pcm[i * size_t(c.channels) + size_t(ch)] = int16_t(std::lround(v));
    }

  SoundComponentData in = pcm_format(c.channels, c.hz), out = in;
  out.format = kQdmc;
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
  const std::vector<uint8_t> container = settings(c.channels, c.hz, c.bits);
  // The settings go in before the conversion begins, and the packet size is read after them, as it
  // depends on their bit rate.
  ASSERT_EQ(sound_codec::give_settings(sc, container), noErr);
  CompressionInfo info{};
  ASSERT_EQ(SoundConverterGetInfo(sc, siCompressionFactor, &info), noErr);
  const qdmc_config want = qdmc_config_for(c.channels, c.hz, c.bits);
  EXPECT_EQ(info.compressionID, variableCompression);
  EXPECT_EQ(info.samplesPerPacket, want.frame);
  EXPECT_EQ(info.bytesPerPacket, want.packet_bytes);
  ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);
  uint32_t in_frames = 0, in_bytes = 0, out_bytes = 0;
  ASSERT_EQ(SoundConverterGetBufferSizes(sc, c.hz * 2u * uint32_t(c.channels), &in_frames, &in_bytes, &out_bytes),
            noErr);
  // Fed a second at a time, as the audio compression feeds it.
  std::vector<uint8_t> packets, buffer(out_bytes + 2 * want.packet_bytes);
  size_t count = 0;
  // Copies the packets out before the next call writes over the buffer. The spare slot in sizes
  // lets a surplus packet show in got.
  auto take = [&](uint32_t n, uint32_t bytes) {
    std::vector<uint32_t> sizes(n + 1);
    uint32_t got = 0;
    ASSERT_EQ(SoundConverterGetPacketSizes(sc, sizes.data(), uint32_t(sizes.size()), &got), noErr);
    ASSERT_EQ(got, n);
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(sizes[k], want.packet_bytes);
    EXPECT_EQ(bytes, n * want.packet_bytes);
    packets.insert(packets.end(), buffer.begin(), buffer.begin() + bytes);
    count += n;
  };
  for (size_t at = 0; at < frames; at += c.hz) {
    const uint32_t n = uint32_t(std::min<size_t>(c.hz, frames - at));
    uint32_t made = 0, bytes = 0;
    ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm.data() + at * size_t(c.channels), n, buffer.data(), &made, &bytes),
              noErr);
    take(made, bytes);
  }
  uint32_t made = 0, bytes = 0;
  ASSERT_EQ(SoundConverterEndConversion(sc, buffer.data(), &made, &bytes), noErr);
  take(made, bytes);
  SoundConverterClose(sc);
  // Rounded up: 88200 frames in packets of 8192 make 11, the last one partly filled.
  EXPECT_EQ(count, (frames + want.frame - 1) / want.frame) << "a packet a frame, the last one padded";
  // Works back from the packet size: 1114 x 8 x 44100 / 8192 is about 47976 bit/s for a named
  // 48000, the difference being the rounding to even bytes.
  const double bit_rate = double(want.packet_bytes) * 8 * c.hz / want.frame;
  EXPECT_NEAR(bit_rate, c.bits, c.bits * 0.1) << "the named bit rate";

  test_env::ProgramFolder folder;
  const std::string file = folder.scratch() + "/chord.aif", raw = folder.scratch() + "/chord.raw";
  test_env::write_file(file, aifc(container, c.channels, c.hz, uint32_t(count), packets));
  std::string errors;
  // ffmpeg prints only errors, and 2>&1 brings them into the captured text, so a packet it
  // complains about fails the test even if sound comes out.
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(file) + " -f s16le -y " +
                    test_env::shell_quote(raw) + " 2>&1",
                &errors);
  EXPECT_EQ(errors, "") << "ffmpeg decoding every packet";
  const std::vector<int16_t> got = read_s16(raw);
  const size_t got_frames = got.size() / size_t(c.channels);
  // The subtraction is unsigned, so a result that is too short wraps to a huge number and fails
  // here too. The assertion after it stops the test before the loops below read got over the
  // source's length.
  EXPECT_LE(got_frames - frames, want.frame) << "the length within a packet";
  ASSERT_GE(got_frames, frames);

  // Energy is summed over the source's length only, leaving the padded end out. It is a power,
  // hence 10 x log10; 1 dB allows a factor of about 1.26.
  double e_in = 0, e_out = 0;
  for (size_t i = 0; i < pcm.size(); ++i) e_in += double(pcm[i]) * pcm[i], e_out += double(got[i]) * got[i];
  const double level = 10 * std::log10(e_out / e_in);
  EXPECT_NEAR(level, 0, 1.0) << "the level within 1 dB";
  // Each tone, in the channels that have it, at its frequency within a bin (2 Hz
  // of a half-second transform) and within 3 dB.
  const size_t n = c.hz / 2, at = (frames - n) / 2;
  for (int ch = 0; ch < c.channels; ++ch)
    for (int k = 0; k < 3; ++k) {
      if (k == 2 && ch != c.channels - 1) continue;
      double best_in = 0, best_out = 0, at_in = 0, at_out = 0;
      // Steps of 0.5 Hz around the tone. The tones lie at least 220 Hz apart, so the search cannot
      // settle on a neighbour, and the source is searched the same way to give a fair reference.
      for (double hz = tones[k] - 10; hz <= tones[k] + 10; hz += 0.5) {
        const double x = magnitude(pcm, ch, c.channels, at, n, hz, c.hz), y = magnitude(got, ch, c.channels, at, n, hz, c.hz);
        if (x > best_in) best_in = x, at_in = hz;
        if (y > best_out) best_out = y, at_out = hz;
      }
      EXPECT_NEAR(at_out, at_in, 2.0) << tones[k] << " Hz, channel " << ch;
      // These are amplitudes, hence 20 x log10; 3 dB allows a factor of about 1.41.
      EXPECT_NEAR(20 * std::log10(best_out / best_in), 0, 3.0) << tones[k] << " Hz, channel " << ch;
    }
  // Printed for comparing encoder changes; the spectral distance has no limit here and cannot fail
  // the test.
  std::printf("QDMC %u Hz, %d channel(s), %u bit/s: level %+.2f dB, log-spectral distance %.2f dB\n", c.hz,
              c.channels, c.bits, level, spectrum::log_spectral_distance(spectrum::channel_of(pcm, c.channels),
                                              spectrum::channel_of(got, c.channels)));
}

// The built-ins' rates and bit rates, the options' lowest and highest.
const stream_case kStreams[] = {
    {1, 8000, 8000}, {1, 11025, 12000}, {1, 22050, 24000}, {2, 22050, 24000},
    {2, 44100, 48000}, {1, 22050, 4000}, {2, 44100, 128000},
};

// Test names must be unique and hold only letters, digits and underscores. All three values are
// needed: 22050 Hz mono occurs at two bit rates, and 22050 Hz at 24000 in both mono and stereo.
std::string stream_name(const ::testing::TestParamInfo<stream_case>& info) {
  return std::to_string(info.param.hz) + "Hz_" + (info.param.channels == 2 ? "stereo_" : "mono_") +
         std::to_string(info.param.bits);
}

INSTANTIATE_TEST_SUITE_P(Rates, QDesignMusicStream, ::testing::ValuesIn(kStreams), stream_name);

}  // namespace
