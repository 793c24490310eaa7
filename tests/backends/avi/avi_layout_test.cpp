// The AVI writer's layout, header fields, records and index, read back byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "backends/avi/avi_output.h"
#include "platform/toolbox/fspath.h"
#include "avi_fixtures.h"

namespace {

// Builds expected bytes field by field.
struct bytes_out {
  // The bytes grow strictly in file order, and each method returns the object itself, so a chained
  // line reads like a stretch of the file.
  std::string b;
  // Takes four bytes whatever they are, so a code with zero bytes in it would go in whole, and a
  // shorter string must not be passed.
  bytes_out& cc(const char* s) { b.append(s, 4); return *this; }
  // Low byte first, as RIFF stores numbers: 66666 (0x1046A) becomes 6A 04 01 00.
  bytes_out& u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i))); return *this; }
  bytes_out& u16(uint16_t v) { b.push_back(char(v)); b.push_back(char(v >> 8)); return *this; }
  bytes_out& raw(const std::string& s) { b += s; return *this; }
};

// Rate over scale gives 15 frames per second. Fields not set here keep their defaults, and the
// byte-by-byte test below pins several of these.
avi_stream_info video_info(OSType handler, int w, int h) {
  avi_stream_info i;
  i.type = FOUR_CC("vids");
  i.handler = handler;
  i.scale = 1;
  i.rate = 15;
  i.frame = {0, 0, w, h};
  return i;
}

// The image size is left alone, and the expected 'strf' below has zero in that place.
avi_bitmap_header bitmap(OSType compression, int w, int h, int bits) {
  avi_bitmap_header b;
  b.width = w;
  b.height = h;
  b.bit_count = uint16_t(bits);
  b.compression = compression;
  return b;
}

// For sound the rate counts sample frames per second, and the sample size is the bytes of one such
// frame over all channels.
avi_stream_info sound_info(OSType handler, uint32_t rate, uint16_t block_align) {
  avi_stream_info i;
  i.type = FOUR_CC("auds");
  i.handler = handler;
  i.scale = 1;
  i.rate = rate;
  i.sample_size = block_align;
  return i;
}

// The derived fields must agree with each other: 1 channel of 16 bits gives a block of 2 bytes,
// and at 8000 Hz 16000 bytes per second.
avi_wave_format pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  avi_wave_format w;
  w.format_tag = 1;
  w.channels = channels;
  w.samples_per_sec = rate;
  w.block_align = uint16_t(channels * bits / 8);
  w.avg_bytes_per_sec = rate * w.block_align;
  w.bits_per_sample = bits;
  return w;
}

class AviLayout : public AviTest {
 protected:
  // The base class, and with it the program folder, is built before these members, so scratch()
  // already works here. The spec is made from the path and has to stay declared after it.
  std::string path = scratch("out.avi");
  FSSpec spec = spec_for(path);
};

