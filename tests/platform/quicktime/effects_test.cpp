// Video effects over the codec library's filter graphs: every offered effect renders
// the picture the ffmpeg command makes with the same filter graph; stored
// parameters that a filter would not take (out of range, unknown, or text that
// tries to add filters) fall back to the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect_params.h"
#include "platform/bytes.h"
#include "platform/quicktime/effects.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"
#include "support/test_pattern.h"

namespace {

using test_pattern::kHeight;
using test_pattern::kWidth;

GWorldPtr frame() {
  GWorldPtr g = nullptr;
  Rect r{0, 0, kHeight, kWidth};
  EXPECT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  return g;
}

std::vector<uint8_t> rgb_of(GWorldPtr g) {
  PixMapHandle pm = GetGWorldPixMap(g);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const int32_t row = GetPixRowBytes(pm);
  std::vector<uint8_t> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) out.insert(out.end(), p + y * row + x * 4 + 1, p + y * row + x * 4 + 4);
  return out;
}

// Renders one frame of the pattern through the effect.
OSErr render(Handle h, std::vector<uint8_t>* rgb) {
  GWorldPtr src = frame(), dst = frame();
  test_pattern::draw(src, 3);
  ImageDescription d{};
  d.idSize = sizeof d;
  d.cType = 0;
  int32_t n = 0;
  Ptr data = nullptr;
  QTGetAtomDataPtr(h, QTFindChildByID(h, kParentAtomIsContainer, kParameterWhatName, 1, nullptr), &n, &data);
  d.cType = bytes_get_u32be(data);
  d.width = kWidth;
  d.height = kHeight;
  d.depth = 32;
  EffectSequence seq = nullptr;
  OSErr err = EffectSequenceBegin(&seq, &d, *h, int32_t(GetHandleSize(h)), dst);
  if (!err) err = EffectSequenceSetSource(seq, src);
  if (!err) err = EffectSequenceFrameWhen(seq, 0, 100);
  if (!err) *rgb = rgb_of(dst);
  EffectSequenceEnd(seq);
  DisposeGWorld(src);
  DisposeGWorld(dst);
  return err;
}

// The same picture through the ffmpeg command with the graph text.
std::vector<uint8_t> ffmpeg_render(const test_env::ProgramFolder& home, const std::string& graph) {
  GWorldPtr src = frame();
  test_pattern::draw(src, 3);
  PixMapHandle pm = GetGWorldPixMap(src);
  std::string raw;
  for (int y = 0; y < kHeight; ++y)
    raw.append(GetPixBaseAddr(pm) + y * GetPixRowBytes(pm), size_t(kWidth) * 4);
  DisposeGWorld(src);
  const std::string in = home.scratch() + "/in.argb", out = home.scratch() + "/out.rgb";
  test_env::write_file(in, raw);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt argb -s " + size + " -i " +
                          test_env::shell_quote(in) + " -vf " + test_env::shell_quote(graph + ",format=argb") +
                          " -f rawvideo -pix_fmt rgb24 " + test_env::shell_quote(out)),
            0)
      << graph;
  const std::string bytes = test_env::read_file(out);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(Effects, EveryEffectRendersWhatTheSameFilterGraphMakes) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder home;
  struct Case {
    OSType type;
    std::vector<std::string> options;
  } cases[] = {
      {FOUR_CC("blur"), {"sigma=3.50", "steps=2"}},
      {FOUR_CC("shrp"), {"luma_amount=2.00"}},
      {FOUR_CC("edge"), {"low=0.10", "high=0.30"}},
      {FOUR_CC("fmns"), {"alls=40", "all_seed=7"}},
      {FOUR_CC("gain"), {"exposure=0.80", "black=0.05"}},
      {FOUR_CC("tint"), {"hue=200.00", "saturation=0.80"}},
      {FOUR_CC("hslb"), {"hue=90.00", "saturation=0.50"}},
      {FOUR_CC("negt"), {}},
      {FOUR_CC("mono"), {"cb=0.30"}},
      {FOUR_CC("sobl"), {"scale=2.00"}},
  };
  ASSERT_EQ(CountEffectComponents(), int16_t(std::size(cases)));
  std::vector<uint8_t> plain = test_pattern::rgb(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("no options") : c.options[0]);
    Handle h = params(c.type, c.options);
    const std::string graph = effect_graph_text(*h, int32_t(GetHandleSize(h)));
    for (const std::string& kv : c.options) EXPECT_NE(graph.find(kv), std::string::npos) << graph;
    std::vector<uint8_t> ours;
    ASSERT_EQ(render(h, &ours), noErr);
    const std::vector<uint8_t> theirs = ffmpeg_render(home, graph);
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_GE(test_pattern::psnr(theirs, ours.data(), ours.size()), 45.0) << graph;
    // The effect did something to the picture.
    EXPECT_LT(test_pattern::psnr(plain, ours.data(), ours.size()), 40.0) << graph;
    QTDisposeAtomContainer(h);
  }
}

TEST(Effects, StoredValuesTheFilterWouldNotTakeFallBackToItsDefaults) {
  struct Case {
    std::vector<std::string> options;
    const char* graph;
  } cases[] = {
      {{"sigma=2.00"}, "gblur=sigma=2.00:steps=1"},
      {{"sigma=5000"}, "gblur=sigma=0.50:steps=1"},           // past the filter's range
      {{"sigma=nan"}, "gblur=sigma=0.50:steps=1"},
      {{"sigma=1:planes=1"}, "gblur=sigma=0.50:steps=1"},     // a second option in the value
      {{"sigma=1,negate"}, "gblur=sigma=0.50:steps=1"},       // a second filter in the value
      {{"planes=1"}, "gblur=sigma=0.50:steps=1"},             // not one of the effect's parameters
      {{"steps=3", "steps=9"}, "gblur=sigma=0.50:steps=3"},   // the valid one stays
  };
  for (const Case& c : cases) {
    Handle h = params(FOUR_CC("blur"), c.options);
    EXPECT_EQ(effect_graph_text(*h, int32_t(GetHandleSize(h))), c.graph) << c.options[0];
    QTDisposeAtomContainer(h);
  }
  Handle unknown = params(FOUR_CC("zzzz"), {});
  EXPECT_EQ(effect_graph_text(*unknown, int32_t(GetHandleSize(unknown))), "");
  QTDisposeAtomContainer(unknown);
  const uint8_t garbage[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(effect_graph_text(garbage, 7), "");
}

TEST(Effects, TheDescriptionCountsTheSourcesAndNamesTheParameters) {
  QTAtomContainer d = nullptr;
  ASSERT_EQ(GetEffectParameterDescription(FOUR_CC("negt"), &d), noErr);
  int32_t n = 0;
  Ptr p = nullptr;
  ASSERT_EQ(QTGetAtomDataPtr(d, QTFindChildByID(d, kParentAtomIsContainer, kEffectSourceCount, 1, nullptr), &n, &p),
            noErr);
  int32_t sources = 0;
  std::memcpy(&sources, p, 4);
  EXPECT_EQ(sources, 1);
  QTDisposeAtomContainer(d);
  ASSERT_EQ(GetEffectParameterDescription(FOUR_CC("mono"), &d), noErr);
  EXPECT_EQ(QTCountChildrenOfType(d, kParentAtomIsContainer, kEffectParameterName), 4);
  QTDisposeAtomContainer(d);
  EXPECT_EQ(GetEffectParameterDescription(FOUR_CC("zzzz"), &d), couldNotFindEffect);
}

}  // namespace
