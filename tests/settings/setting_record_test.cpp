// The setting record against a default record built by hand, byte by byte, from
// the layout table: an independent check of every offset, width and byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"

namespace {

// Expected record built as raw bytes, using none of the record's own accessors, so a wrong offset
// in the field table can't cancel itself out here. Bytes not written stay 0, which makes the
// expected gaps part of the check. The writers don't check bounds, so an offset plus its width
// must stay inside kSettingRecordSize.
struct golden {
  std::vector<uint8_t> b = std::vector<uint8_t>(kSettingRecordSize, 0);
  void raw(size_t off, std::initializer_list<int> bytes) {
    for (int v : bytes) b[off++] = uint8_t(v);
  }
  // Copies the characters without a terminator. For a C string the zero fill supplies it; a
  // four-character code has none.
  void text(size_t off, const char* s) { std::memcpy(&b[off], s, std::strlen(s)); }
  void u16(size_t off, unsigned v) { raw(off, {int(v & 0xff), int(v >> 8)}); }
  // Low byte goes first on any host: 184320 is 0x0002D000 and is laid down as 00 D0 02 00.
  void u32(size_t off, uint32_t v) {
    raw(off, {int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff), int(v >> 24)});
  }
  // Takes the float's bit pattern through memcpy and stores it like an integer: 5.0f is
  // 0x40A00000, so the bytes are 00 00 A0 40.
  void f32(size_t off, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(off, u);
  }
};

// The default record as the table gives it.
std::vector<uint8_t> golden_defaults() {
  golden g;
  g.raw(0x000, {1});
  g.text(0x021, ".mov");
  g.u32(0x1c4, 50);
  g.raw(0x1c8, {1, 0, 1, 0});
  g.text(0x24c, "Click to launch RealPlayer.");
  g.text(0x2cc, "Still");
  g.raw(0x2ec, {3, 2});
  g.raw(0x310, {2, 3});
  g.raw(0x330, {1, 1});
  // Codes held as 32-bit numbers lie last character first, so 'jpeg' reads "gepj" here and 'appl'
  // reads "lppa".
  g.text(0x334, "gepj");
  g.text(0x338, "lppa");
  g.u32(0x33c, 768);
  g.raw(0x344, {6, 1, 18, 3});
  g.u32(0x40c, 3);
  g.raw(0x413, {1, 1});
  g.u32(0x508, 3);
  g.u32(0x510, 1);
  g.u32(0x514, 5);
  g.u16(0x618, 200);
  g.u16(0x61a, 1);
  g.u32(0x620, 3);
  g.raw(0x720, {2, 2, 1, 0, 1, 1, 1, 2, 1, 1});
  g.text(0x72c, "????");
  g.raw(0x730, {1});
  g.text(0x734, "????");
  g.raw(0x743, {2});
  g.u16(0x844, 2);
  g.u16(0x846, 1);
  g.raw(0x84a, {1});
  g.u16(0x84c, 240);
  g.u16(0x84e, 320);
  g.raw(0x858, {1, 3, 2, 1});
  g.f32(0x860, 5.0f);
  g.f32(0x864, 95.0f);
  g.raw(0x868, {2, 1});
  g.f32(0x86c, 1.5f);
  g.f32(0x870, 50.0f);
  g.f32(0x874, 1.5f);
  g.f32(0x878, 50.0f);
  g.raw(0x87e, {1});
  g.raw(0x880, {1});
  g.u32(0x884, 10000);
  g.raw(0x88e, {1});
  g.raw(0x9a2, {1, 1, 1, 2});
  g.text(0xaa8, "4ami");
  g.raw(0xaac, {0x00, 0x00, 0x11, 0x2b});  // 11025.0 as 16.16
  g.u16(0xab0, 16);
  g.u16(0xab4, 1);
  g.u16(0xab6, 100);
  g.text(0xab8, "rpis");
  const char* ra[6] = {"rpis", "rpis", "rpis", "kooc", "kooc", "kooc"};
  const uint32_t flavor[6] = {0, 1, 1, 2, 5, 11};
  // Code and flavor alternate in 8-byte pairs. The last pair starts at 0xac0 + 40 = 0xae8 and ends
  // just before 0xaf0, the next offset written.
  for (int i = 0; i < 6; ++i) {
    g.text(0xac0 + 8 * i, ra[i]);
    g.u32(0xac4 + 8 * i, flavor[i]);
  }
  g.u32(0xaf0, 32000);
  g.u32(0xaf4, 1);
  g.raw(0xaf8, {70});
  g.u32(0xafc, 20);
  g.u32(0xb00, 20000);
  g.raw(0xb04, {1, 0, 5, 20, 70, 40, 1, 25});
  g.f32(0xb0c, 0.2f);
  g.raw(0xb10, {1});
  g.u32(0xb14, 60);
  g.u32(0xb18, 10);
  g.u32(0xb20, 1);
  g.raw(0xb25, {1, 70, 10});
  g.u32(0xb28, 16);
  g.u16(0xb2c, 50);
  g.u16(0xb2e, 82);
  g.u16(0xb30, 27);
  g.u16(0xb34, 2);
  g.raw(0xb38, {5});
  g.raw(0xb40, {3});
  g.text(0xb80, "divc");
  g.text(0xb84, "lppa");
  g.u16(0xb88, 24);
  g.u32(0xb8c, 184320);
  g.raw(0xb90, {1});
  g.u32(0xb94, 5000);
  g.u32(0xba0, 150000);
  g.u32(0xba4, 512);
  g.u32(0xba8, 512);
  g.u16(0xbae, 2);
  g.u32(0xbb0, 15);
  g.u16(0xbb6, 50);
  g.raw(0xbb8, {2, 100, 10});
  g.u16(0xbbc, 1);
  g.u16(0xbbe, 1);
  g.u16(0xbc6, 50);
  g.text(0xbc8, "02VR");
  g.raw(0xbd0, {1});
  const uint32_t kbps[6] = {15, 28, 35, 65, 120, 200}, fps[6] = {1, 5, 10, 15, 15, 30};
  // The flavor half of each pair, from 0xbd6 on, stays 0 by default. The pairs end at 0xc02, and
  // the two plain arrays follow at 0xc04 and 0xc1c, 24 bytes apart for six 4-byte values.
  for (int i = 0; i < 6; ++i) {
    g.text(0xbd2 + 8 * i, "02VR");  // pairs on 2-byte boundaries
    g.u32(0xc04 + 4 * i, kbps[i]);
    g.u32(0xc1c + 4 * i, fps[i]);
  }
  g.raw(0xc35, {1});
  g.u32(0xc38, 50);
  g.raw(0xc3c, {4});
  g.u16(0xc3e, 4);
  g.u16(0xc40, 75);
  g.u16(0xc42, 3);
  g.u16(0xc44, 20);
  g.text(0xc48, "cvid");  // Video for Windows code, first character first
  g.u16(0xc50, 100);
  g.f32(0xc54, 4.0f);
  g.u16(0xd56, 1);
  g.u16(0xd5c, 65535);
  g.u16(0xd5e, 1);
  g.u16(0xd64, 65535);
  g.u32(0xd68, 5000);
  g.u32(0xd6c, 5000);
  g.u32(0xd74, 5000);
  g.u32(0xd78, 5000);
  g.u32(0xf8c, 50);
  g.raw(0xf90, {1});
  g.u16(0x1094, 4);
  g.u16(0x1096, 256);
  g.raw(0x1099, {2});
  g.text(0x11c8, "24PM");
  g.text(0x11cc, "MP42");
  g.u32(0x11d0, 512);
  g.u16(0x11d4, 24);
  g.u32(0x11d8, 184320);
  g.raw(0x11dc, {1});
  g.u32(0x11e0, 5000);
  g.u32(0x11e4, 150000);
  g.u16(0x11e8, 2);
  g.u32(0x11ec, 15);
  g.u32(0x12f4, 4000);
  return g.b;
}

