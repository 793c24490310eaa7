// Drawing through a window's port reaches the screen by the toolkit's paints: only
// the parts drawn are handed over, at the screen's pace, and nothing drawn is lost.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "support/qt_app.h"

namespace {

// The regions of the paints a widget is asked for.
class paint_log : public QObject {
 public:
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
    return false;
  }
};

class WindowFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = test_top_window("F", 0, 0, 400, 300);
    HWND client = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_, nullptr,
                                  nullptr, nullptr);
    child_ = CreateMDIWindowA("TestTopWindow", "C", 0, 0, 0, 200, 150, client, nullptr, 0);
    ASSERT_NE(child_, nullptr);
    ShowWindow(child_, SW_SHOW);
    port_ = CreatePortAssociation(child_, nullptr, 0);
    ASSERT_NE(port_, nullptr);
    widget_ = win32_client_widget(child_);
    ASSERT_NE(widget_, nullptr);
    // Whatever the opening paints is over.
    pump_for(200);
    widget_->installEventFilter(&log_);
  }
  void TearDown() override {
    if (widget_) widget_->removeEventFilter(&log_);
    DestroyWindow(frame_);
    test_pump();
  }

  static void pump_for(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) Win32PumpMessages(true, 5);
  }

  void paint(const Rect& r, UInt16 red, UInt16 green, UInt16 blue) {
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    SetGWorld(port_, nullptr);
    const RGBColor c{red, green, blue};
    RGBForeColor(&c);
    PaintRect(&r);
    SetGWorld(saved, device);
  }

  // The colour the screen shows at a point of the window's client area.
  QRgb on_screen(int x, int y) {
    QWindow* top = widget_->window()->windowHandle();
    const QPoint at = widget_->mapTo(widget_->window(), QPoint(x, y));
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    return shot.pixel(at);
  }

  HWND frame_ = nullptr, child_ = nullptr;
  CGrafPtr port_ = nullptr;
  QWidget* widget_ = nullptr;
  paint_log log_;
};

TEST_F(WindowFlush, OnlyWhatWasDrawnIsPaintedAndItAllReachesTheScreen) {
  paint(Rect{30, 20, 40, 30}, 0xFFFF, 0, 0);
  // Drawn right after: within one flush's pace, both are delivered.
  paint(Rect{100, 150, 110, 170}, 0, 0, 0xFFFF);
  pump_for(100);
  ASSERT_FALSE(log_.regions.empty()) << "nothing drawn was painted";
  QRegion painted;
  for (const QRegion& r : log_.regions) painted += r;
  EXPECT_TRUE(painted.contains(QRect(20, 30, 10, 10)));
  EXPECT_TRUE(painted.contains(QRect(150, 100, 20, 10)));
  EXPECT_FALSE(painted.intersects(QRect(60, 60, 30, 30))) << "a part nobody drew was painted";
  EXPECT_EQ(on_screen(25, 35), qRgb(255, 0, 0));
  EXPECT_EQ(on_screen(160, 105), qRgb(0, 0, 255));

  // A later drawing over part of the first shows too.
  log_.regions.clear();
  paint(Rect{32, 22, 36, 26}, 0, 0xFFFF, 0);
  pump_for(100);
  EXPECT_EQ(on_screen(24, 34), qRgb(0, 255, 0));
  EXPECT_EQ(on_screen(28, 38), qRgb(255, 0, 0));

  // A picture copied in from a graphics world, as the Output window draws its frames.
  GWorldPtr world = nullptr;
  const Rect frame{0, 0, 20, 30};
  ASSERT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), noErr);
  {
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    SetGWorld(world, nullptr);
    const RGBColor magenta{0xFFFF, 0, 0xFFFF};
    RGBForeColor(&magenta);
    PaintRect(&frame);
    SetGWorld(saved, device);
  }
  const Rect to{60, 120, 80, 150};
  CopyBits(GetPortBitMapForCopyBits(world), GetPortBitMapForCopyBits(port_), &frame, &to, srcCopy, nullptr);
  DisposeGWorld(world);
  pump_for(100);
  EXPECT_EQ(on_screen(135, 70), qRgb(255, 0, 255));
}

TEST_F(WindowFlush, PixelsTakenPastTheDrawingCallsShowTheWholeWindow) {
  // A caller given the pixel map may write anywhere: the window is painted whole.
  PixMapHandle pm = GetPortPixMap(port_);
  ASSERT_NE(pm, nullptr);
  auto* row = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + 120 * (GetPixRowBytes(pm));
  for (int x = 180; x < 190; ++x) {
    row[x * 4 + 0] = 0, row[x * 4 + 1] = 0xFF, row[x * 4 + 2] = 0xFF;  // B G R: yellow
  }
  pump_for(100);
  ASSERT_FALSE(log_.regions.empty());
  EXPECT_EQ(on_screen(185, 120), qRgb(255, 255, 0));
}

// A step that draws many small pieces (a graph's columns, each painted several
// times over, more of them than are gathered at once): every piece is painted and
// reaches the screen, and none of the gaps between them is painted.
TEST_F(WindowFlush, ManySmallPiecesArePaintedExactly) {
  struct piece_case {
    const char* name;
    int rounds;  // times the grid is painted over before the flush
  };
  const piece_case cases[] = {{"one grid", 1}, {"a grid painted over three times", 3}};
  for (const piece_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.regions.clear();
    std::vector<QRect> pieces, gaps;
    for (int round = 0; round < c.rounds; ++round) {
      const UInt16 blue = UInt16(0x4000 * (round + 1));
      for (SInt16 y = 0; y + 4 <= 148; y = SInt16(y + 4)) {
        for (SInt16 x = 0; x + 4 <= 196; x = SInt16(x + 4)) {
          paint(Rect{y, x, SInt16(y + 2), SInt16(x + 2)}, 0xFFFF, 0, blue);
          if (round == 0) {
            pieces.emplace_back(x, y, 2, 2);
            gaps.emplace_back(x + 2, y + 2, 2, 2);
          }
        }
      }
    }
    pump_for(100);
    ASSERT_FALSE(log_.regions.empty()) << "nothing drawn was painted";
    QRegion painted;
    for (const QRegion& r : log_.regions) painted += r;
    size_t missing = 0, stray = 0;
    for (const QRect& r : pieces) missing += !painted.contains(r);
    for (const QRect& r : gaps) stray += painted.intersects(r);
    EXPECT_EQ(missing, 0u) << "drawn pieces not painted";
    EXPECT_EQ(stray, 0u) << "gaps nobody drew were painted";
    const int last_blue = 0x40 * c.rounds;
    EXPECT_EQ(on_screen(0, 0), qRgb(255, 0, last_blue == 0x100 ? 255 : last_blue));
    EXPECT_EQ(on_screen(193, 145), qRgb(255, 0, last_blue == 0x100 ? 255 : last_blue));
  }
}

}  // namespace
