/*
 * Checks that alerts answer themselves during unattended work, which keys the dialog filter turns
 * into buttons, and what the progress bar paints. Alerts are driven by scripted answers in the
 * responder, whose log and pending count show whether a message was really asked. The drawing test
 * paints into an offscreen world and reads single pixels back.
 */
#include <gtest/gtest.h>

#include "platform/responder.h"
#include "platform/win32/win32.h"
#include "shell/alert.h"
#include "shell/draw.h"
#include "shell/util/color.h"
#include "support/qt_app.h"

namespace {

TEST(Alerts, SilentWhileUnattended) {
  test_qt_app();
  responder_clear();
  aevent_begin();
  EXPECT_TRUE(aevent_suppress_alerts());
  EXPECT_TRUE(alert_yes_no("Stop processing?"));  // answered without asking
  alert_info("Done.");                            // skipped
  // From here on alerts are shown again, so each one needs a scripted answer.
  aevent_end();
  EXPECT_TRUE(responder_log().empty());
  responder_answer no;
  no.code = IDNO;
  responder_script("message", "Remove", no);
  EXPECT_FALSE(alert_yes_no("Remove this item from the list?"));
  responder_answer ok;
  ok.code = IDOK;
  responder_script("message", "Done", ok);
  alert_info("Done.");
  // Nothing pending proves that both scripted answers were used, so both messages did appear.
  EXPECT_EQ(responder_pending(), 0u);
}

TEST(Alerts, KeyFilterHitsOkAndCancel) {
  struct row {
    char ch;
    UInt16 modifiers;
    SInt16 item;  // 0: not taken
  };
  // Return and Enter hit item 1, Escape and Command-period item 2. A period without the Command
  // key is ordinary typing and is not taken.
  const row rows[] = {{13, 0, 1}, {3, 0, 1}, {27, 0, 2}, {'.', cmdKey, 2}, {'.', 0, 0}, {'a', 0, 0}};
  for (const row& r : rows) {
    EventRecord e{};
    e.what = keyDown;
    e.message = uint8_t(r.ch);
    e.modifiers = r.modifiers;
    SInt16 item = 0;
    Boolean taken = dlg_filter(nullptr, &e, &item, [](void*, SInt16, Boolean) {});
    EXPECT_EQ(taken != 0, r.item != 0) << int(r.ch);
    if (r.item) EXPECT_EQ(item, r.item);
  }
}

// Colour of one pixel of a 32-bit world (A, R, G, B in memory order).
RGBColor pixel(GWorldPtr w, int h, int v) {
  PixMapHandle pm = GetGWorldPixMap(w);
  auto* p = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + v * GetPixRowBytes(pm) + h * 4;
  // Multiplying by 257 spreads a byte over 16 bits: 255 becomes 65535.
  return RGBColor{uint16_t(p[1] * 257), uint16_t(p[2] * 257), uint16_t(p[3] * 257)};
}

bool same(const RGBColor& a, const RGBColor* b) {
  // Only the high bytes are compared, because the world stores eight bits per channel and loses
  // the rest.
  return (a.red >> 8) == (b->red >> 8) && (a.green >> 8) == (b->green >> 8) &&
         (a.blue >> 8) == (b->blue >> 8);
}

TEST(Drawing, ProgressBarPins) {
  GWorldPtr w = nullptr;
  Rect bounds{0, 0, 20, 120};
  ASSERT_EQ(NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0), noErr);
  SetGWorld(w, nullptr);
  Rect bar{0, 0, 10, 101};
  struct row {
    float fraction;
    int blue_until;  // last blue column, or 0 for none
  };
  // Fractions outside 0 to 1 are pinned: 1.5 fills up to column 99 and -0.5 paints no blue. A
  // fraction of 0.5 ends at column 49.
  for (row r : {row{-0.5f, 0}, row{1.5f, 99}, row{0.5f, 49}}) {
    EraseRect(&bounds);
    draw_progress_bar(&bar, r.fraction);
    const RGBColor* blue = color_get_rgb(11);
    const RGBColor* white = color_get_rgb(0);
    if (r.blue_until) {
      EXPECT_TRUE(same(pixel(w, r.blue_until, 5), blue)) << r.fraction;
    } else {
      EXPECT_TRUE(same(pixel(w, 1, 5), white)) << r.fraction;
    }
    // A full bar is blue at column 99, so the check for white applies only to the shorter ones.
    if (r.blue_until < 99) EXPECT_TRUE(same(pixel(w, 99, 5), white)) << r.fraction;
  }
  // The world is taken off the port before it is disposed of, so drawing never points at freed
  // memory.
  SetGWorld(nullptr, nullptr);
  DisposeGWorld(w);
}

}  // namespace