TEST_F(AviLayout, HeaderAreaOfOneVideoAndOneSoundStream) {
  avi_output w(spec);
  w.set_main_header({66666, avi_flag_has_index, 0, 2, 4, 2});
  // Neither start value is a valid index, so the checks below prove that add_stream stored one.
  // Indices follow the order of the calls.
  int32_t v = -1, a = -1;
  w.add_stream(&v, video_info(FOUR_CC("cvid"), 4, 2), bitmap(FOUR_CC("cvid"), 4, 2, 24));
  w.add_stream(&a, sound_info(FOUR_CC("sowt"), 8000, 2), pcm(1, 8000, 16));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(a, 1);
  w.open();
  // The room for headers ends at 2036 so that the 12 bytes of 'LIST', size and 'movi' end at 2048,
  // where the first chunk starts.
  EXPECT_EQ(w.position("pos"), 2036);
  w.begin_movi();
  char frame[5] = {'A', 'B', 'C', 'D', 'E'};
  // Five bytes, an odd size, force a pad byte. It shows up in the list size and the index but not
  // in the chunk's own size.
  w.write_video_chunk(v, 5, frame, true);
  char sound[4] = {1, 2, 3, 4};
  w.write_audio_chunk(a, 4, sound);
  w.end_movi();
  w.close();
  std::string f = test_env::read_file(path);

  // Hand-checked: every offset and value below was worked out on paper.
  bytes_out e;
  // This size is taken from the file itself, so it proves only that the field agrees with the
  // file's length. The length is compared on its own further down.
  e.cc("RIFF").u32(uint32_t(f.size() - 8)).cc("AVI ");
  // The type code takes 4 bytes, 'avih' 8 + 56 = 64, the video list 8 + 116 = 124 and the sound
  // list 8 + 92 = 100: 292 in all, which brings the headers to an end at 312.
  e.cc("LIST").u32(4 + 64 + 124 + 100).cc("hdrl");                    // at 12
  e.cc("avih").u32(56);                                              // at 24
  e.u32(66666).u32(0).u32(0).u32(0x10).u32(1).u32(0).u32(2);         // one video frame only
  e.u32(5 + 4).u32(4).u32(2).u32(0).u32(0).u32(0).u32(0);            // buffer: 5 + 4
  // 4 for the type code, 8 + 56 for 'strh' and 8 + 40 for 'strf' make 116. The sound list has a
  // 16-byte format instead and comes to 92.
  e.cc("LIST").u32(116).cc("strl");                                  // at 88
  e.cc("strh").u32(56).cc("vids").cc("cvid").u32(0).u32(0).u32(0);
  e.u32(1).u32(15).u32(0).u32(1).u32(5).u32(10000).u32(0);
  e.u16(0).u16(0).u16(4).u16(2);
  e.cc("strf").u32(40).u32(40).u32(4).u32(2).u16(1).u16(24).cc("cvid");
  e.u32(0).u32(0).u32(0).u32(0).u32(0);
  e.cc("LIST").u32(92).cc("strl");                                   // at 212
  e.cc("strh").u32(56).cc("auds").u32(0).u32(0).u32(0).u32(0);       // 'sowt' written as 0
  e.u32(1).u32(8000).u32(0).u32(0).u32(4).u32(10000).u32(2);
  e.u16(0).u16(0).u16(0).u16(0);
  e.cc("strf").u32(16).u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16);
  // Guards the sums above before the filler is built, because the filler's size rests on the
  // headers ending at 312.
  ASSERT_EQ(e.b.size(), 312u);
  e.cc("JUNK").u32(2036 - 312 - 8).raw(std::string(2036 - 320, '\0'));
  // The type code is 4 bytes, the video chunk 8 + 5 + 1 pad = 14, and the sound chunk 8 + 4 = 12.
  e.cc("LIST").u32(4 + 14 + 12).cc("movi");                          // at 2036
  e.cc("00db").u32(5).raw("ABCDE").raw(std::string(1, '\0'));        // at 2048, padded
  e.cc("01wb").u32(4).raw(std::string("\1\2\3\4", 4));
  e.cc("idx1").u32(32);
  // Offsets count from the 'movi' code at 2044: the video chunk at 2048 is 4, and the sound chunk
  // at 2062 is 18.
  e.cc("00db").u32(0x10).u32(4).u32(6);                              // length counts the pad
  e.cc("01wb").u32(0x10).u32(18).u32(4);
  // Does not stop the test when the sizes differ, so the loop can still name the first differing
  // byte. The loop runs to the shorter length to stay inside both strings.
  EXPECT_EQ(f.size(), e.b.size());
  for (size_t i = 0; i < std::min(f.size(), e.b.size()); ++i)
    ASSERT_EQ(uint8_t(f[i]), uint8_t(e.b[i])) << "first difference at offset " << i;
}

