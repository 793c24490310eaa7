#include <gtest/gtest.h>

#include <string>

#include "platform/toolbox/text_encoding.h"
#include "support/test_env.h"

namespace {

std::string all_bytes() {
  std::string s;
  for (int i = 1; i < 256; ++i) s.push_back(char(i));
  return s;
}

TEST(MacRoman, EveryByteRoundTrips) {
  std::string bytes = all_bytes();
  bool lossless = false;
  EXPECT_EQ(text_encoding_utf8_to_macroman(text_encoding_macroman_to_utf8(bytes), &lossless), bytes);
  EXPECT_TRUE(lossless);
}

// Python's mac_roman codec is an independent table of the same character set.
TEST(MacRoman, MatchesPythonCodec) {
  if (!test_env::have_tool("python3")) GTEST_SKIP() << "python3 not installed";
  std::string expected;
  ASSERT_EQ(test_env::run("python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(128,256))"
                          ".decode('mac_roman').encode('utf-8'))\"",
                          &expected),
            0);
  std::string high;
  for (int i = 128; i < 256; ++i) high.push_back(char(i));
  EXPECT_EQ(text_encoding_macroman_to_utf8(high), expected);
}

TEST(MacRoman, KnownCharacters) {
  struct Case {
    const char* utf8;
    const char* macroman;
    bool lossless;
  } cases[] = {
      {"plain ASCII", "plain ASCII", true},
      {"\xE2\x9C\x93", "?", false},       // check mark U+2713 is not in the set
      {"\xE2\x88\x9A", "\xC3", true},      // square root, the trace's exit mark
      {"Brx\xC2\xAE", "Brx\xA8", true},    // registered sign, the creator's last byte
      {"caf\xC3\xA9", "caf\x8E", true},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\xD2q\xD3", true},
      {"\xE6\xBC\xA2", "?", false},        // a CJK character
      {"\xFF", "?", false},                // not UTF-8
      {"\xC0\xAF", "??", false},           // overlong encoding of '/'
      {"\xED\xA0\x80", "???", false},      // a surrogate
      {"a\xE2\x82", "a??", false},         // cut short
  };
  for (const Case& c : cases) {
    bool lossless = !c.lossless;
    std::string got = text_encoding_utf8_to_macroman(c.utf8, &lossless);
    EXPECT_EQ(got, c.macroman) << c.utf8;
    EXPECT_EQ(lossless, c.lossless) << c.utf8;
  }
}

}  // namespace
