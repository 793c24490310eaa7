// The PureVoice sound compressor as the Sound Converter and the component
// manager offer it: the rate its settings choose (a container from a settings
// file, read within its bounds), the sound it takes, and one packet a frame of
// the chosen rate's size, the last frame padded rather than lost.
#include "platform/quicktime/sound_qcelp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/memory.h"
#include "support/sound_codec.h"

namespace {

constexpr OSType kQclp = FOUR_CC("Qclp");

// 'frma' naming 'Qclp', then a 'Qclp' atom holding the flavour atom and its flag.
std::vector<uint8_t> settings(OSType flavour, uint32_t flag) {
  // The layout is 12 bytes of 'frma', then a 'Qclp' atom of 20: its own 8-byte header and the
  // 12-byte flavour atom. The tests damage it by offset, with the size fields at 0, 12 and 20.
  std::vector<uint8_t> a(32);
  bytes_put_u32be(a.data(), 12);
  bytes_put_u32be(a.data() + 4, FOUR_CC("frma"));
  bytes_put_u32be(a.data() + 8, kQclp);
  bytes_put_u32be(a.data() + 12, 20);
  bytes_put_u32be(a.data() + 16, kQclp);
  bytes_put_u32be(a.data() + 20, 12);
  bytes_put_u32be(a.data() + 24, flavour);
  // The flag is little-endian, while the sizes and types around it are big-endian: 0x100 is stored
  // as 00 01 00 00.
  bytes_put_u32le(a.data() + 28, flag);
  return a;
}

TEST(PureVoice, TheSettingsChooseTheRateWithinTheirBounds) {
  std::vector<uint8_t> overrun = settings(FOUR_CC("Hclp"), 0);
  // 20 bytes remain from this atom's start, so a size of 400 reaches far outside the buffer.
  bytes_put_u32be(overrun.data() + 12, 400);  // the 'Qclp' atom runs past the end
  std::vector<uint8_t> inner_overrun = settings(FOUR_CC("Hclp"), 0);
  bytes_put_u32be(inner_overrun.data() + 20, 64);  // the flavour runs past its parent
  std::vector<uint8_t> zero = settings(FOUR_CC("Hclp"), 0);
  // A walk that steps by the atom's size would not move on from here, so a size of 0 has to end
  // it.
  bytes_put_u32be(zero.data(), 0);  // an atom of no size
  // The damaged rows are built from half-rate settings while the fallback is full rate, so a
  // parser that trusted a bad size and read on would answer half and fail the row.
  const std::vector<uint8_t> half = settings(FOUR_CC("Hclp"), 0);
  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    qcelp_rate_mode want;
  } rows[] = {
      {"full", settings(FOUR_CC("Fclp"), 0), qcelp_rate_mode::full},
      {"half", half, qcelp_rate_mode::half},
      {"half, variable", settings(FOUR_CC("Hclp"), 0x100), qcelp_rate_mode::variable_half},
      {"variable", settings(FOUR_CC("Qclv"), 0), qcelp_rate_mode::variable_full},
      {"cut inside the flavour's flag", std::vector<uint8_t>(half.begin(), half.begin() + 30), qcelp_rate_mode::full},
      {"a 'Qclp' atom past the end", overrun, qcelp_rate_mode::full},
      {"a flavour past its parent", inner_overrun, qcelp_rate_mode::full},
      {"an atom of no size", zero, qcelp_rate_mode::full},
      {"another codec's atoms", {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'i', 'm', 'a', '4'}, qcelp_rate_mode::full},
      {"empty", {}, qcelp_rate_mode::full},
  };
  // The empty row passes a length of 0 with a pointer that may be null.
  for (const row& r : rows) EXPECT_EQ(qcelp_mode_of_settings(r.bytes.data(), r.bytes.size()), r.want) << r.what;
}

TEST(PureVoice, TheComponentManagerListsItByName) {
  const sound_codec::listing listed = sound_codec::listed(kQclp);
  ASSERT_TRUE(listed.found);
  EXPECT_EQ(listed.name, "PureVoice");
  EXPECT_EQ(listed.flags & 8, 0u) << "mono only";
  ComponentInstance ci = OpenDefaultComponent(kSoundCompressorType, kQclp);
  ASSERT_NE(ci, nullptr);
  // The packet it answers is that of the rate its settings choose.
  for (auto [flavour, bytes] : {std::pair{FOUR_CC("Fclp"), 35}, std::pair{FOUR_CC("Hclp"), 17}}) {
    // One instance takes both settings in turn, so the second must replace the first: the packet
    // goes from 35 bytes to 17. Its 160 samples are 20 ms at 8000 Hz.
    const CompressionInfo info = sound_codec::packet_with(ci, settings(flavour, 0));
    EXPECT_EQ(info.samplesPerPacket, 160);
    EXPECT_EQ(info.bytesPerPacket, bytes);
  }
  CloseComponent(ci);
}

