// The QDesign Music containers the setting carries as its audio codec settings,
// byte by byte, read back, and the bit rates each range offers.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "backends/quicktime/qdmc.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"

namespace {

// Every test works on its own copy of the current setting, so what it sets there stays out of
// g_curr_setting. The one handle h is shared by all builds of a test and freed once at the end.
class qdesign : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list outlives a single test, so it is registered only while still empty.
    if (g_panel_list.count == 0) panel_list_register_all();
    set_curr_deflt();
    s = g_curr_setting;
  }
  void TearDown() override {
    // h is still null in a test that builds no container, such as the bit rate one.
    if (h) DisposeHandle(h);
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(*h); }
  // There is no bounds check here, so the tests assert the handle's size before they read from it.
  uint32_t be(size_t at) const { return bytes_get_u32be(bytes() + at); }
  setting_record s;
  Handle h = nullptr;
};

TEST_F(qdesign, standard_range_container) {
  struct row {
    OSType codec;
    uint32_t hz, bits, frame, sub, per_frame;
  };
  // The last column agrees with bits x frame / (8 x hz) taken down to an even number: 24000 x 2048
  // / (8 x 22050) is 278.6 and gives 278, while 8000 x 2048 / (8 x 11025) is 185.8 and gives 184.
  const row rows[] = {
      {FOUR_CC("QDM2"), 22050, 24000, 2048, 128, 278},
      {FOUR_CC("QDMC"), 44100, 48000, 8192, 256, 1114},
      {FOUR_CC("QDMC"), 11025, 8000, 2048, 64, 184},
      {FOUR_CC("QDM2"), 32000, 20000, 4096, 256, 320},
  };
  for (const row& r : rows) {
    s.set_audio_codec(r.codec);
    // The rate is 16.16 fixed point; 44100 << 16 fits only because hz is unsigned.
    s.set_audio_rate(r.hz << 16);
    s.set_audio_bit_rate(r.bits);
    s.set_audio_stereo(1);
    ASSERT_EQ(qdmc_build_container(&s, false, 1, &h), noErr);
    // 12 bytes of 'frma', 36 of 'QDCA' and a closing atom of 8.
    ASSERT_EQ(GetHandleSize(h), 56);
    EXPECT_EQ(be(0), 12u);
    EXPECT_EQ(be(4), FOUR_CC("frma"));
    EXPECT_EQ(be(8), r.codec);
    EXPECT_EQ(be(12), 36u);
    EXPECT_EQ(be(16), FOUR_CC("QDCA"));
    const uint32_t want[7] = {1, 2, r.hz, r.bits, r.frame, r.sub, r.per_frame};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(be(20 + 4 * size_t(i)), want[i]) << r.hz << " field " << i;
    EXPECT_EQ(be(48), 8u);
    EXPECT_EQ(be(52), 0u);
  }
}

