// The preferences record against a file image built by hand from the layout, the
// upgrade of older records, and the Preferences dialog's exchange record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/folders.h"
#include "platform/toolbox/memory.h"
#include "shell/prefs.h"

namespace {

// The image is set byte by byte from the offsets and never passes through prefs_encode, so a
// mistake in the encoder cannot hide in the expected bytes. Bytes that are not set here are
// expected to be zero.
std::vector<uint8_t> golden_default_file_image() {
  std::vector<uint8_t> b(kPrefsRecordSize, 0);
  auto raw = [&](size_t at, std::initializer_list<int> v) {
    for (int x : v) b[at++] = uint8_t(x);
  };
  // Numbers go low byte first, so 40000, or 0x9c40, becomes 0x40 and then 0x9c.
  auto u16 = [&](size_t at, int v) { raw(at, {v & 0xff, (v >> 8) & 0xff}); };
  // The vertical value comes before the horizontal one: pt(0x234, 80, 40) puts 80 at 0x234 and 40
  // at 0x236.
  auto pt = [&](size_t at, int v, int h) {
    u16(at, v);
    u16(at + 2, h);
  };
  raw(0x000, {'f', 'e', 'r', 'P'});
  u16(0x004, 40000);
  pt(0x21c, 100, 10);
  pt(0x220, 100, 320);
  pt(0x224, 60, 290);
  pt(0x228, 140, 70);
  pt(0x22c, 140, 70);
  pt(0x230, 45, 10);
  pt(0x234, 80, 40);
  raw(0x23a, {1});
  u16(0x240, 50);
  raw(0x242, {1});
  raw(0x265, {2});
  raw(0x26d, {2});
  u16(0x272, 1);
  u16(0x298, 2);
  u16(0x29a, 2);
  u16(0x29c, 2);
  u16(0x29e, 2);
  raw(0x2a5, {1, 1});
  u16(0x2a8, 2);
  u16(0x2ac, 2);
  u16(0x2b0, 12);
  u16(0x2b2, 240);
  u16(0x2b4, 180);
  std::string text =
      "\r\r\rTo view this movie, you will need\rQuickTime 4 (or later).\r\r"
      "You can download it for free from\rwww.quicktime.com";
  // The text has a length byte in front, 113, and the characters follow from the next offset.
  b[0x2b6] = uint8_t(text.size());
  std::memcpy(&b[0x2b7], text.data(), text.size());
  raw(0x3bc, {1});
  u16(0x3c6, 10);
  u16(0x3c8, 10);
  u16(0x3ca, 501);
  u16(0x3cc, 700);
  u16(0x3ce, 3);
  u16(0x3d0, 55);
  u16(0x3d2, 215);
  u16(0x3d4, 85);
  u16(0x3d6, 60);
  raw(0x3da, {1});
  // The documents folder differs between machines, so it is asked for at run time. The path has
  // 180 bytes before the next value at 0x490.
  std::string folder = folders_documents_path() + "/";
  std::memcpy(&b[0x3dc], folder.data(), folder.size());
  raw(0x490, {1});
  return b;
}

TEST(PrefsRecord, DefaultsEncodeToTheHandBuiltFileImage) {
  prefs_default();
  EXPECT_TRUE(g_first_run);
  EXPECT_EQ(g_prefs.fallback_text[0], 113);
  uint8_t out[kPrefsRecordSize];
  prefs_encode(g_prefs, out);
  std::vector<uint8_t> want = golden_default_file_image();
  // The loop stops at the first difference and prints its offset in hex, so the number can be
  // looked up directly in the layout above.
  for (size_t i = 0; i < kPrefsRecordSize; ++i)
    ASSERT_EQ(int(out[i]), int(want[i])) << "offset 0x" << std::hex << i;
}

TEST(PrefsRecord, DecodeReadsWhatEncodeWroteAndZeroesAShortRecord) {
  prefs_default();
  // The four bytes of this value all differ, so encoding and decoding in different byte orders
  // would show. The counter of -3 does the same for the sign.
  g_prefs.last_batch_alias_size = 0x01020304;
  std::strcpy(g_prefs.last_setting_name, "My Setting");
  g_prefs.wizard_name_counter = -3;
  uint8_t image[kPrefsRecordSize];
  prefs_encode(g_prefs, image);
  prefs_record back;
  // The filler makes a field that prefs_decode forgets come out as 0x5a bytes in the second image.
  std::memset(&back, 0x5a, sizeof back);
  prefs_decode(image, sizeof image, &back);
  uint8_t again[kPrefsRecordSize];
  prefs_encode(back, again);
  EXPECT_EQ(std::memcmp(image, again, kPrefsRecordSize), 0);
  EXPECT_STREQ(back.last_setting_name, "My Setting");

  // Only the first 0x240 bytes are offered. place_preview lies within them and keeps its value,
  // while the fields beyond must become 0 although the record still holds values from the decode
  // before.
  prefs_decode(image, 0x240, &back);  // an older, shorter record
  EXPECT_EQ(back.place_preview.h, 40);
  EXPECT_EQ(back.out_split, 0);
  EXPECT_EQ(back.always_use_vcm, 0);
}

TEST(PrefsRecord, UpgradeSetsWhatEachOlderVersionLacked) {
  // All rows start with method 7, kind 5 and the name "Kept", so those values in a row mean that
  // the upgrade left the field alone. Version 29000 loses all three, 30500 only the fallback kind
  // and 31000 none, while the chime and the rate units are set for every row.
  struct upgrade_case {
    uint16_t version;
    int settings_method, fallback_kind, chime;
    bool keeps_last_setting;
  } cases[] = {
      {29000, 1, 2, 1, false},
      {30500, 7, 2, 1, true},
      {31000, 7, 5, 1, true},
  };
  for (const auto& c : cases) {
    // Zeroing the record starts the chime at 0, so the 1 found afterwards is set by the upgrade.
    std::memset(&g_prefs, 0, sizeof g_prefs);
    g_prefs.prefs_version = c.version;
    g_prefs.settings_method = 7;
    g_prefs.fallback_kind = 5;
    g_prefs.panel_rate_units = 9;
    std::strcpy(g_prefs.last_setting_name, "Kept");
    prefs_upgrade();
    EXPECT_EQ(g_prefs.prefs_version, 40000) << c.version;
    EXPECT_EQ(g_prefs.settings_method, c.settings_method) << c.version;
    EXPECT_EQ(g_prefs.fallback_kind, c.fallback_kind) << c.version;
    EXPECT_EQ(g_prefs.chime, c.chime) << c.version;
    EXPECT_EQ(g_prefs.panel_rate_units, 1) << c.version;
    EXPECT_EQ(std::string(g_prefs.last_setting_name) == "Kept", c.keeps_last_setting) << c.version;
  }
}

TEST(PrefsDialog, RecordCarriesThePreferencesAndStoresBack) {
  prefs_default();
  // The field is one higher than the dialog's box: 2 is shown as 1 at offset 0x6c, and a 0 stored
  // from there becomes 1.
  g_prefs.wizard_play_under_cursor = 2;
  g_prefs.chime = 1;
  uint8_t r[kPrefsDialogRecordSize];
  prefs_dialog_fill(r);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 8)), "Brixel");
  EXPECT_EQ(r[0x58] | (r[0x59] << 8), 436);
  EXPECT_EQ(r[0x6c], 1);
  // In the dialog record the text ends with a terminator and has no length byte, so its length is
  // counted and must match the 113 of the preferences record.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 0xb4)).size(), 113u);

  r[0x6c] = 0;   // wizard plays every sample
  r[0x88] = 0;   // no chime
  r[0x74] = 3;   // the first copy of the fallback kind is not read back
  // The two copies get different kinds, 3 and 4, so the stored value tells which of them was read.
  r[0x9c] = 4;
  std::strcpy(reinterpret_cast<char*>(r + 0xb4), "Get the player.");
  prefs_dialog_store(r);
  EXPECT_EQ(g_prefs.wizard_play_under_cursor, 1);
  EXPECT_EQ(g_prefs.chime, 0);
  EXPECT_EQ(g_prefs.fallback_kind, 4);
  // The length byte must be counted anew from the edited text, or it would still be 113.
  EXPECT_EQ(g_prefs.fallback_text[0], 15);
  EXPECT_EQ(std::memcmp(g_prefs.fallback_text + 1, "Get the player.", 15), 0);
}

}  // namespace

