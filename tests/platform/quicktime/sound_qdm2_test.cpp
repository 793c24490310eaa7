// The QDesign Music 2 compressor as the Sound Converter and the component manager
// offer it: the stream its QDesign container describes (read within its bounds),
// the rates and channels it takes, and one packet of the stream's size for each
// group of frames, the last group padded rather than lost.
#include "platform/quicktime/sound_qdm2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/memory.h"
#include "support/sound_codec.h"

namespace {

using sound_codec::format;

// Puts settings containers to the QDM2 compressor in three ways: to the parser alone, to an
// instance the component manager opened, and to a whole Sound Converter run. The containers come
// from qdm2_config_for through qdm2_settings_make, so the first test pins the group, FFT and
// packet sizes to plain numbers before the later ones lean on them. A run opens the converter,
// gives it the container, begins, converts and ends, in that order. Its packets are gathered from
// one reused buffer and checked against the size the container stated.
constexpr OSType kQdm2 = FOUR_CC("QDM2");

// Compares field by field, so a container read with one wrong number, such as the FFT size, fails
// even when the packet size agrees.
bool same(const qdm2_config& a, const qdm2_config& b) {
  return a.channels == b.channels && a.rate == b.rate && a.bit_rate == b.bit_rate && a.group_size == b.group_size &&
         a.fft_size == b.fft_size && a.packet_bytes == b.packet_bytes;
}

// The extended options' container: 'frma', 'QDCA', a 28-byte 'QDCP', the end atom.
std::vector<uint8_t> extended_container(const qdm2_config& c) {
  std::vector<uint8_t> a = qdm2_settings_make(c);
  std::vector<uint8_t> qdcp(28, 0);
  bytes_put_u32be(qdcp.data(), 28);
  bytes_put_u32be(qdcp.data() + 4, FOUR_CC("QDCP"));
  // The new atom goes in front of the eight-byte end atom, which has to stay last. Its 20 bytes of
  // body are zero, and the parser must give the same stream with it as without it.
  a.insert(a.end() - 8, qdcp.begin(), qdcp.end());
  return a;
}

TEST(QDesignMusic2, TheContainerGivesTheStreamWithinItsBounds) {
  // A packet holds its group's share of the bit rate, cut down to an even number of bytes: 1024 x
  // 12000 / 11025 / 8 is 139.3, so 138. The FFT is a sixteenth of the group, 1024 / 16 = 64.
  struct geometry {
    uint32_t rate, bits, group, fft, packet;
  } sizes[] = {{8000, 8000, 1024, 64, 128},
               {11025, 12000, 1024, 64, 138},
               {22050, 16000, 2048, 128, 184},
               {44100, 80000, 4096, 256, 928},
               {48000, 128000, 4096, 256, 1364}};
  for (const geometry& g : sizes) {
    const qdm2_config c = qdm2_config_for(g.rate, 2, g.bits);
    EXPECT_EQ(c.group_size, g.group) << g.rate;
    EXPECT_EQ(c.fft_size, g.fft) << g.rate;
    EXPECT_EQ(c.packet_bytes, g.packet) << g.rate << " Hz at " << g.bits;
  }

  const qdm2_config stereo = qdm2_config_for(44100, 2, 80000);
  const std::vector<uint8_t> standard = qdm2_settings_make(stereo);
  std::vector<uint8_t> wave(8, 0);
  bytes_put_u32be(wave.data(), uint32_t(8 + standard.size()));
  bytes_put_u32be(wave.data() + 4, FOUR_CC("wave"));
  wave.insert(wave.end(), standard.begin(), standard.end());
  // Offsets count from the container's start, where 'QDCA' begins at 12, so 12 + 12 is its channel
  // count. An at2 of 0 means no second change.
  auto with = [&](size_t at, uint32_t v, size_t at2 = 0, uint32_t v2 = 0) {
    std::vector<uint8_t> a = standard;
    bytes_put_u32be(a.data() + at, v);
    if (at2) bytes_put_u32be(a.data() + at2, v2);
    return a;
  };
  // A 'QDCA' that is not reached or does not fit in the bytes gives none; one that fits but is too
  // short or holds refused values gives unusable. The group of 8192 comes with an FFT of 512, its
  // exact sixteenth, so that the group alone is the cause.
  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    qdm2_settings want;
  } rows[] = {
      {"the standard options' container", standard, qdm2_settings::usable},
      {"the extended options' container", extended_container(stereo), qdm2_settings::usable},
      {"inside a 'wave' atom", wave, qdm2_settings::usable},
      {"cut inside 'QDCA'", std::vector<uint8_t>(standard.begin(), standard.begin() + 40), qdm2_settings::none},
      {"'QDCA' past the end", with(12, 400), qdm2_settings::none},
      {"a 'QDCA' too short for its fields", with(12, 20), qdm2_settings::unusable},
      {"an atom of no size", with(0, 0), qdm2_settings::none},
      {"three channels", with(12 + 12, 3), qdm2_settings::unusable},
      {"no rate", with(12 + 16, 0), qdm2_settings::unusable},
      {"an FFT that is not a sixteenth of the group", with(12 + 28, 512), qdm2_settings::unusable},
      {"a group the decoder has no order for", with(12 + 24, 8192, 12 + 28, 512), qdm2_settings::unusable},
      {"another codec's atoms", {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'i', 'm', 'a', '4'}, qdm2_settings::none},
      {"empty", {}, qdm2_settings::none},
  };
  for (const row& r : rows) {
    qdm2_config got;
    EXPECT_EQ(qdm2_config_of_settings(r.bytes.data(), r.bytes.size(), &got), r.want) << r.what;
    if (r.want == qdm2_settings::usable) {
      EXPECT_TRUE(same(got, stereo)) << r.what;
    }
  }
}