// Panels are registered before the defaults are set because set_curr_deflt also switches panels on
// and off, and needs the entries to be there.
class SettingRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_list_register_all();
    set_curr_deflt();
  }
};

TEST_F(SettingRecord, DefaultsMatchTheHandBuiltRecordByteForByte) {
  std::vector<uint8_t> want = golden_defaults();
  // The bytes are compared as int so that a failure prints numbers rather than characters. ASSERT
  // stops at the first wrong offset, which is the one to look up in the table.
  for (size_t i = 0; i < kSettingRecordSize; ++i)
    ASSERT_EQ(int(g_curr_setting.bytes[i]), int(want[i])) << "offset 0x" << std::hex << i;
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
}

// SetUp has already stored the defaults, so the record is first filled with 0xA5. A byte that
// set_curr_deflt left alone would then show up as 0xA5.
TEST_F(SettingRecord, DefaultsReplaceEverythingThatWasThere) {
  std::memset(g_curr_setting.bytes, 0xA5, kSettingRecordSize);
  set_curr_deflt();
  EXPECT_EQ(std::memcmp(g_curr_setting.bytes, golden_defaults().data(), kSettingRecordSize), 0);
}

TEST_F(SettingRecord, DefaultsSwitchOnExactlyTheDefaultPanels) {
  // With the registered panels switched on first, the defaults must also turn panels off, not
  // merely add their own.
  for (auto& e : g_panel_list.entries)
    if (e.group) e.enabled = 1;
  set_curr_deflt();
  const std::set<std::pair<int, int>> on = {{1, 5},  {1, 6},  {1, 8},  {1, 12}, {2, 2},  {2, 3},
                                            {2, 12}, {2, 13}, {2, 15}, {3, 1},  {3, 2},  {3, 9},
                                            {5, 18}, {5, 21}, {8, 3},  {8, 4},  {8, 6},  {8, 18}};
  bool saw_2_14 = false;
  for (auto& e : g_panel_list.entries) {
    // Entries with group 0 are not panels and are left out, just as in the loop that switched them
    // on.
    if (!e.group) continue;
    // Panel (2,14) is absent from the set above and so must be off. The flag proves that it is
    // registered at all; without it, a missing entry would pass unnoticed.
    if (e.group == 2 && e.panel == 14) saw_2_14 = true;
    EXPECT_EQ(e.enabled != 0, on.count({e.group, e.panel}) == 1)
        << "(" << int(e.group) << "," << int(e.panel) << ")";
  }
  EXPECT_TRUE(saw_2_14);
}