namespace {

// The dialog and the image chooser are called back through hooks without arguments for the test's
// choices, so each case leaves them in these three globals.
Handle g_offered_alias;
int g_fallback_kind_answer;
bool g_press_ok;

// The handle is exactly as long as the text and has no terminator, which is why image() reads it
// back by its handle size.
Handle alias_of(const char* text) {
  Handle h = NewHandle(Size(std::strlen(text)));
  std::memcpy(*h, text, std::strlen(text));
  return h;
}

// The dialog presses "Select...", which offers g_offered_alias, then OK or Cancel.
bool scripted_prefs_dialog(uint8_t record[kPrefsDialogRecordSize]) {
  // The image is chosen while the dialog is still open and before OK or Cancel is known, so the
  // choice has to wait somewhere other than g_prefs_default_image.
  prefs_choose_image();
  record[0x9c] = uint8_t(g_fallback_kind_answer);
  return g_press_ok;
}

class PrefsDialogImage : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_default();
    g_prefs_default_image = alias_of("old image");
    g_prefs.default_image_alias_size = 9;
    g_prefs_hooks = {};
    g_prefs_hooks.show_dialog = scripted_prefs_dialog;
    g_prefs_hooks.choose_default_image = [](Handle* out) {
      *out = g_offered_alias;
      return OSErr(0);
    };
  }
  void TearDown() override {
    if (g_prefs_default_image) DisposeHandle(g_prefs_default_image);
    g_prefs_default_image = nullptr;
    g_prefs_hooks = {};
  }
  static std::string image() {
    return std::string(*g_prefs_default_image, size_t(GetHandleSize(g_prefs_default_image)));
  }
};

TEST_F(PrefsDialogImage, ChosenImageIsTakenOnlyOnOkWithAnImageFallback) {
  // The cases share one state and rely on their order: the first two must leave the old image in
  // place, and the last one replaces it.
  struct image_case {
    bool ok;
    int kind;
    const char* want;
  } cases[] = {
      {false, 1, "old image"},  // Cancel keeps the old image
      {true, 2, "old image"},   // the fallback text does not use the image
      {true, 4, "new image"},
  };
  for (const auto& c : cases) {
    // Each case offers a fresh handle, and the test does not dispose of it after handing it over.
    g_offered_alias = alias_of("new image");
    g_press_ok = c.ok;
    g_fallback_kind_answer = c.kind;
    prefs_dialog();
    EXPECT_EQ(image(), c.want) << c.kind;
    EXPECT_EQ(g_prefs.default_image_alias_size, std::strlen(c.want)) << c.kind;
  }
}

}  // namespace
