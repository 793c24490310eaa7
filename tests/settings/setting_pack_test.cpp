// Packed settings: the chunk format against hand-built bytes, and refusal of
// damaged or foreign data without touching the current setting.
#include <random>

#include "settings_fixture.h"

namespace {

// Checks packed settings against bytes built by hand, in both directions. A packed setting is a
// four-byte version, then chunks of tag, length and data, then an end mark that has no length. The
// record, panel list, auxiliary handles and media key are globals, so the tests fill them, pack or
// read, and compare snapshots. setting_unpack_bytes leaves in place the blocks its data does not
// mention, apart from the key, while setting_unpack_replacing clears old codec state. A refused
// read must leave the globals as they were.
std::string le32(uint32_t v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                     char(v >> 24)};
}
// `tag_in_file` is the tag as the file holds it (reversed: 'Sett' is "tteS").
std::string chunk(const char* tag_in_file, const std::string& data) {
  // The length counts the data alone, without the eight header bytes, and nothing is padded:
  // chunk("tsoP", "abc") takes 4 + 4 + 3 = 11 bytes.
  return std::string(tag_in_file, 4) + le32(uint32_t(data.size())) + data;
}
// 0x9c40 is stored low byte first. The explicit length keeps the two closing zeros, which a plain
// literal would lose.
const std::string kVersion = std::string("\x40\x9c\x00\x00", 4);  // 40000
const std::string kEnd = "!FOE";

