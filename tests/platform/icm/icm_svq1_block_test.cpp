// The Sorenson compressor's custom settings block handed to a sequence: what its
// second-version fields do to the frames (key frames at the refresh interval, a
// floor under the quality, the watermark picture it names in its corner), and a
// first-version block, whose bytes there mean nothing, left without effect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/icm_settings.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"
#include "support/test_pattern.h"

namespace {

constexpr int kW = test_pattern::kWidth, kH = test_pattern::kHeight, kFrames = 14;

// A block as the program writes it: version-1 flags, or with the second version's.
std::vector<uint8_t> block(bool version2) {
  std::vector<uint8_t> b(kSvq1SettingsSize, 0);
  bytes_put_u32le(b.data() + 12, version2 ? 0xBC | 0x37C200 : 0xBC);
  bytes_put_u32le(b.data() + 28, 1);
  bytes_put_u32le(b.data() + 292, 17);
  return b;
}

struct result {
  std::vector<size_t> sizes;
  std::string types;          // 'I' or 'P' per frame, as the compressor answers
  std::vector<uint8_t> last;  // the last frame decoded, 0RGB rows
};

// Compresses the test pattern at the lowest spatial quality with `settings`.
result compress(const std::vector<uint8_t>& settings) {
  result out;
  GWorldPtr g = nullptr, shown = nullptr;
  Rect r{0, 0, kH, kW};
  EXPECT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  EXPECT_EQ(NewGWorld(&shown, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  Handle desc = NewHandle(0);
  ImageSequence seq = 0, dec = 0;
  EXPECT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, FOUR_CC("SVQ1"), nullptr, codecMinQuality,
                                  codecNormalQuality, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(desc)),
            noErr);
  Handle h = NewHandle(Size(settings.size()));
  if (!settings.empty()) std::memcpy(*h, settings.data(), settings.size());
  EXPECT_EQ(SetCSequenceCodecSettings(seq, h), noErr);
  DisposeHandle(h);
  int32_t max = 0;
  EXPECT_EQ(GetMaxCompressionSize(pm, &r, 24, codecLosslessQuality, FOUR_CC("SVQ1"), nullptr, &max), noErr);
  std::vector<char> buf(static_cast<size_t>(max));
  for (int n = 0; n < kFrames; ++n) {
    test_pattern::draw(g, n);
    int32_t size = 0;
    uint8_t sim = 255;
    EXPECT_EQ(CompressSequenceFrame(seq, pm, &r, n == 0 ? codecFlagForceKeyFrame : 0, buf.data(), &size, &sim,
                                    nullptr),
              noErr);
    out.sizes.push_back(size_t(size));
    out.types += sim == 0 ? 'I' : 'P';
    if (n == 0)
      EXPECT_EQ(DecompressSequenceBegin(&dec, reinterpret_cast<ImageDescriptionHandle>(desc), shown, nullptr, nullptr,
                                        nullptr, 0, nullptr, 0, 512, nullptr),
                noErr);
    EXPECT_EQ(DecompressSequenceFrameS(dec, buf.data(), size, 0, nullptr, nullptr), noErr);
  }
  PixMapHandle sp = GetGWorldPixMap(shown);
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(sp));
  for (int y = 0; y < kH; ++y) {
    const uint8_t* row = base + size_t(y) * size_t(GetPixRowBytes(sp));
    out.last.insert(out.last.end(), row, row + kW * 4);
  }
  CDSequenceEnd(dec);
  CDSequenceEnd(seq);
  DisposeGWorld(g);
  DisposeGWorld(shown);
  DisposeHandle(desc);
  return out;
}

size_t total(const result& r) {
  size_t n = 0;
  for (size_t s : r.sizes) n += s;
  return n;
}

// The mean of the green bytes of a rectangle of 0RGB rows.
double mean(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum += px[(size_t(y) * kW + x) * 4 + 2];
  return sum / (w * h);
}