// A plain format is 16 bytes. Extra bytes bring a 2-byte count with them, so 2 extra make 16 + 2 +
// 2 = 20 and 3 make 21, an odd size that needs padding.
TEST_F(AviLayout, AudioFormatWithExtraBytes) {
  struct {
    size_t extra;
    uint32_t strf_size;
  } cases[] = {{0, 16}, {2, 20}, {3, 21}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.extra);
    avi_output w(spec);
    w.set_main_header({0, avi_flag_has_index, 0, 1, 0, 0});
    avi_wave_format fmt = pcm(1, 8000, 16);
    fmt.extra.assign(c.extra, 0x5a);
    int32_t a;
    w.add_stream(&a, sound_info(FOUR_CC("sowt"), 8000, 2), fmt);
    w.open();
    w.begin_movi();
    w.end_movi();
    w.close();
    std::string f = test_env::read_file(path);
    auto nodes = riff_walk(f);
    const riff_node* strf = riff_find(nodes, "strf");
    ASSERT_TRUE(strf);
    EXPECT_EQ(strf->size, c.strf_size);
    if (c.extra) {
      // Node offsets point at the chunk's id, so 8 skips id and size, and 16 more skip the plain
      // format to reach the count.
      EXPECT_EQ(le16(f, strf->offset + 8 + 16), c.extra);
    }
    // The odd-sized format's pad byte lies inside the reserved room: 'JUNK' follows it.
    const riff_node* junk = riff_find(nodes, "JUNK");
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->offset, strf->offset + 8 + c.strf_size + (c.strf_size & 1));
    // A longer format takes its room from the filler, so the end of the header area stays put in
    // each case.
    EXPECT_EQ(junk->offset + 8 + junk->size, 2036u);
    ASSERT_TRUE(riff_find(nodes, "movi"));
    EXPECT_EQ(riff_find(nodes, "movi")->offset, 2036u);
  }
}

// Both raw handlers end up with compression 0 but get different handler codes. Only the last case
// makes the writer ask the user.
TEST_F(AviLayout, HandlerRenamingAndCodecQuestion) {
  struct {
    OSType handler;
    const char* written;
    uint32_t compression;
    int questions;
  } cases[] = {
      {FOUR_CC("raw "), "\0\0\0\0", 0, 0},
      {FOUR_CC("WRAW"), "DIB ", 0, 0},
      {FOUR_CC("cvid"), "cvid", FOUR_CC("cvid"), 0},
      {FOUR_CC("SVQ1"), "SVQ1", FOUR_CC("SVQ1"), 1},
  };
  for (auto& c : cases) {
    // The counter is static and would otherwise carry over from the case before.
    questions = 0;
    avi_output w(spec);
    w.set_main_header({0, avi_flag_has_index, 0, 1, 2, 2});
    int32_t v;
    // The handler goes in as the compression too, so the zero expected for the raw cases shows
    // that the writer replaces it.
    w.add_stream(&v, video_info(c.handler, 2, 2), bitmap(c.handler, 2, 2, 24));
    EXPECT_EQ(questions, c.questions);
    w.open();
    w.begin_movi();
    w.end_movi();
    w.close();
    std::string f = test_env::read_file(path);
    // The first stream list is at 88. 12 bytes on is 'strh', then 8 for its header and 4 for the
    // stream type lead to the handler. The length of 4 is given because a written code may consist
    // of zero bytes.
    EXPECT_EQ(f.substr(88 + 12 + 8 + 4, 4), std::string(c.written, 4));
    // Past the 64 bytes of 'strh' and the 8-byte header of 'strf', the compression lies 16 bytes
    // into the bitmap header. It is read big-endian to compare with a four-character code.
    EXPECT_EQ(bytes_get_u32be(f.data() + 88 + 12 + 64 + 8 + 16), c.compression);
  }
}

TEST_F(AviLayout, DecliningAnUnknownCodecCancels) {
  answer_yes = false;
  avi_output w(spec);
  w.set_main_header({0, avi_flag_has_index, 0, 1, 2, 2});
  int32_t v = -1;
  try {
    w.add_stream(&v, video_info(FOUR_CC("SVQ1"), 2, 2), bitmap(FOUR_CC("SVQ1"), 2, 2, 24));
    FAIL();
  } catch (const riff_util::riff_error& e) {
    // A user's refusal has a code of its own, apart from the 10100 that the tests below expect for
    // data or calls the writer rejects.
    EXPECT_EQ(e.code(), 10101);
  }
  EXPECT_EQ(v, 0);  // the index is handed out before the question
  EXPECT_EQ(questions, 1);
}

