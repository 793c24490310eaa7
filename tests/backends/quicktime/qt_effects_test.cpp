// The effect list the program scans and the slots it describes from it: the
// source count of each installed effect by its subtype, and a slot's rendering
// of a generator (laid over the frame) and of a filter, each in its own slot.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "backends/quicktime/qt_effects.h"
#include "platform/quicktime/effect_params.h"
#include "platform/quicktime/effects.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"
#include "support/test_env.h"

namespace {

class QtEffects : public ::testing::Test {
 protected:
  void SetUp() override { qt_effects_init(); }
  void TearDown() override {
    for (SInt16 n = 0; n < kEffectSlotCount; ++n) qt_effects_slot_end(n);
    qt_effects_shutdown();
  }
  // Slot n holds `type` with the parameters `options`.
  static void choose(SInt16 n, OSType type, const std::vector<std::string>& options) {
    QTAtomContainer c = params(type, options);
    if (g_setting_fx[n]) QTDisposeAtomContainer(g_setting_fx[n]);
    g_setting_fx[n] = c;
    g_effect_slots[n].type = type;
    ASSERT_EQ(qt_effects_slot_describe(n), noErr);
  }
  test_env::ProgramFolder home_;
};

std::map<OSType, UInt32> scanned() {
  std::map<OSType, UInt32> out;
  const size_t n = size_t(GetHandleSize(g_effect_types)) / sizeof(effect_type_entry);
  for (size_t i = 0; i < n; ++i) {
    effect_type_entry e;
    std::memcpy(&e, *g_effect_types + i * sizeof e, sizeof e);
    out[e.type] = e.sources;
  }
  return out;
}

TEST_F(QtEffects, TheScanCountsTheSourcesOfEveryEffectBySubtype) {
  ASSERT_NE(g_effect_types, nullptr);
  const std::map<OSType, UInt32> types = scanned();
  EXPECT_EQ(types.size(), size_t(CountEffectComponents()));
  const struct {
    OSType type;
    UInt32 sources;
  } cases[] = {
      {FOUR_CC("clou"), 0}, {FOUR_CC("fire"), 0}, {FOUR_CC("ripl"), 0}, {FOUR_CC("blur"), 1},
      {FOUR_CC("embs"), 1}, {FOUR_CC("genk"), 1}, {FOUR_CC("rgbb"), 1}, {FOUR_CC("solr"), 1},
      {FOUR_CC("edge"), 1}, {FOUR_CC("tint"), 1},
      {FOUR_CC("negt"), 1},  // the program's own maker: counted from its description
  };
  for (const auto& c : cases) {
    auto it = types.find(c.type);
    ASSERT_NE(it, types.end()) << c.type;
    EXPECT_EQ(it->second, c.sources) << c.type;
  }
  // Colour matching has no job here: it is not offered.
  EXPECT_EQ(types.count(FOUR_CC("sync")), 0u);
  for (int16_t i = 1; i <= CountEffectComponents(); ++i) {
    OSType type = 0, maker = 0;
    ASSERT_EQ(GetEffectComponentInfo(i, &type, &maker, nullptr), noErr);
    QTAtomContainer d = nullptr;
    ASSERT_EQ(GetEffectParameterDescription(type, &d), noErr);
    SInt32 counted = -1;
    ASSERT_EQ(qt_effects_count_sources(d, &counted), noErr);
    EXPECT_EQ(UInt32(counted), types.at(type)) << "the description agrees with the scan";
    QTDisposeAtomContainer(d);
  }
}

// Two frames of one grey picture: the slot's source and its destination.
struct frames {
  GWorldPtr source = nullptr, destination = nullptr;
  explicit frames(uint8_t level) {
    Rect r{0, 0, 24, 32};
    NewGWorld(&source, 32, &r, nullptr, nullptr, 0);
    NewGWorld(&destination, 32, &r, nullptr, nullptr, 0);
    for (GWorldPtr g : {source, destination}) {
      PixMapHandle pm = GetGWorldPixMap(g);
      for (int y = 0; y < 24; ++y) std::memset(GetPixBaseAddr(pm) + y * GetPixRowBytes(pm), level, 32 * 4);
    }
  }
  ~frames() {
    DisposeGWorld(source);
    DisposeGWorld(destination);
  }
  int at(int x, int y) const {
    PixMapHandle pm = GetGWorldPixMap(destination);
    return uint8_t(GetPixBaseAddr(pm)[y * GetPixRowBytes(pm) + x * 4 + 1]);
  }
};

// Fire in a slot is laid over the frame through its alpha: the frame stays above
// the flames. Solarize replaces the frame with its result.
TEST_F(QtEffects, ASlotRendersItsEffectIntoTheFrame) {
  struct Case {
    OSType type;
    std::vector<std::string> options;
    int top, bottom;  // the red level after rendering at 50 of 100; -1: not the frame's 200
  } cases[] = {
      {FOUR_CC("fire"), {"height=30"}, 200, -1},
      {FOUR_CC("solr"), {"threshold=128"}, 55, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    frames f(200);
    choose(1, c.type, c.options);
    ASSERT_EQ(qt_effects_make_image_desc(c.type, g_effect_slots[1].manufacturer, 24, 32, 1), noErr);
    ASSERT_EQ(qt_effects_set_source(f.source, f.destination, 1), noErr);
    ASSERT_EQ(qt_effects_render_frame(50, 100, 1), noErr);
    EXPECT_EQ(f.at(16, 0), c.top);
    if (c.bottom >= 0) EXPECT_EQ(f.at(16, 23), c.bottom);
    else EXPECT_NE(f.at(16, 23), 200);
    qt_effects_slot_end(1);
  }
}

}  // namespace