std::string record_bytes() {
  return std::string(reinterpret_cast<const char*>(g_curr_setting.bytes), kSettingRecordSize);
}
// The whole fixed-size list is taken, unused slots included, so an entry added on demand shows up
// as a difference too.
std::string panel_bytes() {
  uint8_t b[kPanelListBytes];
  panel_list_store(b);
  return std::string(reinterpret_cast<char*>(b), kPanelListBytes);
}
// Passing a null handle makes setting_pack allocate one, which the caller then owns. The bytes are
// copied out before it is disposed of.
std::string packed_now() {
  Handle h = nullptr;
  EXPECT_EQ(setting_pack(&h), 0);
  std::string s(*h, size_t(GetHandleSize(h)));
  DisposeHandle(h);
  return s;
}
OSErr unpack(const std::string& s) {
  return setting_unpack_bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Everything a read may change, to check that a refused read changed nothing.
struct snapshot {
  std::string record, panels, post, avi1, qtvc, ctab, acky, name;
  // The values are matched to the members by position, so a new member needs its value at the same
  // place in this list.
  static snapshot take() {
    return {record_bytes(),         panel_bytes(),          bytes_of(g_setting_post),
            bytes_of(g_setting_avi1), bytes_of(g_setting_qtvc), bytes_of(g_setting_ctab),
            std::string(g_setting_acky, kSettingAckySize), g_settings.curr_setting_name};
  }
  bool operator==(const snapshot&) const = default;
};

class PackedSetting : public SettingsTest {
 protected:
  // A current setting with some of everything.
  void make_rich_setting() {
    g_curr_setting.set_video_data_rate(99999);
    g_curr_setting.set_info_title("Title");
    setting_set_enabled(9, 1, 1);
    g_setting_post = handle_of("post!");
    g_setting_avi1 = handle_of("avi-state");
    g_setting_qtvc = handle_of(std::string("\x01\x02\x03", 3));
    std::strcpy(g_setting_acky, "key-123");
  }
};

TEST_F(PackedSetting, PackMatchesHandBuiltBytes) {
  g_setting_post = handle_of("abc");
  // An empty block is not the same as no block: this one is written as a chunk of length 0, while
  // handles that are null leave no chunk at all.
  g_setting_avi2 = handle_of("");
  std::strcpy(g_setting_acky, "K");
  std::string acky(256, '\0');
  acky[0] = 'K';
  std::string want = kVersion + chunk("tteS", record_bytes()) + chunk("tsLP", panel_bytes()) +
                     chunk("tsoP", "abc") + chunk("2IVA", "") + chunk("yKcA", acky) + kEnd;
  EXPECT_EQ(packed_now(), want);
}

TEST_F(PackedSetting, RoundTripRestoresRecordPanelsAndAuxiliaryBlocks) {
  make_rich_setting();
  std::string packed = packed_now();
  snapshot before = snapshot::take();

  // The globals are cleared first, so whatever matches afterwards must have come from the packed
  // bytes.
  settings_dispose_aux();
  panel_list_register_all();
  set_curr_deflt();
  ASSERT_EQ(unpack(packed), 0);
  snapshot after = snapshot::take();
  // The name is taken out of the comparison; this test is about the record, the panels and the
  // auxiliary blocks.
  after.name = before.name;
  EXPECT_TRUE(after == before);
  EXPECT_TRUE(setting_enabled(9, 1));
}

TEST_F(PackedSetting, MediaKeyIsWrittenOnlyWhenSetAndAlwaysAs256Bytes) {
  std::string plain = packed_now();
  EXPECT_EQ(plain.find("yKcA"), std::string::npos);
  std::strcpy(g_setting_acky, "secret");
  std::string keyed = packed_now();
  size_t at = keyed.find("yKcA");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(keyed.substr(at + 4, 4), le32(256));
  // The difference is one chunk header of 8 bytes plus the full 256, although the key has only six
  // characters.
  EXPECT_EQ(keyed.size(), plain.size() + 8 + 256);
}

TEST_F(PackedSetting, AudioCodecSettingsAreDroppedWhenTheCodecChanged) {
  g_setting_qtac = handle_of("qdesign-settings");
  // The block is tied to the codec it was made for. It is packed while this matches the record's
  // audio codec and left out once the two differ.
  g_setting_qtac_codec = g_curr_setting.audio_codec();
  EXPECT_NE(packed_now().find("cATQ"), std::string::npos);
  g_curr_setting.set_audio_codec(FOUR_CC("QDM2"));
  EXPECT_EQ(packed_now().find("cATQ"), std::string::npos);
}

TEST_F(PackedSetting, VersionAndEndAloneReadAndKeepWhatWasThere) {
  make_rich_setting();
  snapshot before = snapshot::take();
  ASSERT_EQ(unpack(kVersion + kEnd), 0);
  snapshot after = snapshot::take();
  before.acky = std::string(kSettingAckySize, '\0');  // each read starts with no key
  EXPECT_TRUE(after == before);
}

TEST_F(PackedSetting, DamagedOrForeignDataIsRefusedAndChangesNothing) {
  std::string rec = record_bytes();
  // The rest of the data is valid, so in the cases that use this tail only the record's length can
  // cause the refusal.
  std::string good_tail = chunk("tsLP", panel_bytes()) + kEnd;
  struct bad_case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"newer version", std::string("\x41\x9c\x00\x00", 4) + chunk("tteS", rec) + kEnd},
      {"record of another length", kVersion + chunk("tteS", rec.substr(0, 5000)) + good_tail},
      {"record one byte long", kVersion + chunk("tteS", rec + "x") + good_tail},
      {"panel list over 600 bytes",
       kVersion + chunk("tteS", rec) + chunk("tsLP", std::string(601, '\1')) + kEnd},
      {"chunk length past the end", kVersion + "tteS" + le32(5112) + rec.substr(0, 100)},
      {"huge chunk length", kVersion + "tsoP" + le32(0xfffffff0u) + "abc" + kEnd},
      {"cut before the end mark", kVersion + chunk("tteS", rec)},
      {"cut inside a length", kVersion + "tteS" + "\x01\x02"},
      {"media key cut short", kVersion + chunk("tteS", rec) + chunk("yKcA", "short")},
      {"empty", ""},
      {"version only cut", std::string("\x40\x9c", 2)},
  };
  // The globals hold non-default values first, so that a read which cleared or half replaced them
  // before failing would show.
  make_rich_setting();
  for (const auto& c : cases) {
    // Some cases carry a complete record before the damage, so nothing may be committed until the
    // end has been reached. The key counts as well: a successful read clears it, but a refused one
    // must keep it.
    snapshot before = snapshot::take();
    EXPECT_EQ(unpack(c.bytes), -1) << c.what;
    EXPECT_TRUE(snapshot::take() == before) << c.what;
  }
}

TEST_F(PackedSetting, UnknownTagEndsTheSettingAndKeepsWhatCameBefore) {
  setting_record changed = g_curr_setting;
  changed.set_video_depth(8);
  std::string rec(reinterpret_cast<const char*>(changed.bytes), kSettingRecordSize);
  // The 'Post' chunk is well formed but follows the unknown tag, so it must be ignored, and the
  // read still reports success.
  std::string s = kVersion + chunk("tteS", rec) + chunk("????", "zz") + chunk("tsoP", "late") + kEnd;
  ASSERT_EQ(unpack(s), 0);
  EXPECT_EQ(g_curr_setting.video_depth(), 8);
  EXPECT_EQ(g_setting_post, nullptr);
}