TEST_F(AviLayout, ChunkIdentifiers) {
  EXPECT_EQ(avi_chunk_id(0, FOUR_CC("vids")), FOUR_CC("00db"));
  EXPECT_EQ(avi_chunk_id(1, FOUR_CC("auds")), FOUR_CC("01wb"));
  // The stream number is written as two upper-case hex digits: 26 is 0x1A.
  EXPECT_EQ(avi_chunk_id(26, FOUR_CC("vids")), FOUR_CC("1Adb"));
}

TEST_F(AviLayout, IndexLengthsFlagsAndStreamCounters) {
  avi_output w(spec);
  w.set_main_header({0, avi_flag_has_index, 0, 2, 4, 4});
  int32_t v, a;
  w.add_stream(&v, video_info(FOUR_CC("cvid"), 4, 4), bitmap(FOUR_CC("cvid"), 4, 4, 24));
  w.add_stream(&a, sound_info(FOUR_CC("sowt"), 8000, 2), pcm(1, 8000, 16));
  w.open();
  w.begin_movi();
  // One odd and two even sizes: the first chunk takes 8 + 1002 bytes in the file, so the second
  // has offset 1014 and the third 2022.
  std::vector<char> big(1001, 'x'), small(1000, 'y'), snd(300, 's');
  w.write_video_chunk(v, 1001, big.data(), true);
  w.write_video_chunk(v, 1000, small.data(), false);
  w.write_audio_chunk(a, 300, snd.data());
  // The counters are already up to date while chunks are being written. The suggested buffer is
  // the largest chunk without its pad.
  EXPECT_EQ(w.stream(v)->length, 2u);
  EXPECT_EQ(w.stream(a)->length, 0u);
  EXPECT_EQ(w.stream(v)->suggested_buffer_size, 1001u);
  EXPECT_EQ(w.total_frames(), 2u);  // sound chunks are not frames
  w.end_movi();
  w.close();
  std::string f = test_env::read_file(path);
  auto nodes = riff_walk(f);
  const riff_node* idx = riff_find(nodes, "idx1");
  ASSERT_TRUE(idx);
  ASSERT_EQ(idx->size, 48u);
  size_t p = idx->offset + 8;
  struct {
    const char* id;
    uint32_t flags, offset, length;
  } expect[] = {{"00db", 0x10, 4, 1002}, {"00db", 0, 4 + 8 + 1002, 1000},
                {"01wb", 0x10, 4 + 8 + 1002 + 8 + 1000, 300}};
  for (auto& e : expect) {
    EXPECT_EQ(f.substr(p, 4), e.id);
    EXPECT_EQ(le32(f, p + 4), e.flags);
    EXPECT_EQ(le32(f, p + 8), e.offset);
    EXPECT_EQ(le32(f, p + 12), e.length);
    // The offset counts from the 'movi' code and names the chunk's own id.
    EXPECT_EQ(f.substr(2044 + e.offset, 4), e.id);
    p += 16;
  }
  EXPECT_EQ(le32(f, 2048 + 4), 1001u);  // the chunk's own size leaves the pad out
  EXPECT_EQ(le32(f, 24 + 8 + 16), 2u);  // dwTotalFrames
  // The file's buffer size adds up the largest chunk of each stream, 1301 here, not the largest
  // chunk overall.
  EXPECT_EQ(le32(f, 24 + 8 + 28), 1001u + 300);
}

TEST_F(AviLayout, EmptyMovieHasAnEmptyIndex) {
  avi_output w(spec);
  w.set_main_header({0, avi_flag_has_index, 0, 0, 0, 0});
  w.open();
  w.begin_movi();
  w.end_movi();
  w.close();
  std::string f = test_env::read_file(path);
  // The strings hold zero bytes, so their lengths are given. An empty list still has size 4 for
  // its type code.
  EXPECT_EQ(f.substr(2036, 12), std::string("LIST\4\0\0\0movi", 12));
  // Taken to the end of the file, so this also shows that nothing follows the index.
  EXPECT_EQ(f.substr(2048), std::string("idx1\0\0\0\0", 8));
  EXPECT_EQ(le32(f, 4), f.size() - 8);
}

