// A setting carried into an exporter's settings atoms and back: each known atom's
// bytes and byte order, the walk's order rule and 'vers', the MPEG engine's
// parameter block and the MP3 atom; and the atom container itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/quicktime/export.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"

namespace {

// Owns one atom container for the length of a test: made on construction, disposed on destruction.
// Keep it a local and pass it by reference, since a copy would hold the same handle and dispose it
// a second time.
struct container {
  QTAtomContainer c = nullptr;
  container() { QTNewAtomContainer(&c); }
  ~container() { QTDisposeAtomContainer(c); }
  // Appends a child with ID 1 and room for size bytes; parent 0 means the top level. The type is
  // read as four big-endian bytes, so names shorter than four characters need their trailing
  // space, as in "mp3 ". The returned offset is what the other helpers take.
  QTAtom add(const char* type, int32_t size, QTAtom parent = 0) {
    QTAtom a = 0;
    EXPECT_EQ(QTInsertChild(c, parent, bytes_get_u32be(type), 1, 0, size, nullptr, &a), noErr);
    return a;
  }
  // Copies the bytes out, so the result does not depend on the container staying unchanged or
  // alive.
  std::vector<uint8_t> data(QTAtom a) const {
    int32_t n = 0;
    Ptr p = nullptr;
    EXPECT_EQ(QTGetAtomDataPtr(c, a, &n, &p), noErr);
    return std::vector<uint8_t>(p, p + n);
  }
  void set(QTAtom a, const std::vector<uint8_t>& bytes) {
    int32_t n = 0;
    Ptr p = nullptr;
    ASSERT_EQ(QTGetAtomDataPtr(c, a, &n, &p), noErr);
    ASSERT_EQ(size_t(n), bytes.size());
    std::memcpy(p, bytes.data(), bytes.size());
  }
};

class ExportAtoms : public ::testing::Test {
 protected:
  void SetUp() override {
    // The panel list is global and outlives each test, so it is filled only when still empty.
    if (g_panel_list.count == 0) panel_list_register_all();
    set_curr_deflt();
    // A copy: the tests alter s and leave the global setting at its defaults.
    s = g_curr_setting;
    // Format 6 is an exporter chosen by subtype and manufacturer. DV is the starting point because
    // its atoms are big-endian; mpeg() switches to the native-order case.
    s.set_output_format(6);
    s.set_export_subtype(FOUR_CC("dvc!"));
    s.set_export_manufacturer(FOUR_CC("appl"));
  }
  void mpeg() {
    s.set_export_subtype(FOUR_CC("MPEG"));
    s.set_export_manufacturer(FOUR_CC("MPRt"));
  }
  setting_record s;
};

TEST_F(ExportAtoms, ContainerKeepsNestedAtomsAndRefusesBadOnes) {
  container k;
  const QTAtom vide = k.add("vide", 0);
  const QTAtom w = k.add("wdth", 2, vide);
  const QTAtom soun = k.add("soun", 0);
  k.add("ssrt", 4, soun);
  k.add("sscc", 2, soun);
  // Only direct children count: 'vide' and 'soun' make 2, and 'wdth' inside 'vide' is left out.
  EXPECT_EQ(QTCountChildrenOfType(k.c, 0, 0), 2);
  EXPECT_EQ(QTCountChildrenOfType(k.c, soun, 0), 2);
  // Offsets of atoms made earlier stay valid for atoms inserted after them.
  QTAtomType type = 0;
  EXPECT_EQ(QTGetAtomTypeAndID(k.c, w, &type, nullptr), noErr);
  EXPECT_EQ(type, FOUR_CC("wdth"));
  QTAtom next = 0;
  EXPECT_EQ(QTNextChildAnyType(k.c, 0, vide, &next), noErr);
  EXPECT_EQ(next, soun);
  // Running out of siblings is not an error: the call returns noErr and offset 0, which is what a
  // walk has to test for.
  EXPECT_EQ(QTNextChildAnyType(k.c, 0, soun, &next), noErr);
  EXPECT_EQ(next, 0);
  EXPECT_NE(QTFindChildByID(k.c, soun, FOUR_CC("sscc"), 1, nullptr), 0);
  // A leaf holding data takes no children; an offset that is not an atom is refused.
  QTAtom none = 0;
  EXPECT_EQ(QTInsertChild(k.c, w, FOUR_CC("x   "), 1, 0, 1, nullptr, &none), paramErr);
  EXPECT_EQ(QTGetAtomTypeAndID(k.c, w + 3, &type, nullptr), paramErr);
  // A garbled size does not walk out of the handle.
  bytes_put_u32be(*k.c + soun, 0x7fffffff);
  // The size just overwritten belongs to 'soun', the sibling after 'vide'. Because it would reach
  // past the end of the handle, the walk reports no further atom instead of returning 'soun'.
  EXPECT_EQ(QTNextChildAnyType(k.c, 0, vide, &next), noErr);
  EXPECT_EQ(next, 0);
}

// One atom written from the setting, compared byte for byte, and read back.
TEST_F(ExportAtoms, KnownAtomsRoundTrip) {
  // One atom to try: size is the room reserved before the walk and has to match what the exporter
  // writes for that type.
  struct row {
    const char* type;
    int32_t size;
    bool mpeg;
    std::vector<uint8_t> bytes;  // what the setting below writes
  };
  // Point takes the vertical value first: 480 high is 0x01E0 in 'hegt', 720 wide is 0x02D0 in
  // 'wdth'.
  s.set_stored_size(Point{480, 720});
  s.set_keyframe_interval(15);
  // Frame rates are in ten-thousandths, so this is 15 fps. In 'tprl' it becomes 16.16 fixed, 00 0F
  // 00 00, and the keyframe interval of 15 is laid out in the same four bytes, both after the
  // quality 00 00 02 00.
  s.set_video_frame_rate(150000);
  s.set_temporal_quality(0x200);
  // Audio rates are 16.16 fixed. The u suffix matters: 44100 << 16 does not fit a signed 32-bit
  // int.
  s.set_audio_rate(44100u << 16);
  s.set_audio_sample_size(16);
  s.set_audio_stereo(1);
  // Uncompressed sound goes out as 'twos' and is read back as 'twos', not as 'NONE'.
  s.set_audio_codec(FOUR_CC("NONE"));
  s.set_audio_bit_rate(128000);
  // Standard 2 is written as 0 in 'dvcv', and 0 is read back as 2.
  s.set_video_standard(2);
  const row rows[] = {
      {"wdth", 2, false, {0x02, 0xD0}},
      {"hegt", 2, false, {0x01, 0xE0}},
      {"tprl", 12, false, {0, 0, 2, 0, 0, 15, 0, 0, 0, 0x0f, 0, 0}},
      {"ssrt", 4, false, {0xAC, 0x44, 0, 0}},
      {"ssss", 2, false, {0, 16}},
      {"sscc", 2, false, {0, 2}},
      {"ssct", 4, false, {'t', 'w', 'o', 's'}},
      {"Tabr", 4, false, {0, 1, 0xF4, 0}},
      {"dvcv", 1, false, {0}},
      // The MPEG engine: its rate, channels and bit rate in native order, sample
      // size and format big-endian all the same.
      {"ssrt", 4, true, {0, 0, 0x44, 0xAC}},
      {"sscc", 2, true, {2, 0}},
      {"Tabr", 4, true, {0, 0xF4, 1, 0}},
      {"ssss", 2, true, {0, 16}},
      {"ssct", 4, true, {'t', 'w', 'o', 's'}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + (r.mpeg ? " MPEG" : ""));
    // A fresh copy for each row, so the MPEG selection does not carry over to the next one.
    setting_record w = s;
    if (r.mpeg) {
      w.set_export_subtype(FOUR_CC("MPEG"));
      w.set_export_manufacturer(FOUR_CC("MPRt"));
    }
    container k;
    const QTAtom a = k.add(r.type, r.size);
    // The walk fills atoms that already exist, which is why the row's atom is added first and its
    // offset still serves afterwards.
    ASSERT_EQ(qt_export_setting_to_atoms(&w, nullptr, k.c, 0), 0);
    EXPECT_EQ(k.data(a), r.bytes);
    // Read into a setting that differs, and the values come back.
    setting_record back = w;
    // Each value differs from the one set above, so a field the reader passes over shows up below.
    // The codec needs no change, as it still holds 'NONE' while the atom says 'twos'.
    back.set_stored_size(Point{1, 1});
    back.set_keyframe_interval(1);
    back.set_video_frame_rate(10000);
    back.set_audio_rate(8000u << 16);
    back.set_audio_sample_size(8);
    back.set_audio_stereo(0);
    back.set_audio_bit_rate(1);
    back.set_video_standard(1);
    ASSERT_EQ(qt_export_atoms_to_setting(&back, k.c, 0), 0);
    const std::string t = r.type;
    if (t == "wdth") EXPECT_EQ(back.stored_size().h, 720);
    if (t == "hegt") EXPECT_EQ(back.stored_size().v, 480);
    if (t == "tprl") {
      EXPECT_EQ(back.keyframe_interval(), 15u);
      EXPECT_EQ(back.video_frame_rate(), 150000);
    }
    if (t == "ssrt") EXPECT_EQ(back.audio_rate(), r.mpeg ? 8000u << 16 : 44100u << 16) << "MPEG's rate is not read";
    if (t == "ssss") EXPECT_EQ(back.audio_sample_size(), 16);
    if (t == "sscc") EXPECT_EQ(back.audio_stereo(), 1);
    if (t == "ssct") EXPECT_EQ(back.audio_codec(), FOUR_CC("twos"));
    if (t == "Tabr") EXPECT_EQ(back.audio_bit_rate(), 128000u);
    if (t == "dvcv") EXPECT_EQ(back.video_standard(), 2);
  }
}

TEST_F(ExportAtoms, WrongSizeStopsTheWalk) {
  container k;
  // 'wdth' takes 2 bytes; with 4 reserved, both directions give up with -1.
  k.add("wdth", 4);
  EXPECT_EQ(qt_export_setting_to_atoms(&s, nullptr, k.c, 0), -1);
  EXPECT_EQ(qt_export_atoms_to_setting(&s, k.c, 0), -1);
}

// 'vers' makes its later siblings big-endian; the level before it and the levels
// below keep the walk's rule (native for the MPEG engine).
TEST_F(ExportAtoms, VersSwitchesTheRestOfItsLevel) {
  mpeg();
  s.set_stored_size(Point{240, 352});
  container k;
  const QTAtom before = k.add("wdth", 2);
  // Position decides: this has to be inserted between the two siblings being compared. 352 is
  // 0x0160, so 60 01 before it shows native order, while 240 comes after it as 00 F0.
  k.add("vers", 4);
  const QTAtom after = k.add("hegt", 2);
  const QTAtom group = k.add("vide", 0);
  // Its parent follows 'vers', yet this level starts afresh in native order: F0 00.
  const QTAtom inner = k.add("hegt", 2, group);
  ASSERT_EQ(qt_export_setting_to_atoms(&s, nullptr, k.c, 0), 0);
  EXPECT_EQ(k.data(before), (std::vector<uint8_t>{0x60, 0x01}));
  EXPECT_EQ(k.data(after), (std::vector<uint8_t>{0x00, 0xF0}));
  EXPECT_EQ(k.data(inner), (std::vector<uint8_t>{0xF0, 0x00}));
}

TEST_F(ExportAtoms, MpegParameterBlock) {
  mpeg();
  s.set_comp_mode(4);
  s.set_video_data_rate(20000);
  s.set_vbr_param(15000);
  s.set_stored_size(Point{240, 352});
  s.set_mpeg_version(2);
  s.set_display_aspect(3);
  s.set_audio_rate(48000u << 16);
  s.set_video_frame_rate(239760);
  s.set_audio_stereo(0);
  s.set_audio_bit_rate(192000);
  s.set_mpeg_stream_type(1);
  s.set_export_opts_text("a note for the engine");
  // The filler makes bytes the writer leaves alone recognisable.
  std::vector<uint8_t> b(kMpegParamBlockSize, 0xEE);
  qtx_mpeg_params_from_setting(&s, b.data());
  // Captures b by reference, so it also reads the block as rewritten for MPEG-1 at the end.
  auto at = [&](int off) { return bytes_get_u32le(b.data() + off); };
  // The block holds eight times the setting's rates: 15000 * 8 = 120000 here from the VBR
  // parameter, and 20000 * 8 = 160000 at 0x2fc from the data rate.
  EXPECT_EQ(at(0x04), 120000u);
  EXPECT_EQ(at(0x2fc), 160000u);
  EXPECT_EQ(at(0x2f4), 2u);
  EXPECT_EQ(at(0x08), 352u);
  EXPECT_EQ(at(0x0c), 240u);
  EXPECT_EQ(at(0x20), 1u) << "23.976 fps is the 23.97 item, not 30";
  EXPECT_EQ(at(0x24), 3u);
  EXPECT_EQ(at(0x1a4), 3u);
  EXPECT_EQ(at(0x60), 1u);
  EXPECT_EQ(at(0x190), 1u);
  EXPECT_EQ(at(0x19c), 2u);
  EXPECT_EQ(b[0x30], 0xEE) << "fields not listed keep the engine's";
  setting_record back = s;
  back.set_comp_mode(1);
  back.set_video_data_rate(0);
  back.set_vbr_param(0);
  back.set_display_aspect(1);
  qtx_mpeg_params_to_setting(&back, b.data());
  EXPECT_EQ(back.comp_mode(), 4);
  EXPECT_EQ(back.video_data_rate(), 20000u);
  EXPECT_EQ(back.vbr_param(), 15000u);
  EXPECT_EQ(back.display_aspect(), 3);
  EXPECT_EQ(back.audio_rate(), 48000u << 16);
  // Only the item number is stored, so the rate returns as the table's value: 239760 became item
  // 1, and item 1 reads as 239700.
  EXPECT_EQ(back.video_frame_rate(), 239700);
  EXPECT_EQ(back.export_opts_text(), "a note for the engine");
  // MPEG-1 carries the pel aspect item.
  s.set_mpeg_version(1);
  s.set_pixel_aspect(10950);
  qtx_mpeg_params_from_setting(&s, b.data());
  // The same field held display aspect 3 for MPEG-2. Version 1 fills it from the pixel aspect
  // instead, where 10950 is item 12.
  EXPECT_EQ(at(0x24), 12u);
}

TEST_F(ExportAtoms, Mp3AtomFromTheSetting) {
  s.set_export_subtype(FOUR_CC("Mp3 "));
  s.set_export_manufacturer(FOUR_CC("soun"));
  s.set_audio_bit_rate(24000);
  s.set_audio_rate(22050u << 16);
  s.set_audio_stereo(0);
  s.set_mp3_quality(12);
  s.set_mp3_mode(1);
  s.set_mp3_flags(0, 1);
  container k;
  const QTAtom a = k.add("mp3 ", kMp3AtomSize);
  ASSERT_EQ(qt_export_setting_to_atoms(&s, nullptr, k.c, 0), 0);
  // Everything is big-endian. The sample rate is in whole hertz, 0x5622 = 22050, not 16.16 fixed
  // as in the setting; the bit rate is 0x5DC0 = 24000, and quality 12 is written as 9.
  EXPECT_EQ(k.data(a), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0x5D, 0xC0, 0, 0, 0x56, 0x22, 0, 1, 0, 9, 0, 1, 0, 1,
                                             0, 1, 0, 0, 0, 0}));
}

