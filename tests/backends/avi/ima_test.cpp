#include <gtest/gtest.h>

#include <cstring>

#include "backends/avi/converter.h"
#include "platform/bytes.h"

namespace {

std::string samples_le(const std::vector<int16_t>& s) {
  std::string b(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) bytes_put_u16le(&b[2 * i], uint16_t(s[i]));
  return b;
}

std::string get_all(msima_converter& c) {
  std::string out;
  char buf[4096];
  while (uint32_t n = c.get(buf, sizeof buf)) out.append(buf, n);
  return out;
}

TEST(ImaFormat, BlockGeometryAndExactByteRates) {
  struct {
    uint16_t channels;
    uint32_t rate;
    uint16_t align, per_block;
    uint32_t avg, block_samples;
  } cases[] = {
      // The byte rate is that of the blocks played in one second, fractions of a
      // block included: rate x align / samples per block.
      {1, 11025, 256, 505, 5588, 505},   {1, 22050, 512, 1017, 11100, 1017},
      {1, 44100, 1024, 2041, 22125, 2041}, {2, 11025, 512, 505, 11177, 1010},
      {2, 22050, 1024, 1017, 22201, 2034}, {2, 44100, 2048, 2041, 44251, 4082},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " x " << c.rate);
    avi_stream_info info;
    info.length = 44100;  // sample frames
    avi_wave_format fmt;
    fmt.format_tag = 1;
    fmt.channels = c.channels;
    fmt.samples_per_sec = c.rate;
    fmt.bits_per_sample = 16;
    EXPECT_EQ(setup_ima_format(info, fmt), c.block_samples);
    EXPECT_EQ(fmt.format_tag, 17);
    EXPECT_EQ(fmt.bits_per_sample, 4);
    EXPECT_EQ(fmt.block_align, c.align);
    EXPECT_EQ(fmt.avg_bytes_per_sec, c.avg);
    ASSERT_EQ(fmt.extra.size(), 2u);
    EXPECT_EQ(bytes_get_u16le(fmt.extra.data()), c.per_block);
    // The stream is measured in blocks: scale, rate and sample size agree.
    EXPECT_EQ(info.scale, c.align);
    EXPECT_EQ(info.rate, c.avg);
    EXPECT_EQ(info.sample_size, c.align);
    EXPECT_EQ(info.length, (44100u + c.per_block - 1) / c.per_block);
  }
}

TEST(ImaEncoder, MonoBlockLayoutAndStepIndexCarry) {
  msima_converter c(1, 1017, 1);
  EXPECT_EQ(c.block_bytes(), 512u);
  // Constant samples in the first block: step 7, change 7 / 8 = 0, all codes 0.
  std::string in = samples_le(std::vector<int16_t>(1017, 1234));
  char probe[1];
  EXPECT_EQ(c.put(in.data(), 2000), 2000u);
  EXPECT_EQ(c.get(probe, 1), 0u);  // not a whole block yet
  EXPECT_EQ(c.put(in.data() + 2000, 100), 34u);  // only the free room is taken
  std::string out = get_all(c);
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(int16_t(bytes_get_u16le(out.data())), 1234);
  EXPECT_EQ(uint8_t(out[2]), 0);
  EXPECT_EQ(uint8_t(out[3]), 0);
  EXPECT_EQ(out.substr(4), std::string(508, '\0'));

  // A loud second block raises the step index; the third block's header carries it.
  std::vector<int16_t> loud(1017);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = int16_t(i % 2 ? 20000 : -20000);
  std::string l = samples_le(loud);
  ASSERT_EQ(c.put(l.data(), uint32_t(l.size())), l.size());
  std::string second = get_all(c);
  ASSERT_EQ(second.size(), 512u);
  EXPECT_EQ(int16_t(bytes_get_u16le(second.data())), -20000);
  EXPECT_EQ(uint8_t(second[2]), 0);  // index as reached at the end of block 1
  ASSERT_EQ(c.put(l.data(), uint32_t(l.size())), l.size());
  std::string third = get_all(c);
  EXPECT_GT(uint8_t(third[2]), 40);
  EXPECT_LE(uint8_t(third[2]), 88);
}

TEST(ImaEncoder, LargeJumpStaysInRange) {
  msima_converter c(1, 505, 1);
  std::vector<int16_t> s(505, -30000);
  for (size_t i = 1; i < s.size(); ++i) s[i] = 30000;
  std::string in = samples_le(s);
  c.put(in.data(), uint32_t(in.size()));
  std::string out = get_all(c);
  ASSERT_EQ(out.size(), 256u);
  // The difference of 60000 is taken at full width: the largest positive code,
  // not a negative one from a 16-bit wrap; the codes stay positive while climbing.
  EXPECT_EQ(out[4] & 0x0f, 7);
  EXPECT_EQ((out[4] >> 4) & 0x0f, 7);
  EXPECT_EQ(out[5] & 0x08, 0);
}

TEST(ImaEncoder, StereoInterleavesHeadersAndGroups) {
  msima_converter c(2, 4082, 1);
  EXPECT_EQ(c.block_bytes(), 2048u);
  std::vector<int16_t> s;
  for (int i = 0; i < 2041; ++i) {
    s.push_back(111);    // left: constant
    s.push_back(i == 0 ? -5 : 5000);  // right: jumps after its first sample
  }
  std::string in = samples_le(s);
  ASSERT_EQ(c.put(in.data(), uint32_t(in.size())), in.size());
  std::string out = get_all(c);
  ASSERT_EQ(out.size(), 2048u);
  EXPECT_EQ(int16_t(bytes_get_u16le(out.data())), 111);
  EXPECT_EQ(int16_t(bytes_get_u16le(out.data() + 4)), -5);
  // First group: 4 bytes of left codes (all zero), then 4 of right (non-zero).
  EXPECT_EQ(out.substr(8, 4), std::string(4, '\0'));
  EXPECT_NE(out.substr(12, 4), std::string(4, '\0'));
}

TEST(ImaEncoder, FillBlockFinishesAPartialBlockOnly) {
  msima_converter c(1, 505, 1);
  c.fill_block();  // nothing buffered: no block of silence
  char buf[256];
  EXPECT_EQ(c.get(buf, sizeof buf), 0u);
  std::string in = samples_le(std::vector<int16_t>(100, 300));
  c.put(in.data(), uint32_t(in.size()));
  EXPECT_EQ(c.get(buf, sizeof buf), 0u);
  c.fill_block();
  EXPECT_EQ(c.get(buf, sizeof buf), 256u);
  EXPECT_EQ(c.input_bytes(), 0u);
}

TEST(ImaEncoder, RefusesBlockSizesItCannotEncode) {
  EXPECT_THROW(msima_converter(3, 3 * 505, 1), riff_util::riff_error);
  EXPECT_THROW(msima_converter(1, 500, 1), riff_util::riff_error);
  EXPECT_THROW(msima_converter(2, 505, 1), riff_util::riff_error);
}

TEST(EndianConverter, SwapsPairsAndKeepsOrder) {
  endian_converter c(8);
  EXPECT_EQ(c.put("\x01\x02\x03\x04", 4), 4u);
  EXPECT_EQ(c.put("\x05\x06\x07\x08\x09\x0a", 6), 4u);  // room for 4 more
  char out[8];
  ASSERT_EQ(c.get(out, 3), 3u);
  EXPECT_EQ(std::string(out, 3), "\x02\x01\x04");
  ASSERT_EQ(c.get(out, 8), 5u);
  EXPECT_EQ(std::string(out, 5), std::string("\x03\x06\x05\x08\x07", 5));
}

}  // namespace