// Records are padded to the next 2048 boundary with a 'JUNK' chunk; one that ends
// on a boundary gets no padding.
TEST_F(AviLayout, RecordsAreAlignedWithJunk) {
  // With 2024 bytes of data the record ends at 4092. The 4 bytes left cannot hold the 8-byte
  // header of a 'JUNK' chunk, so the filler runs on through the next block to 6144.
  struct {
    uint32_t data;      // bytes of the one chunk in the record
    uint32_t record_end;
    uint32_t junk;      // bytes the filler occupies
  } cases[] = {
      // record at 2048: 'LIST' size 'rec ' (12) + chunk header (8) + data
      {4096 - 2048 - 20 - 4, 4092, 2048 + 4},  // 4 short of a boundary: too small for 'JUNK'
      {4096 - 2048 - 20, 4096, 0},              // ends exactly on the boundary
      {100, 2048 + 120, 4096 - 2168},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.data);
    avi_output w(spec);
    w.set_main_header({0, avi_flag_has_index | avi_flag_interleaved, 0, 1, 4, 4});
    int32_t v;
    w.add_stream(&v, video_info(FOUR_CC("cvid"), 4, 4), bitmap(FOUR_CC("cvid"), 4, 4, 24));
    w.open();
    w.begin_movi();
    w.begin_record();
    std::vector<char> d(c.data, 'd');
    w.write_video_chunk(v, c.data, d.data(), true);
    w.end_record();
    // A second record is needed because its start shows where the filler of the first one ended.
    w.begin_record();
    w.write_video_chunk(v, 2, d.data(), true);
    w.end_record();
    w.end_movi();
    w.close();
    std::string f = test_env::read_file(path);
    auto nodes = riff_walk(f);
    const riff_node* rec = riff_find(nodes, "rec ");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->offset, 2048u);
    EXPECT_EQ(rec->offset + 8 + rec->size, c.record_end);
    const riff_node* second = riff_find(nodes, "rec ", 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->offset, c.record_end + c.junk);
    EXPECT_EQ(second->offset % 2048, 0u);
    if (c.junk) {
      const riff_node* junk = riff_find(nodes, "JUNK", 1);  // the first is the header's
      ASSERT_TRUE(junk);
      EXPECT_EQ(junk->offset, c.record_end);
      EXPECT_EQ(junk->depth, 2);  // inside 'movi', beside the record
    }
    // Index: the chunk, then its record (flag 0x01) covering record and filler.
    const riff_node* idx = riff_find(nodes, "idx1");
    ASSERT_TRUE(idx);
    size_t p = idx->offset + 8;
    EXPECT_EQ(f.substr(p, 4), "00db");
    EXPECT_EQ(f.substr(p + 16, 4), "rec ");
    EXPECT_EQ(le32(f, p + 20), 0x01u);
    EXPECT_EQ(le32(f, p + 24), 4u);
    // The 8-byte header of the record is left out: with 100 bytes of data, 4096 - 2048 - 8 = 2040.
    EXPECT_EQ(le32(f, p + 28), c.record_end + c.junk - 2048 - 8);
  }
}

TEST_F(AviLayout, RawFramesAreTurnedIntoBottomUpDibs) {
  avi_output w(spec);
  // 3 x 3 at 24 bits: rows come out 3, 2, 1 with R, G, B reversed, middle row too.
  std::string px24;
  // Each pixel carries its row in the first byte and its column in the other two, so a wrong row
  // or swapped component shows. An odd height leaves a middle row without a partner to trade with,
  // yet its pixels must still be reversed.
  for (int row = 1; row <= 3; ++row)
    for (int x = 0; x < 3; ++x) px24.append({char(row), char(0x10 + x), char(0x20 + x)});
  std::string expect24;
  for (int row = 3; row >= 1; --row)
    for (int x = 0; x < 3; ++x) expect24.append({char(0x20 + x), char(0x10 + x), char(row)});
  w.flip_24bit_frame(3, 3, px24.data());
  EXPECT_EQ(px24, expect24);
  // 2 x 2 at 32 bits: rows exchanged, A R G B becomes B G R A.
  std::string px32 = std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
  // The lower row starts 08 09 0A 0B and becomes the upper one, starting 0B 0A 09 08. The pixels
  // keep their order from left to right.
  w.flip_32bit_frame(2, 2, px32.data());
  EXPECT_EQ(px32, std::string("\x0b\x0a\x09\x08\x0f\x0e\x0d\x0c\x03\x02\x01\x00\x07\x06\x05\x04", 16));
}

