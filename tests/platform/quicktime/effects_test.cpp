// Video effects over the codec library's filter graphs: every offered effect renders
// the picture the ffmpeg command makes with the same filter graph; stored
// parameters that a filter would not take (out of range, unknown, or text that
// tries to add filters) fall back to the defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effect_params.h"
#include "platform/bytes.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/effects_internal.h"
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

OSType type_of(Handle h) {
  int32_t n = 0;
  Ptr data = nullptr;
  QTGetAtomDataPtr(h, QTFindChildByID(h, kParentAtomIsContainer, kParameterWhatName, 1, nullptr), &n, &data);
  return bytes_get_u32be(data);
}

// Renders one frame of `src` (the pattern when null) through the effect at `time`
// of 100, laid down by `mode`.
OSErr render(Handle h, std::vector<uint8_t>* rgb, GWorldPtr src = nullptr, int32_t time = 0, int16_t mode = 0) {
  GWorldPtr own = src ? nullptr : frame(), dst = frame();
  if (own) test_pattern::draw(own, 3);
  ImageDescription d{};
  d.idSize = sizeof d;
  d.cType = type_of(h);
  d.width = kWidth;
  d.height = kHeight;
  d.depth = 32;
  EffectSequence seq = nullptr;
  OSErr err = EffectSequenceBegin(&seq, &d, *h, int32_t(GetHandleSize(h)), dst, mode);
  if (!err) err = EffectSequenceSetSource(seq, src ? src : own);
  if (!err) err = EffectSequenceFrameWhen(seq, time, 100);
  if (!err) *rgb = rgb_of(dst);
  EffectSequenceEnd(seq);
  if (own) DisposeGWorld(own);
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
    bool filter_keys = true;  // the form's keys are the filter's own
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
      {FOUR_CC("embs"), {"strength=2", "direction=1"}, false},
      {FOUR_CC("rgbb"), {"rm=0.50", "bh=-0.40"}},
      {FOUR_CC("solr"), {"threshold=100"}, false},
  };
  // And those the program draws: the general kernel and the three generators.
  ASSERT_EQ(CountEffectComponents(), int16_t(std::size(cases) + 4));
  std::vector<uint8_t> plain = test_pattern::rgb(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("no options") : c.options[0]);
    Handle h = params(c.type, c.options);
    const std::string graph = effect_graph_text(*h, int32_t(GetHandleSize(h)));
    for (const std::string& kv : c.options)
      if (c.filter_keys) EXPECT_NE(graph.find(kv), std::string::npos) << graph;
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

// A frame whose pixel (x, y) is `color(x, y)` (r, g, b).
GWorldPtr picture(const std::function<std::array<uint8_t, 3>(int, int)>& color) {
  GWorldPtr g = frame();
  PixMapHandle pm = GetGWorldPixMap(g);
  uint8_t* p = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const auto c = color(x, y);
      uint8_t* px = p + y * GetPixRowBytes(pm) + x * 4;
      px[0] = 255;
      std::memcpy(px + 1, c.data(), 3);
    }
  return g;
}

// Grey levels side by side, a column of each.
const uint8_t kLevels[] = {0, 60, 99, 100, 101, 180, 255};
GWorldPtr level_columns() {
  return picture([](int x, int) {
    const uint8_t v = kLevels[size_t(x) * std::size(kLevels) / kWidth];
    return std::array<uint8_t, 3>{v, v, v};
  });
}

// What each level became, read in the middle of its column.
std::vector<int> levels_of(const std::vector<uint8_t>& rgb) {
  std::vector<int> out;
  for (size_t i = 0; i < std::size(kLevels); ++i) {
    const size_t x = (2 * i + 1) * kWidth / (2 * std::size(kLevels));
    out.push_back(rgb[(size_t(kHeight / 2) * kWidth + x) * 3]);
  }
  return out;
}