TEST(SettingRecordLayout, FieldsLieInsideTheRecordWithoutOverlap) {
  // Holds the name of the field that claimed each byte; an empty string means that the byte is
  // free.
  std::vector<std::string> owner(kSettingRecordSize);
  for (size_t f = 0; f < k_setting_field_count; ++f) {
    const auto& info = k_setting_fields[f];
    // The export plug-in's name shares its bytes with the export component codes.
    if (std::string(info.name) == "export_plugin_name") continue;
    for (size_t i = 0; i < info.count; ++i) {
      for (size_t b = 0; b < info.size; ++b) {
        // The stride may exceed the size, which lets two arrays interleave without counting as an
        // overlap. For an array at 0xbd6 with a stride of 8, element 5 starts at 0xbd6 + 40 =
        // 0xbfe.
        size_t at = info.offset + i * info.stride + b;
        ASSERT_LT(at, kSettingRecordSize) << info.name;
        EXPECT_TRUE(owner[at].empty()) << info.name << " overlaps " << owner[at];
        owner[at] = info.name;
      }
    }
  }
  // The reserved tail stays unnamed.
  for (size_t at = 0x12f8; at < kSettingRecordSize; ++at) EXPECT_TRUE(owner[at].empty());
}

TEST(SettingRecordLayout, UnalignedFieldsAndTextsReadBackWhatWasWritten) {
  setting_record r;
  r.clear();
  // The two codes sit at odd offsets, 1 and 5, so they can't be read or written through an aligned
  // 32-bit pointer. Both are stored low byte first, giving "GEPM" and "tRPM".
  r.set_export_subtype(FOUR_CC("MPEG"));
  r.set_export_manufacturer(FOUR_CC("MPRt"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + 1), 8), "GEPMtRPM");
  r.set_rv_flavor_per_audience(5, 0x01020304);
  // Element 5 begins 5 * 8 = 40 bytes into the array. Its lowest byte, 0x04, comes first and its
  // highest, 0x01, three bytes later.
  EXPECT_EQ(r.bytes[0xbd6 + 40], 0x04);
  EXPECT_EQ(r.bytes[0xbd6 + 43], 0x01);
  EXPECT_EQ(r.rv_flavor_per_audience(5), 0x01020304u);
  // An index past the array reads 0 and writes nothing.
  setting_record before = r;
  r.set_rm_audience_fps(6, 99);
  EXPECT_EQ(r.rm_audience_fps(6), 0u);
  EXPECT_TRUE(r == before);

  // A text is cut to its array less the terminator and never read past it.
  r.set_file_extension(std::string(40, 'x'));
  // The array takes 32 bytes, 0x021 to 0x040. Of the 40 characters 31 are kept, the terminator
  // lands on 0x040, and 0x041 must still be 0 because it belongs to the next field.
  EXPECT_EQ(r.file_extension(), std::string(31, 'x'));
  EXPECT_EQ(r.bytes[0x021 + 31], 0);
  EXPECT_EQ(r.bytes[0x041], 0);
  std::memset(r.bytes + 0x021, 'y', 32);  // no terminator, as a foreign file may hold
  EXPECT_EQ(r.file_extension(), std::string(32, 'y'));
  // A negative value must come back with its sign rather than as a large unsigned number.
  r.set_lowpass_hz(-1);
  EXPECT_EQ(r.lowpass_hz(), -1);
}

TEST_F(SettingRecord, CopyToProcessingIsWholeAndIndependent) {
  std::memset(g_curr_setting.bytes + 0x12f8, 7, 16);  // even reserved bytes travel
  setting_copy_to_proc();
  EXPECT_TRUE(g_proc_setting == g_curr_setting);
  // Changing the current record afterwards must not reach the copy, which keeps the default rate
  // of 184320.
  g_curr_setting.set_video_data_rate(1);
  EXPECT_EQ(g_proc_setting.video_data_rate(), 184320u);
}

}  // namespace