TEST(QDesignMusic2, TheComponentManagerListsItByNameWithTheExtendedRates) {
  const sound_codec::listing listed = sound_codec::listed(kQdm2);
  ASSERT_TRUE(listed.found);
  EXPECT_EQ(listed.name, "QDesign Music 2");
  EXPECT_NE(listed.flags & 8, 0u) << "mono or stereo";
  EXPECT_NE(listed.version & 0x10000000, 0) << "the version that offers up to 128 kbit/s";
  ComponentInstance ci = OpenDefaultComponent(kSoundCompressorType, kQdm2);
  ASSERT_NE(ci, nullptr);
  // Its packet is that of the stream its container describes.
  uint32_t rate = 22050u << 16;
  // The rate is 16.16 fixed point, hence the shift above, and it matches the container given next.
  // The packet is 2048 x 16000 / 22050 / 8 = 185.8 bytes, cut to 184.
  ASSERT_EQ(SoundComponentSetInfo(ci, nullptr, siCompressionSampleRate, &rate), noErr);
  const CompressionInfo info = sound_codec::packet_with(ci, qdm2_settings_make(qdm2_config_for(22050, 1, 16000)));
  EXPECT_EQ(info.samplesPerPacket, 2048);
  EXPECT_EQ(info.bytesPerPacket, 184);
  CloseComponent(ci);
}

TEST(QDesignMusic2, TheConverterTakesEightToFortyEightKilohertzMonoOrStereo) {
  struct row {
    int16_t channels;
    uint32_t rate;
    OSErr want;
  } rows[] = {{1, 8000, noErr},      {2, 11025, noErr},    {1, 22050, noErr}, {2, 44100, noErr},
              {1, 48000, noErr},     {1, 7000, badFormat}, {1, 64000, badFormat}, {3, 22050, badFormat}};
  for (const row& r : rows) {
    SoundComponentData in = format(FOUR_CC("sowt"), r.channels, r.rate), out = format(kQdm2, r.channels, r.rate);
    // Null at the start of each row, so that a converter is closed only where the open gave one.
    SoundConverter sc = nullptr;
    EXPECT_EQ(SoundConverterOpen(&in, &out, &sc), r.want) << r.channels << " channels at " << r.rate;
    if (sc) SoundConverterClose(sc);
  }
  // A container for another rate or channel count is refused: the description would lie.
  SoundComponentData in = format(FOUR_CC("sowt"), 1, 44100), out = format(kQdm2, 1, 44100);
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
  // All four go to the same converter. The good container comes before the last bad one, so the
  // 464 bytes read afterwards also show that a refused container does not displace the accepted
  // one.
  struct container {
    uint32_t rate;
    int channels;
    OSErr want;
  } containers[] = {{22050, 1, badFormat}, {44100, 2, badFormat}, {44100, 1, noErr}, {0, 1, badFormat}};
  for (const container& k : containers) {
    EXPECT_EQ(sound_codec::give_settings(sc, qdm2_settings_make(qdm2_config_for(k.rate, k.channels, 40000))), k.want)
        << k.channels << " channels at " << k.rate;
  }
  CompressionInfo info{};
  ASSERT_EQ(SoundConverterGetInfo(sc, siCompressionFactor, &info), noErr);
  EXPECT_EQ(info.compressionID, variableCompression);
  EXPECT_EQ(info.samplesPerPacket, 4096);
  EXPECT_EQ(info.bytesPerPacket, 464) << "40 kbit/s at 44.1 kHz";
  SoundConverterClose(sc);
}