// The effects whose form is the program's own set their filter as that form says.
TEST(Effects, FormsOfTheProgramsOwnGiveKnownPictures) {
  const auto flat = [](int, int) { return std::array<uint8_t, 3>{90, 140, 200}; };
  const auto levels_after = [](const std::vector<std::string>& options, OSType type) {
    Handle h = params(type, options);
    GWorldPtr src = level_columns();
    std::vector<uint8_t> out;
    EXPECT_EQ(render(h, &out, src), noErr);
    DisposeGWorld(src);
    QTDisposeAtomContainer(h);
    return out.empty() ? std::vector<int>{} : levels_of(out);
  };
  // Solarize inverts the levels from the threshold up.
  EXPECT_EQ(levels_after({"threshold=100"}, FOUR_CC("solr")), (std::vector<int>{0, 60, 99, 155, 154, 75, 0}));
  EXPECT_EQ(levels_after({"threshold=0"}, FOUR_CC("solr")), (std::vector<int>{255, 195, 156, 155, 154, 75, 0}));
  // A kernel of a lone 2 over a divisor of 4, plus a bias: v / 2 + 10.
  EXPECT_EQ(levels_after({"w5=2", "divisor=4", "bias=10"}, FOUR_CC("genk")),
            (std::vector<int>{10, 40, 60, 60, 61, 100, 138}));

  // A kernel whose divisor is its sum is what the library's convolution makes of it.
  if (test_env::have_tool("ffmpeg")) {
    test_env::ProgramFolder home;
    Handle gauss = params(FOUR_CC("genk"), {"w1=1", "w2=2", "w3=1", "w4=2", "w5=4", "w6=2", "w7=1", "w8=2", "w9=1",
                                            "divisor=16"});
    std::vector<uint8_t> ours;
    ASSERT_EQ(render(gauss, &ours), noErr);
    const std::string k = "'1 2 1 2 4 2 1 2 1'";
    const std::vector<uint8_t> theirs = ffmpeg_render(home, "convolution=0m=" + k + ":1m=" + k + ":2m=" + k);
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_GE(test_pattern::psnr(theirs, ours.data(), ours.size()), 45.0);
    EXPECT_LT(test_pattern::psnr(test_pattern::rgb(3), ours.data(), ours.size()), 40.0);
    QTDisposeAtomContainer(gauss);
  }

  // The identity kernel leaves the picture as it was.
  Handle identity = params(FOUR_CC("genk"), {});
  std::vector<uint8_t> out;
  ASSERT_EQ(render(identity, &out), noErr);
  EXPECT_EQ(out, test_pattern::rgb(3));
  QTDisposeAtomContainer(identity);

  // Emboss lights edges only: a flat picture becomes flat mid-grey, whatever the light.
  for (const char* direction : {"direction=0", "direction=1", "direction=2", "direction=3"}) {
    Handle h = params(FOUR_CC("embs"), {"strength=3", direction});
    GWorldPtr src = picture(flat);
    ASSERT_EQ(render(h, &out, src), noErr) << direction;
    EXPECT_EQ(std::count(out.begin(), out.end(), uint8_t(128)), std::ptrdiff_t(out.size())) << direction;
    DisposeGWorld(src);
    QTDisposeAtomContainer(h);
  }
}

