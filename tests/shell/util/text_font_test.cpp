// The control table's choice of font for the current port.
#include <gtest/gtest.h>

#include "platform/quickdraw/quickdraw.h"
#include "shell/util/text_font.h"

namespace {

TEST(TextFont, FamilyByKindAndSize) {
  GWorldPtr world = nullptr;
  Rect r{0, 0, 10, 10};
  ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), noErr);
  CGrafPtr old_port;
  GDHandle old_device;
  GetGWorld(&old_port, &old_device);
  SetGWorld(world, nullptr);
  // Kinds 0 and 3 select family 3, 21 and 22 select themselves, and the other kinds tried, -1
  // included, fall back to 1. The calls change the current port, so the test switches to its own
  // and restores the old one before disposing of it.
  struct row {
    SInt16 kind, family;
  } rows[] = {{0, 3}, {3, 3}, {21, 21}, {22, 22}, {1, 1}, {2, 1}, {20, 1}, {-1, 1}};
  for (auto& k : rows) {
    text_set_font_family(k.kind);
    EXPECT_EQ(world->txFont, k.family) << k.kind;
  }
  text_set_size(9);
  EXPECT_EQ(world->txSize, 9);
  SetGWorld(old_port, old_device);
  DisposeGWorld(world);
}

}  // namespace
