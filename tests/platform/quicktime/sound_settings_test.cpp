// A sound compressor's settings: the bit rate they carry read back from a
// settings container (which comes from a settings file, so it is read within its
// bounds), and the encoder opened again at that rate before the sound begins.
#include <gtest/gtest.h>

#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/memory.h"

namespace {

TEST(SoundSettings, TheBitRateIsReadWithinTheContainer) {
  const std::vector<uint8_t> made = sound_settings_make(FOUR_CC("mp4a"), 96000);
  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t want;
  };
  std::vector<uint8_t> overrun = made;
  bytes_put_u32be(overrun.data() + 12, 400);  // the rate's atom runs past the end
  std::vector<uint8_t> tiny = made;
  bytes_put_u32be(tiny.data(), 4);  // an atom shorter than its header
  std::vector<uint8_t> short_rate = made;
  bytes_put_u32be(short_rate.data() + 12, 8);  // a rate atom without its number
  const row rows[] = {
      {"made here", made, 96000},
      {"cut inside the rate", std::vector<uint8_t>(made.begin(), made.begin() + 22), 0},
      {"an atom past the end", overrun, 0},
      {"an atom shorter than its header", tiny, 0},
      {"a rate atom without its number", short_rate, 0},
      {"another codec's atoms", {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'i', 'm', 'a', '4'}, 0},
      {"empty", {}, 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(sound_settings_bit_rate(r.bytes.data(), r.bytes.size()), r.want) << r.what;
}

TEST(SoundSettings, TheOffersFollowTheFormatAndTheRate) {
  EXPECT_TRUE(sound_format_bit_rates(FOUR_CC("ima4"), 44100).empty()) << "IMA has a fixed rate";
  EXPECT_TRUE(sound_format_bit_rates(FOUR_CC("twos"), 44100).empty());
  const auto mp3_low = sound_format_bit_rates(FOUR_CC(".mp3"), 11025);
  ASSERT_FALSE(mp3_low.empty());
  EXPECT_LE(mp3_low.back(), 64000u) << "MPEG-2.5 frames carry at most 64 kbit/s";
  const auto mp3 = sound_format_bit_rates(FOUR_CC(".mp3"), 44100);
  ASSERT_FALSE(mp3.empty());
  EXPECT_GE(mp3.front(), 32000u);
  EXPECT_EQ(mp3.back(), 320000u);
}

// Each offered rate opens the encoder, which then encodes at about that rate.
TEST(SoundSettings, TheConverterEncodesAtTheSettingsBitRate) {
  for (OSType format : {FOUR_CC("mp4a"), FOUR_CC(".mp3")}) {
    for (uint32_t bits : sound_format_bit_rates(format, 44100)) {
      SCOPED_TRACE(testing::Message() << bits);
      SoundComponentData in{0, FOUR_CC("sowt"), 2, 16, 44100u << 16, 0, nullptr, 0};
      SoundComponentData out{0, format, 2, 16, 44100u << 16, 0, nullptr, 0};
      SoundConverter sc = nullptr;
      ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
      const std::vector<uint8_t> settings = sound_settings_make(format, bits);
      Handle h = nullptr;
      ASSERT_EQ(PtrToHand(settings.data(), &h, long(settings.size())), noErr);
      EXPECT_EQ(SoundConverterSetInfo(sc, siCodecSettings, h), noErr);
      ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);
      // Two seconds of a noisy signal, so the encoder has something to spend bits on.
      std::vector<int16_t> pcm(44100 * 2 * 2);
      uint32_t seed = 1;
      for (auto& v : pcm) v = int16_t((seed = seed * 1103515245u + 12345u) >> 17) / 4;
      std::vector<uint8_t> buffer(1 << 20);
      uint32_t frames = 0, bytes = 0, total = 0;
      ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), 88200, buffer.data(), &frames, &bytes), noErr);
      total += bytes;
      ASSERT_EQ(SoundConverterEndConversion(sc, buffer.data(), &frames, &bytes), noErr);
      total += bytes;
      EXPECT_NEAR(double(total) * 8 / 2, double(bits), double(bits) * 0.25);
      DisposeHandle(h);
      SoundConverterClose(sc);
    }
  }
}

}  // namespace