TEST(SorensonBlockCompressor, SecondVersionFieldsShapeTheFrames) {
  const result plain = compress({});
  EXPECT_EQ(plain.types.find('I', 1), std::string::npos) << "no key frame of its own: " << plain.types;

  std::vector<uint8_t> refresh = block(true);
  bytes_put_u32le(refresh.data() + 592, 1);
  const float every = 0.1f;  // 3 frames at the sequence's 30 a second
  std::memcpy(refresh.data() + 596, &every, 4);
  EXPECT_EQ(compress(refresh).types, "IPPIPPIPPIPPIP");

  std::vector<uint8_t> floor = block(true);
  bytes_put_u32le(floor.data() + 604, 1);
  bytes_put_u32le(floor.data() + 608, 100);
  const result floored = compress(floor);
  EXPECT_GT(total(floored), 2 * total(plain)) << "the floor lifts the lowest quality";

  // The same bytes in a first-version block are not the codec's fields.
  std::vector<uint8_t> old = block(false);
  std::memcpy(old.data() + 592, refresh.data() + 592, 8);
  std::memcpy(old.data() + 604, floor.data() + 604, 8);
  const result v1 = compress(old);
  EXPECT_EQ(v1.types, plain.types);
  EXPECT_EQ(v1.sizes, plain.sizes);
}

TEST(SorensonBlockCompressor, TheBlocksWatermarkPictureShowsInItsCorner) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  // White inside a black border: the border's colour is the one left clear.
  const std::string picture = folder.scratch() + "/mark.png";
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=40x24 -vf "
                          "drawbox=x=0:y=0:w=40:h=24:color=black:t=1 -frames:v 1 " +
                          test_env::shell_quote(picture)),
            0);
  FSSpec named{}, file{};
  ASSERT_TRUE(fspath_set(&named, picture));
  ASSERT_EQ(FSMakeFSSpec(0, 0, named.name, &file), noErr);
  const std::string leaf = fspath_leaf(picture);

  struct corner_case {
    int corner;
    int x, y;  // where the picture's inside lies, 6 pixels from the edges
  } cases[] = {{1, 6, 6}, {4, kW - 6 - 40, kH - 6 - 24}};
  const result plain = compress({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    std::vector<uint8_t> b = block(true);
    bytes_put_u32le(b.data() + 300, 1);
    bytes_put_u32le(b.data() + 304, uint32_t(c.corner - 1));
    bytes_put_u32le(b.data() + 308, 100);
    bytes_put_u32le(b.data() + 312, 6);
    bytes_put_u16le(b.data() + 316, uint16_t(file.vRefNum));
    bytes_put_u32le(b.data() + 320, uint32_t(file.parID));
    b[324] = uint8_t(leaf.size());
    std::memcpy(b.data() + 325, leaf.data(), leaf.size());
    const result marked = compress(b);
    // Inside the picture, clear of the codec's blur at its edges.
    EXPECT_GT(mean(marked.last, c.x + 8, c.y + 6, 24, 12), 215);
    EXPECT_LT(mean(plain.last, c.x + 8, c.y + 6, 24, 12), 200) << "the pattern is not white there already";
    // The other corner is the pattern's.
    const int ox = c.corner == 1 ? kW - 40 : 0, oy = c.corner == 1 ? kH - 24 : 0;
    EXPECT_NEAR(mean(marked.last, ox + 8, oy + 6, 24, 12), mean(plain.last, ox + 8, oy + 6, 24, 12), 20);
  }
  // A block naming a picture that is not there marks nothing.
  std::vector<uint8_t> b = block(true);
  bytes_put_u32le(b.data() + 300, 1);
  bytes_put_u32le(b.data() + 308, 100);
  b[324] = 8;
  std::memcpy(b.data() + 325, "gone.png", 8);
  EXPECT_EQ(compress(b).sizes, plain.sizes);
}

}  // namespace