TEST_F(qdesign, extended_range_adds_its_parameters_and_reads_back) {
  s.set_audio_codec(FOUR_CC("QDMC"));
  s.set_audio_rate(22050u << 16);
  s.set_audio_bit_rate(6000);
  ASSERT_EQ(qdmc_build_container(&s, true, 1, &h), noErr);
  // The standard 56 bytes plus a 40-byte 'QDCP' atom, which moves the closing atom from 48 to 88.
  ASSERT_EQ(GetHandleSize(h), 96);
  EXPECT_EQ(s.audio_bit_rate(), 6000u) << "the extended range keeps 6 kbit/s";
  EXPECT_EQ(be(48), 40u);
  EXPECT_EQ(be(52), FOUR_CC("QDCP"));
  // For QDMC these floats are little-endian, unlike the sizes and tags around them; the QDM2
  // container below holds its float big-endian.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(bytes_get_u32le(bytes() + 64)), 0.16f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(bytes_get_u32le(bytes() + 84)), 11025.0f) << "half the rate while processing";
  EXPECT_EQ(be(88), 8u);

  setting_record back = s;
  // Spoiled first, so that the right values can only have come from the container.
  back.set_audio_bit_rate(1);
  back.set_qdmc_param1(0);
  back.set_lowpass_hz(0);
  qdmc_read_container(&back, h);
  EXPECT_EQ(back.audio_bit_rate(), 6000u);
  EXPECT_EQ(back.qdmc_param1(), 16u);
  EXPECT_EQ(back.qdmc_param2(), 50u);
  EXPECT_EQ(back.lowpass_hz(), 11025);

  // Switching to the second version with the extended range: a new 84-byte handle.
  s.set_audio_codec(FOUR_CC("QDM2"));
  s.set_audio_bit_rate(40000);
  s.set_qdmc_param4(60);
  ASSERT_EQ(qdmc_build_container(&s, true, 1, &h), noErr);
  // Here 'QDCP' takes 28 bytes: 12 + 36 + 28 + 8.
  ASSERT_EQ(GetHandleSize(h), 84);
  EXPECT_EQ(be(52), FOUR_CC("QDCP"));
  EXPECT_FLOAT_EQ(std::bit_cast<float>(be(56)), 1.0f);
  EXPECT_EQ(be(72), 83u) << "above 24 kbit/s a high fourth parameter becomes 83";
  // The builder also writes the adjusted value back into the setting.
  EXPECT_EQ(s.qdmc_param4(), 83u);
  back = s;
  back.set_qdmc_param4(0);
  qdmc_read_container(&back, h);
  EXPECT_EQ(back.qdmc_param4(), 83u);
}

TEST_F(qdesign, bit_rates_and_their_clamp) {
  s.set_audio_codec(FOUR_CC("QDMC"));
  EXPECT_EQ(qdmc_bitrate_count(s, false), 9);
  EXPECT_EQ(qdmc_bitrate_count(s, true), 18);
  EXPECT_EQ(qdmc_bitrate_at(s, true, 0), 4000);
  EXPECT_EQ(qdmc_bitrate_index(s, false, 24000), 5);
  EXPECT_EQ(qdmc_bitrate_index(s, false, 25000), 0) << "a rate not in the table is the first item";
  s.set_audio_bit_rate(4000);
  qdmc_clamp_bitrate(&s, false);
  EXPECT_EQ(s.audio_bit_rate(), 8000u);
  s.set_audio_bit_rate(4000);
  qdmc_clamp_bitrate(&s, true);
  EXPECT_EQ(s.audio_bit_rate(), 4000u);
  s.set_audio_codec(FOUR_CC("QDM2"));
  EXPECT_EQ(qdmc_bitrate_count(s, true), 16);
  // The rate is still 4000 from the step before, below this codec's lowest.
  qdmc_clamp_bitrate(&s, true);
  EXPECT_EQ(s.audio_bit_rate(), 8000u);
  s.set_audio_bit_rate(500000);
  qdmc_clamp_bitrate(&s, true);
  EXPECT_EQ(s.audio_bit_rate(), 128000u);
}

// A container cut short or with a broken atom is read up to what is whole.
TEST_F(qdesign, broken_containers_are_read_only_where_whole) {
  s.set_audio_codec(FOUR_CC("QDM2"));
  s.set_audio_bit_rate(24000);
  ASSERT_EQ(qdmc_build_container(&s, false, 1, &h), noErr);
  bytes_put_u32be(reinterpret_cast<uint8_t*>(*h) + 12, 5000);  // 'QDCA' runs past the end
  setting_record back = s;
  // The 1 serves as a mark: it survives only if no rate is read.
  back.set_audio_bit_rate(1);
  qdmc_read_container(&back, h);
  EXPECT_EQ(back.audio_bit_rate(), 1u);
  // Ten bytes do not even hold the 12-byte 'frma' atom.
  SetHandleSize(h, 10);
  qdmc_read_container(&back, h);
  EXPECT_EQ(back.audio_bit_rate(), 1u);
}

}  // namespace