// The value tables: a value between entries goes to the nearest entry.
TEST(ExportTables, MpegAndMp3Items) {
  struct row {
    const char* what;
    SInt32 got, want;
  };
  const row rows[] = {
      {"frame rate 23.976", qtx_mpeg_frame_rate_to_item(239760), 1},
      {"frame rate 29.97", qtx_mpeg_frame_rate_to_item(299700), 4},
      {"frame rate 15", qtx_mpeg_frame_rate_to_item(150000), 1},
      {"frame rate item 9", qtx_mpeg_frame_rate_from_item(9), 300000},
      {"audio rate 22050", qtx_mpeg_audio_rate_to_item(22050u << 16), 1},
      {"audio rate 48000", qtx_mpeg_audio_rate_to_item(48000u << 16), 3},
      {"pel aspect 10000", qtx_mpeg_pixel_aspect_to_item(10000), 1},
      {"pel aspect 9000", qtx_mpeg_pixel_aspect_to_item(9000), 7},
      {"pel aspect item 0", SInt32(qtx_mpeg_pixel_aspect_from_item(0)), 10950},
      {"quality 7", qtx_mpeg_quality_to_item(7), 2},
      {"mp3 rate 44100", qtx_mp3_rate_to_item(44100u << 16), 8},
      {"mp3 rate 48000", qtx_mp3_rate_to_item(48000u << 16), 8},
      {"mp3 rate 11000", qtx_mp3_rate_to_item(11000u << 16), 2},
      {"mp3 rate item 0", SInt32(qtx_mp3_rate_from_item(0) >> 16), 44100},
  };
  // Values beyond a table's ends are covered too: 15 fps takes item 1, the lowest rate, and item
  // 9, which is not in the frame rate table, reads as 30 fps.
  for (const row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  char name[32];
  qtx_mpeg_display_aspect_name(3, name);
  EXPECT_STREQ(name, "16:9 (HDTV)");
  // Item 7 is past the four display aspects and gets the first one's name.
  qtx_mpeg_display_aspect_name(7, name);
  EXPECT_STREQ(name, "1.0 (Square pixels)");
}

TEST(ExportTables, Mp3RateClampAndMinimumBitRate) {
  struct row {
    UInt32 kbps;
    bool stereo;
    UInt32 rate, clamped;
  };
  const row rows[] = {
      {32, false, 44100, 24000}, {20, true, 8000, 11025}, {128, true, 8000, 32000},
      // Stereo at 40 to 56 kbit/s: the row's highest rate is below its lowest; the
      // rate never ends above the highest.
      {40, true, 44100, 16000}, {48, true, 8000, 16000}, {56, true, 22050, 16000},
  };
  setting_record s;
  for (const row& r : rows) {
    s.set_audio_bit_rate(r.kbps * 1000);
    s.set_audio_stereo(r.stereo);
    s.set_audio_rate(r.rate << 16);
    // The rate is raised to the lowest allowed for the bit rate, then cut to the highest, and the
    // cut has to win. 128 kbit/s stereo lifts 8000 to 32000, while 48 kbit/s stereo ends at 16000.
    qtx_mp3_clamp_rate(&s);
    EXPECT_EQ(s.audio_rate() >> 16, r.clamped) << r.kbps << (r.stereo ? " stereo " : " mono ") << r.rate;
  }
  s.set_audio_bit_rate(8000);
  s.set_audio_stereo(1);
  s.set_audio_rate(44100u << 16);
  qtx_mp3_min_bitrate(&s);
  EXPECT_EQ(s.audio_bit_rate(), 96000u);
  s.set_audio_bit_rate(8000);
  s.set_audio_stereo(0);
  // The sample rate set above still applies; mono needs half of stereo's minimum, 48000 against
  // 96000.
  qtx_mp3_min_bitrate(&s);
  EXPECT_EQ(s.audio_bit_rate(), 48000u);
}

}  // namespace