SoundComponentData pcm_format(int16_t channels, uint32_t rate) {
  return sound_codec::format(FOUR_CC("sowt"), channels, rate);
}

TEST(PureVoice, TheConverterTakesEightKilohertzMonoOnly) {
  struct row {
    int16_t channels;
    uint32_t rate;
    OSErr want;
  } rows[] = {{1, 8000, noErr}, {1, 11025, badFormat}, {2, 8000, badFormat}, {1, 44100, badFormat}};
  for (const row& r : rows) {
    // Input and output share channels and rate and differ in format alone, so a refusal comes from
    // what the compressor takes and not from a conversion between the two.
    SoundComponentData in = pcm_format(r.channels, r.rate), out = in;
    out.format = kQclp;
    SoundConverter sc = nullptr;
    EXPECT_EQ(SoundConverterOpen(&in, &out, &sc), r.want) << r.channels << " channels at " << r.rate;
    if (sc) SoundConverterClose(sc);
  }
}

// 0.4 s of silence, then a tone: 50 whole frames and half a frame that the end pads.
TEST(PureVoice, EachFrameIsOnePacketOfItsRatesSize) {
  // 8080 samples are 50 frames of 160 and 80 left over. The tone starts at sample 3200, so the
  // first 20 frames are silent.
  std::vector<int16_t> pcm(8080);
  for (size_t i = 3200; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
  struct row {
    const char* what;
    OSType flavour;
    uint32_t flag;
    size_t max_packet;
    bool eighth;  // the silence at eighth rate
  } rows[] = {
      {"full", FOUR_CC("Fclp"), 0, 35, false},
      {"half", FOUR_CC("Hclp"), 0, 17, false},
      {"variable", FOUR_CC("Qclv"), 0, 35, true},
      {"half, variable", FOUR_CC("Hclp"), 0x100, 17, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    SoundComponentData in = pcm_format(1, 8000), out = in;
    out.format = kQclp;
    SoundConverter sc = nullptr;
    ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
    // The settings go in before the information is asked for and the conversion begins, since both
    // depend on the rate they choose.
    ASSERT_EQ(sound_codec::give_settings(sc, settings(r.flavour, r.flag)), noErr);
    CompressionInfo info{};
    ASSERT_EQ(SoundConverterGetInfo(sc, siCompressionFactor, &info), noErr);
    EXPECT_EQ(info.compressionID, variableCompression);
    EXPECT_EQ(info.samplesPerPacket, 160);
    EXPECT_EQ(info.bytesPerPacket, r.eighth ? 0 : r.max_packet) << "mixed rates' packets have no one size";
    ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);
    uint32_t in_frames = 0, in_bytes = 0, out_bytes = 0;
    ASSERT_EQ(SoundConverterGetBufferSizes(sc, uint32_t(pcm.size() * 2), &in_frames, &in_bytes, &out_bytes), noErr);
    std::vector<uint8_t> buffer(out_bytes + 64);
    std::vector<uint32_t> sizes;
    // Checks one call's output against its packet sizes: the count must match, the sizes must add
    // up to the bytes reported, and the bytes must fit the buffer. The sizes are collected for the
    // check of the whole run.
    auto take = [&](uint32_t packets, uint32_t bytes) {
      // One slot more than expected, so a converter that reports too many packets is caught by the
      // count.
      std::vector<uint32_t> got(packets + 1);
      uint32_t n = 0;
      ASSERT_EQ(SoundConverterGetPacketSizes(sc, got.data(), uint32_t(got.size()), &n), noErr);
      ASSERT_EQ(n, packets);
      uint32_t sum = 0;
      for (uint32_t k = 0; k < n; ++k) sum += got[k], sizes.push_back(got[k]);
      EXPECT_EQ(sum, bytes);
      EXPECT_LE(bytes, buffer.size());
    };
    uint32_t packets = 0, bytes = 0;
    // The length is in frames, which for mono equals the number of samples, not bytes.
    ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), uint32_t(pcm.size()), buffer.data(), &packets, &bytes),
              noErr);
    take(packets, bytes);
    // Ending the conversion flushes the last 80 samples as a padded packet. It writes from the
    // start of the buffer again, which does no harm since the sizes of the first call are already
    // taken.
    ASSERT_EQ(SoundConverterEndConversion(sc, buffer.data(), &packets, &bytes), noErr);
    take(packets, bytes);
    ASSERT_EQ(sizes.size(), 51u) << "every frame, the last one padded";
    // In the variable modes packets 0 to 19 hold the silence and take 4 bytes; from packet 20 on,
    // the tone takes the mode's largest size. The fixed modes use that size throughout, silence
    // included.
    for (size_t k = 0; k < sizes.size(); ++k)
      EXPECT_EQ(sizes[k], r.eighth && k < 20 ? 4 : r.max_packet) << "packet " << k;
    SoundConverterClose(sc);
  }
}

}  // namespace