TEST_F(PackedSetting, AFileReadDoesNotCarryTheLastSettingsCodecState) {
  make_rich_setting();
  std::string with_state = packed_now();
  std::string bare = kVersion + chunk("tteS", record_bytes()) + chunk("tsLP", panel_bytes()) + kEnd;
  ASSERT_EQ(setting_unpack_replacing(reinterpret_cast<const uint8_t*>(with_state.data()),
                                     with_state.size()),
            0);
  EXPECT_EQ(bytes_of(g_setting_avi1), "avi-state");
  // The bare data has no auxiliary chunks. setting_unpack_bytes would keep the blocks loaded just
  // before, so this call has to drop them itself.
  ASSERT_EQ(setting_unpack_replacing(reinterpret_cast<const uint8_t*>(bare.data()), bare.size()), 0);
  EXPECT_EQ(g_setting_post, nullptr);
  EXPECT_EQ(g_setting_avi1, nullptr);
  EXPECT_EQ(g_setting_qtvc, nullptr);
  EXPECT_EQ(g_setting_acky[0], 0);
}

TEST_F(PackedSetting, ColourTableStaysWhileASharedPaletteIsNeeded) {
  g_setting_ctab = handle_of("old-table");
  std::string s = kVersion + chunk("baTC", "new-table") + kEnd;
  // While the hook answers true, the incoming table is passed over without an error; the same
  // bytes replace it once the answer is false.
  g_settings_hooks.quant_palette_needed = [] { return true; };
  ASSERT_EQ(unpack(s), 0);
  EXPECT_EQ(bytes_of(g_setting_ctab), "old-table");
  g_settings_hooks.quant_palette_needed = [] { return false; };
  ASSERT_EQ(unpack(s), 0);
  EXPECT_EQ(bytes_of(g_setting_ctab), "new-table");
}

TEST_F(PackedSetting, EffectSlotsAreAnnouncedToTheEffectsLayer) {
  // Static storage lets the lambda count without capturing anything. It also outlives the test
  // body, hence the reset on the next line.
  static int seen[4];
  std::memset(seen, 0, sizeof seen);
  g_settings_hooks.qt_effects_slot_loaded = [](int slot, Handle) { ++seen[slot]; };
  // The digits are reversed along with the letters: "10XF" is 'FX01' and fills slot 1, and "30XF"
  // fills slot 3.
  ASSERT_EQ(unpack(kVersion + chunk("10XF", "fx1") + chunk("30XF", "fx3") + kEnd), 0);
  EXPECT_EQ(bytes_of(g_setting_fx[1]), "fx1");
  EXPECT_EQ(bytes_of(g_setting_fx[3]), "fx3");
  EXPECT_EQ(seen[0] + seen[2], 0);
  EXPECT_EQ(seen[1] + seen[3], 2);
}

TEST_F(PackedSetting, PackIntoAnExistingHandleResizesIt) {
  Handle h = NewHandle(10);
  // The handle is both too small and locked, and packing must still be able to resize it.
  HLock(h);
  ASSERT_EQ(setting_pack(&h), 0);
  EXPECT_EQ(bytes_of(h), packed_now());
  DisposeHandle(h);
  EXPECT_EQ(setting_pack(nullptr), -1);
}

// Mutated packed settings either read whole or are refused with nothing changed.
TEST_F(PackedSetting, MutatedPackedSettingsNeverReadHalfway) {
  make_rich_setting();
  g_setting_fx[2] = handle_of("effect");
  const std::string good = packed_now();
  // A fixed seed gives the same mutations on each run, so a round number from a failure message
  // can be reproduced.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 3000; ++round) {
    std::string m = good;
    switch (rng() % 4) {
      case 0:  // flip bytes near the chunk headers, where damage matters most
        for (int k = 0; k < 3; ++k) {
          // The first range covers the version, the first chunk's header and the start of the
          // record. The second begins four bytes before the record's end and runs over the panel
          // list chunk into what follows it.
          size_t at = (rng() % 2) ? rng() % 16 : kSettingRecordSize + 8 + rng() % 700;
          if (at < m.size()) m[at] = char(rng());
        }
        break;
      case 1:
        // The remainder is below the full size, so at least one byte is cut, and the result may be
        // empty.
        m.resize(rng() % m.size());
        break;
      case 2: {  // a random chunk length
        size_t at = 8 + 8 + kSettingRecordSize + 4;  // length of 'PLst'
        uint32_t v = rng();
        std::memcpy(&m[at], le32(v % 3 ? v % 2000 : v).data(), 4);
        break;
      }
      default:
        m[rng() % m.size()] = char(rng());
        break;
    }
    snapshot before = snapshot::take();
    OSErr err = unpack(m);
    // A mutation may still leave readable data, so success is allowed here; a failure must be -1
    // with the snapshot unchanged.
    if (err != 0) {
      ASSERT_EQ(err, -1);
      ASSERT_TRUE(snapshot::take() == before) << "round " << round;
    }
    // Put the good setting back for the next round.
    ASSERT_EQ(unpack(good), 0);
  }
}

}  // namespace
