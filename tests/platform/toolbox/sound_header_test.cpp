#include "platform/toolbox/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "files_test_support.h"
#include "platform/toolbox/files.h"
#include "support/test_env.h"

namespace {

// The value the 10 bytes stand for, read independently of dtox80.
double from_x80(const extended80& x) {
  const int exponent = (x.bytes[0] & 0x7f) << 8 | x.bytes[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | x.bytes[i];
  if (exponent == 0 && mantissa == 0) return 0;
  const double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return (x.bytes[0] & 0x80) ? -v : v;
}

TEST(SoundHeaders, RatesAsExtendedNumbers) {
  struct row {
    double value;
    const char* bytes;  // "" when only the value read back is checked
  };
  const row rows[] = {
      {22050, "400DAC44000000000000"}, {44100, "400EAC44000000000000"}, {8000, "400BFA00000000000000"},
      {1, "3FFF8000000000000000"},     {0, "00000000000000000000"},     {22254.545454545454, ""},
      {0.5, "3FFE8000000000000000"},   {-48000, "C00EBB80000000000000"},
  };
  for (const row& r : rows) {
    extended80 x{};
    dtox80(&r.value, &x);
    char hex[21];
    for (int i = 0; i < 10; ++i) std::snprintf(hex + 2 * i, 3, "%02X", x.bytes[i]);
    if (*r.bytes) EXPECT_STREQ(hex, r.bytes) << r.value;
    EXPECT_DOUBLE_EQ(from_x80(x), r.value) << r.value;
  }
}

// The header written with zero counts and again with the final ones has one length,
// so the sound behind it stays in place; other compression types are refused.
TEST(SoundHeaders, PlainAiffHeaderKeepsItsLength) {
  test_env::ProgramFolder env;
  const std::string path = env.scratch() + "/h.aif";
  FSSpec spec = spec_of(path);
  ASSERT_EQ(FSpCreate(&spec, FOUR_CC("TVOD"), FOUR_CC("AIFF"), smSystemScript), noErr);
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
  EXPECT_EQ(SetupAIFFHeader(ref, 2, 44100u << 16, 16, FOUR_CC("twos"), 0, 0), noErr);
  long eof = 0;
  GetEOF(ref, &eof);
  EXPECT_EQ(eof, 54);
  ASSERT_EQ(SetFPos(ref, fsFromStart, 0), noErr);
  EXPECT_EQ(SetupAIFFHeader(ref, 2, 44100u << 16, 16, FOUR_CC("twos"), 4000000, 1000000), noErr);
  GetEOF(ref, &eof);
  EXPECT_EQ(eof, 54);
  EXPECT_EQ(SetupAIFFHeader(ref, 2, 44100u << 16, 16, FOUR_CC("ima4"), 0, 0), paramErr);
  FSClose(ref);
  const std::string h = test_env::read_file(path);
  ASSERT_EQ(h.size(), 54u);
  EXPECT_EQ(h.substr(0, 4), "FORM");
  EXPECT_EQ(h.substr(8, 8), "AIFFCOMM");
  EXPECT_EQ(h.substr(38, 4), "SSND");
}

}  // namespace