// A parameter with an end value moves in a straight line from its value to that
// end over the effect's span, in a filter and in an effect the program draws.
TEST(Effects, ParametersWithEndValuesMoveOverTheSpan) {
  struct Case {
    OSType type;
    std::vector<std::string> options;
    std::string end;
    int32_t time;
    std::vector<int> levels;
  } cases[] = {
      {FOUR_CC("solr"), {"threshold=0"}, "threshold=200", 0, {255, 195, 156, 155, 154, 75, 0}},
      {FOUR_CC("solr"), {"threshold=0"}, "threshold=200", 50, {0, 60, 99, 155, 154, 75, 0}},
      {FOUR_CC("solr"), {"threshold=0"}, "threshold=200", 100, {0, 60, 99, 100, 101, 180, 0}},
      {FOUR_CC("genk"), {"bias=0"}, "bias=100", 30, {30, 90, 129, 130, 131, 210, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end + " at " + std::to_string(c.time));
    Handle h = params(c.type, c.options);
    QTInsertChild(h, kParentAtomIsContainer, kEffectParameterEndName, 1, 0, int32_t(c.end.size()), c.end.data(),
                  nullptr);
    GWorldPtr src = level_columns();
    std::vector<uint8_t> out;
    ASSERT_EQ(render(h, &out, src, c.time), noErr);
    EXPECT_EQ(levels_of(out), c.levels);
    DisposeGWorld(src);
    QTDisposeAtomContainer(h);
  }
  // One sequence over its span: the filter follows the moving value frame by frame.
  Handle h = params(FOUR_CC("solr"), {"threshold=0"});
  const std::string end = "threshold=200";
  QTInsertChild(h, kParentAtomIsContainer, kEffectParameterEndName, 1, 0, int32_t(end.size()), end.data(), nullptr);
  GWorldPtr src = level_columns(), dst = frame();
  ImageDescription d{};
  d.idSize = sizeof d;
  d.cType = FOUR_CC("solr");
  d.width = kWidth;
  d.height = kHeight;
  d.depth = 32;
  EffectSequence seq = nullptr;
  ASSERT_EQ(EffectSequenceBegin(&seq, &d, *h, int32_t(GetHandleSize(h)), dst), noErr);
  ASSERT_EQ(EffectSequenceSetSource(seq, src), noErr);
  for (const Case& c : cases) {
    if (c.type != FOUR_CC("solr")) continue;
    ASSERT_EQ(EffectSequenceFrameWhen(seq, c.time, 100), noErr);
    EXPECT_EQ(levels_of(rgb_of(dst)), c.levels) << "one sequence at " << c.time;
  }
  EffectSequenceEnd(seq);
  DisposeGWorld(src);
  DisposeGWorld(dst);
  QTDisposeAtomContainer(h);
}

// Clouds, fire and ripple are drawn from the effect's time alone: the same time
// gives the same frame, another time another frame. Ripple has not begun at time
// 0; fire leaves the picture above its flames; clouds hide the picture.
TEST(Effects, GeneratorsDrawFromTheTimeAlone) {
  struct Case {
    OSType type;
    int16_t mode;
  } cases[] = {{FOUR_CC("clou"), 256}, {FOUR_CC("fire"), 256}, {FOUR_CC("ripl"), 259}};
  const std::vector<uint8_t> plain = test_pattern::rgb(3);
  for (const Case& c : cases) {
    char code[5] = {char(c.type >> 24), char(c.type >> 16), char(c.type >> 8), char(c.type), 0};
    SCOPED_TRACE(code);
    QTAtomContainer d = nullptr;
    ASSERT_EQ(GetEffectParameterDescription(c.type, &d), noErr);
    int32_t n = 0, sources = -1;
    Ptr p = nullptr;
    ASSERT_EQ(QTGetAtomDataPtr(d, QTFindChildByID(d, kParentAtomIsContainer, kEffectSourceCount, 1, nullptr), &n, &p),
              noErr);
    std::memcpy(&sources, p, 4);
    EXPECT_EQ(sources, 0);
    QTDisposeAtomContainer(d);

    Handle h = params(c.type, {});
    std::vector<uint8_t> at30, again, at70, at0;
    ASSERT_EQ(render(h, &at30, nullptr, 30, c.mode), noErr);
    ASSERT_EQ(render(h, &again, nullptr, 30, c.mode), noErr);
    ASSERT_EQ(render(h, &at70, nullptr, 70, c.mode), noErr);
    ASSERT_EQ(render(h, &at0, nullptr, 0, c.mode), noErr);
    EXPECT_EQ(at30, again);
    EXPECT_LT(test_pattern::psnr(at30, at70.data(), at70.size()), 40.0);
    const size_t row = size_t(kWidth) * 3;
    const auto rows_match = [&](const std::vector<uint8_t>& a, int y0, int y1) {
      return std::equal(a.begin() + long(y0 * row), a.begin() + long(y1 * row), plain.begin() + long(y0 * row));
    };
    if (c.type == FOUR_CC("ripl")) {
      EXPECT_EQ(at0, plain);
    } else if (c.type == FOUR_CC("fire")) {
      EXPECT_TRUE(rows_match(at30, 0, kHeight / 4)) << "clear above the flames";
      EXPECT_FALSE(rows_match(at30, kHeight - 4, kHeight)) << "flames at the bottom";
    } else {
      GWorldPtr black = picture([](int, int) { return std::array<uint8_t, 3>{0, 0, 0}; });
      std::vector<uint8_t> over_black;
      ASSERT_EQ(render(h, &over_black, black, 30, c.mode), noErr);
      EXPECT_EQ(over_black, at30);
      DisposeGWorld(black);
    }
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

// The effects offered are the table's rows whose filter the ffmpeg command lists
// (and those the program draws), the same on every asking, and each found by its type.
TEST(Effects, TheOfferedEffectsAreThoseWhoseFilterTheLibraryHas) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  std::string listed;
  test_env::run("ffmpeg -hide_banner -filters 2>/dev/null", &listed);
  const auto has_filter = [&](const char* name) {
    return listed.find(" " + std::string(name) + " ") != std::string::npos;
  };
  const int16_t count = CountEffectComponents();
  ASSERT_GT(count, 0);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(CountEffectComponents(), count);
    for (int16_t i = 1; i <= count; ++i) {
      OSType type = 0;
      ASSERT_EQ(GetEffectComponentInfo(i, &type, nullptr, nullptr), noErr);
      const effect_row* r = effects_row_of(type);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r, effects_installed()[size_t(i - 1)]);
      if (r->filter) EXPECT_TRUE(has_filter(r->filter)) << r->filter;
    }
  }
  EXPECT_EQ(GetEffectComponentInfo(int16_t(count + 1), nullptr, nullptr, nullptr), paramErr);
}

}  // namespace
