// Sorenson Video's capability test and presets, and the Avid resolution table.
#include <gtest/gtest.h>

#include <cstring>

#include "backends/quicktime/qt_svq1.h"
#include "platform/toolbox/macerrors.h"
#include "settings/setting_record.h"

namespace {

// The answer is no simple threshold: 0x00020003 and 0x0002000d qualify, while 0x0002000c between
// them and the higher 0x00020014 do not.
TEST(sorenson, custom_settings_by_version) {
  struct row {
    uint32_t version;
    bool custom;
  };
  const row rows[] = {{0x0002000d, true}, {0x0002000c, false}, {0x00020014, false}, {0x00020003, true},
                      {0x00010000, false}, {0x0001fffd, false}};
  for (const row& r : rows) EXPECT_EQ(qt_svq1_custom_capable_version(r.version), r.custom) << std::hex << r.version;
  EXPECT_FLOAT_EQ(qt_svq1_float_preset(1), 1.2f);
  EXPECT_FLOAT_EQ(qt_svq1_float_preset(7), 14.1f);
  // Presets outside 1 to 7 fall back to 2.9.
  EXPECT_FLOAT_EQ(qt_svq1_float_preset(0), 2.9f);
  EXPECT_FLOAT_EQ(qt_svq1_float_preset(8), 2.9f);
}

TEST(avid, resolutions_by_id_and_name) {
  EXPECT_EQ(qt_codecs_avid_index(650), 34);
  EXPECT_STREQ(qt_codecs_avid_row(34).name, "ABVB-AVR12 NTSC");
  // An unknown id gives row 0, not an error.
  EXPECT_EQ(qt_codecs_avid_index(12345), 0);
  setting_record s;
  s.clear();
  ASSERT_EQ(qt_codecs_apply_avid_res(34, &s), noErr);
  // The Avid id is kept in both quality fields, which must agree.
  EXPECT_EQ(s.spatial_quality(), 650u);
  EXPECT_EQ(s.temporal_quality(), 650u);
  EXPECT_EQ(s.output_size().h, 720);
  EXPECT_EQ(s.output_size().v, 243);
  EXPECT_EQ(s.resolution_mode(), 1);
  char name[40];
  qt_codecs_avid_res_name(&s, name, sizeof name);
  // Rows can share an id: the index lookup gives row 34 for 650, but the name lookup ends on a
  // later row.
  EXPECT_STREQ(name, "Meridien-2:1s PAL") << "the last row with the id names it";
  // Validation clears both fields when they differ, here 650 against 640, and also when they agree
  // on an id that is not in the table, as 9999 below.
  s.set_temporal_quality(640);
  qt_codecs_avid_validate(&s);
  EXPECT_EQ(s.spatial_quality(), 0u);
  EXPECT_EQ(s.temporal_quality(), 0u);
  s.set_spatial_quality(9999);
  s.set_temporal_quality(9999);
  qt_codecs_avid_validate(&s);
  EXPECT_EQ(s.spatial_quality(), 0u);
  EXPECT_EQ(qt_codecs_apply_avid_res(72, &s), paramErr);
  EXPECT_EQ(qt_codecs_build_avid_menu(0), noErr);
}

}  // namespace