// 8-bit 'twos' turns signed into unsigned by flipping the top bit, 00 to 80. The 16-bit frame has
// the right size for 2 x 2, so its depth is what gets refused, while the 32-bit one is a byte
// short of 16.
TEST_F(AviLayout, DataConversionsAndTheirRefusals) {
  struct {
    const char* what;
    bool video;
    OSType handler;
    int bits;
    std::string in, out;  // out empty: refused with 10100
    uint32_t declared = 0;
  } cases[] = {
      {"twos 16", false, FOUR_CC("twos"), 16, std::string("\x12\x34\xab\xcd", 4), std::string("\x34\x12\xcd\xab", 4)},
      {"twos 8", false, FOUR_CC("twos"), 8, std::string("\x00\x7f\x80\xff", 4), std::string("\x80\xff\x00\x7f", 4)},
      {"sowt", false, FOUR_CC("sowt"), 16, std::string("\x12\x34", 2), std::string("\x12\x34", 2)},
      {"raw 8 sound", false, FOUR_CC("raw "), 8, std::string("\x12\x34", 2), std::string("\x12\x34", 2)},
      {"twos 24", false, FOUR_CC("twos"), 24, std::string("\x12\x34\x56", 3), ""},
      {"raw 16-bit frame", true, FOUR_CC("raw "), 16, std::string(8, 'x'), ""},
      {"raw frame too short", true, FOUR_CC("raw "), 32, std::string(15, 'x'), ""},
      {"cvid untouched", true, FOUR_CC("cvid"), 24, std::string("\1\2\3", 3), std::string("\1\2\3", 3)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    avi_output w(spec);
    w.set_main_header({0, avi_flag_has_index, 0, 1, 2, 2});
    int32_t s;
    if (c.video)
      w.add_stream(&s, video_info(c.handler, 2, 2), bitmap(c.handler, 2, 2, c.bits));
    else
      w.add_stream(&s, sound_info(c.handler, 8000, 1), pcm(1, 8000, uint16_t(c.bits)));
    w.open();
    w.begin_movi();
    // Conversion happens in the caller's buffer, so a copy is passed and afterwards compared with
    // the expected bytes.
    std::string data = c.in;
    try {
      if (c.video)
        w.write_video_chunk(s, uint32_t(data.size()), data.data(), true);
      else
        w.write_audio_chunk(s, uint32_t(data.size()), data.data());
      EXPECT_FALSE(c.out.empty()) << "accepted";
      EXPECT_EQ(data, c.out);
    } catch (const riff_util::riff_error& e) {
      EXPECT_TRUE(c.out.empty()) << e.message();
      EXPECT_EQ(e.code(), 10100);
    }
  }
}

TEST_F(AviLayout, AllStreamsMustBeDefinedFirst) {
  avi_output w(spec);
  w.set_main_header({0, avi_flag_has_index, 0, 1, 2, 2});
  w.open();
  w.begin_movi();
  int32_t v;
  // A stream added after the header room was reserved would have its headers
  // written over the start of the file.
  try {
    w.add_stream(&v, video_info(FOUR_CC("cvid"), 2, 2), bitmap(FOUR_CC("cvid"), 2, 2, 24));
    FAIL() << "stream accepted after open";
  } catch (const riff_util::riff_error& e) {
    EXPECT_EQ(e.code(), 10100);
    EXPECT_EQ(e.message(), "Began writing file before all streams had been defined.");
  }
  // The refusal must leave the writer usable: the file can still be ended and closed, and its
  // header is in place.
  w.end_movi();
  w.close();
  EXPECT_EQ(test_env::read_file(path).substr(0, 4), "RIFF");
}

}  // namespace
