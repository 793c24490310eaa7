#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "rescomp.h"
#include "support/test_env.h"

namespace {

// A 'PICT' made from a PNG is a version 2 picture whose frame is the image's size.
TEST(RescompPict, PictureFromPng) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder pf;
  std::string png = pf.scratch() + "/thumb.png";
  ASSERT_EQ(test_env::run("ffmpeg -v error -f lavfi -i color=c=red:s=6x4 -frames:v 1 -y " +
                          test_env::shell_quote(png)),
            0);
  std::vector<rescomp_resource> out;
  rescomp_errors errors;
  ASSERT_TRUE(rescomp_parse("resource 'PICT' 5101 \"Thumb\": pict \"thumb.png\"", "p.r",
                            pf.scratch(), &out, &errors))
      << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<uint8_t>& d = out[0].data;
  ASSERT_GE(d.size(), 14u);
  // Frame top, left, bottom, right (big-endian), then the version 2 opcodes.
  EXPECT_EQ(bytes_get_u16be(&d[2]), 0);
  EXPECT_EQ(bytes_get_u16be(&d[4]), 0);
  EXPECT_EQ(bytes_get_u16be(&d[6]), 4);
  EXPECT_EQ(bytes_get_u16be(&d[8]), 6);
  EXPECT_EQ(bytes_get_u16be(&d[10]), 0x0011);
  EXPECT_EQ(bytes_get_u16be(&d[12]), 0x02FF);
  EXPECT_EQ(bytes_get_u16be(&d[d.size() - 2]), 0x00FF) << "ends with the end opcode";
}

}  // namespace
