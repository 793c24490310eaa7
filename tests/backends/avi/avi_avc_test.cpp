// H.264 samples with unit lengths rewritten as a byte stream: the parameter sets of
// the 'avcC' in front of a key frame that has none, each unit behind a start code,
// and descriptions or samples whose lengths run past their ends refused.
#include <gtest/gtest.h>

#include <vector>

#include "backends/avi/avi_avc.h"

namespace {

using bytes = std::vector<uint8_t>;

// An 'avcC' with 2-byte unit lengths, one sequence set {67 AA} and one picture set {68 BB}.
const bytes kConfig = {1, 0x42, 0, 0x1e, 0xfc | 1, 0xe0 | 1, 0, 2, 0x67, 0xaa, 1, 0, 2, 0x68, 0xbb};

TEST(AviAvc, ByteStreamsFromStoredSamples) {
  avi_avc_config c;
  ASSERT_TRUE(avi_avc_parse_config(kConfig.data(), kConfig.size(), &c));
  EXPECT_EQ(c.length_size, 2);
  EXPECT_EQ(c.parameter_sets, (bytes{0, 0, 0, 1, 0x67, 0xaa, 0, 0, 0, 1, 0x68, 0xbb}));
  const struct {
    const char* what;
    bytes sample;
    bool key, ok;
    bytes stream;
  } cases[] = {
      {"a key frame gets the sets", {0, 2, 0x65, 1}, true, true, {0, 0, 0, 1, 0x67, 0xaa, 0, 0, 0, 1, 0x68, 0xbb, 0, 0, 0, 1, 0x65, 1}},
      {"another frame does not", {0, 2, 0x41, 2, 0, 1, 0x41}, false, true, {0, 0, 0, 1, 0x41, 2, 0, 0, 0, 1, 0x41}},
      {"a key frame with its own sets", {0, 1, 0x67, 0, 1, 0x65}, true, true, {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x65}},
      {"a length past the end", {0, 9, 0x65, 1}, false, false, {}},
      {"a length cut short", {0, 2, 0x65, 1, 0}, false, false, {}},
  };
  for (const auto& k : cases) {
    bytes out;
    EXPECT_EQ(avi_avc_to_byte_stream(c, k.sample.data(), k.sample.size(), k.key, &out), k.ok) << k.what;
    if (k.ok) EXPECT_EQ(out, k.stream) << k.what;
  }
}

TEST(AviAvc, DescriptionsThatRunPastTheirEndAreRefused) {
  avi_avc_config c;
  for (size_t n = 0; n < kConfig.size(); ++n) EXPECT_FALSE(avi_avc_parse_config(kConfig.data(), n, &c)) << n;
  bytes wrong = kConfig;
  wrong[0] = 2;  // not version 1
  EXPECT_FALSE(avi_avc_parse_config(wrong.data(), wrong.size(), &c));
}

}  // namespace