// Two and a third groups of a tone in stereo: three packets of the stream's size,
// each a checksummed superblock.
TEST(QDesignMusic2, EachGroupOfFramesIsOnePacketOfTheStreamsSize) {
  const qdm2_config c = qdm2_config_for(22050, 2, 24000);
  // 2048 x 7 / 3 is 4778 frames, two whole groups and 682 frames of a third, with two samples to a
  // frame.
  std::vector<int16_t> pcm(size_t(c.group_size) * 7 / 3 * 2);
  // i / 2 is an integer division giving the frame, so both channels carry the same sample.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 440 * double(i / 2) / 22050));
  SoundComponentData in = format(FOUR_CC("sowt"), 2, 22050), out = format(kQdm2, 2, 22050);
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
  ASSERT_EQ(sound_codec::give_settings(sc, qdm2_settings_make(c)), noErr);
  ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);
  uint32_t in_frames = 0, in_bytes = 0, out_bytes = 0;
  ASSERT_EQ(SoundConverterGetBufferSizes(sc, uint32_t(pcm.size() * 2), &in_frames, &in_bytes, &out_bytes), noErr);
  // One packet more than the converter asks for. Both conversion calls write from the buffer's
  // start, so take() must copy the bytes out between them.
  std::vector<uint8_t> buffer(out_bytes + c.packet_bytes);
  std::vector<uint8_t> stream;
  std::vector<uint32_t> sizes;
  auto take = [&](uint32_t packets, uint32_t bytes) {
    // One slot more than expected, so that a surplus packet shows in n instead of being cut off by
    // the array's size.
    std::vector<uint32_t> got(packets + 1);
    uint32_t n = 0;
    ASSERT_EQ(SoundConverterGetPacketSizes(sc, got.data(), uint32_t(got.size()), &n), noErr);
    ASSERT_EQ(n, packets);
    sizes.insert(sizes.end(), got.begin(), got.begin() + n);
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + bytes);
  };
  uint32_t packets = 0, bytes = 0;
  ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), uint32_t(pcm.size() / 2), buffer.data(), &packets, &bytes),
            noErr);
  take(packets, bytes);
  // Ending must bring out the frames still held back. How the three packets divide between the two
  // calls is left open; only their sum is checked.
  ASSERT_EQ(SoundConverterEndConversion(sc, buffer.data(), &packets, &bytes), noErr);
  take(packets, bytes);
  ASSERT_EQ(sizes, (std::vector<uint32_t>(3, c.packet_bytes))) << "every group, the last one padded";
  ASSERT_EQ(stream.size(), size_t(3) * c.packet_bytes);
  for (size_t k = 0; k < 3; ++k) {
    const uint8_t* p = stream.data() + k * c.packet_bytes;
    EXPECT_EQ(p[0], 0x82) << "a checksummed superblock with a 16-bit size, packet " << k;
    EXPECT_LE(bytes_get_u16be(p + 1), c.packet_bytes - 3);
    uint32_t sum = 0;
    for (size_t i = 0; i < c.packet_bytes; ++i) sum += p[i];
    // Bytes 3 and 4 hold the 16-bit sum of all the packet's other bytes. As sum includes those two
    // as well, they are added to both sides: 256 x p[3] + p[4] becomes 257 x p[3] + 2 x p[4]. If
    // the others add up to 0x1234, the pair is 18 and 52, and both sides are 4730.
    EXPECT_EQ((257u * p[3] + 2u * p[4] - sum) & 0xffff, 0u) << "packet " << k;
  }
  SoundConverterClose(sc);
}

}  // namespace
