/*
 * Checks that pictures can be recorded, built from images, played back and refused when damaged.
 * Most tests put picture bytes in a handle, draw it into a small World with DrawPicture, then
 * compare pixels and QDError. The recording test runs one drawing routine twice, directly and
 * between OpenPicture and ClosePicture, and expects playback to match the direct result. Drawing
 * goes to the current port, so a UsePort must be in force first, and pen mode and text size set on
 * that port affect what follows.
 */
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/quickdraw/qdpict.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "qd_test_util.h"
#include "support/test_env.h"

using namespace qdtest;

namespace {

// The drawing both the recording and the direct path perform.
void draw_scene(const World& image16) {
  // Rect order is top, left, bottom, right, so this is 60 wide and 40 high.
  Rect all{0, 0, 40, 60};
  EraseRect(&all);
  RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF}, black{0, 0, 0};
  RGBForeColor(&red);
  Rect r{4, 4, 20, 30};
  PaintRect(&r);
  RGBForeColor(&blue);
  PenSize(2, 2);
  Rect o{10, 25, 36, 55};
  FrameOval(&o);
  PenSize(1, 1);
  RGBForeColor(&black);
  MoveTo(0, 39);
  LineTo(59, 0);
  Rect rr{22, 2, 38, 22};
  FrameRoundRect(&rr, 8, 8);
  TextFont(kFontIDTimes);
  TextSize(12);
  MoveTo(30, 34);
  // A Pascal string: the first byte is the length, 3. The literal is split because the hex escape
  // would otherwise take in the letters A, b and c as digits.
  DrawString(reinterpret_cast<const unsigned char*>("\x03" "Abc"));
  // Both rectangles are 8 wide and 6 high, so the copy converts depth without scaling.
  Rect s = image16.bounds(), d{30, 2, 36, 10};
  CGrafPtr port;
  GetPort(&port);
  CopyBits(image16.bits(), GetPortBitMapForCopyBits(port), &s, &d, srcCopy, nullptr);
}

// Copies the bytes into a new handle, which the caller must dispose of.
PicHandle handle_of(const std::vector<uint8_t>& bytes) {
  Handle h = nullptr;
  EXPECT_EQ(PtrToHand(bytes.data(), &h, long(bytes.size())), noErr);
  return h;
}

std::vector<uint8_t> bytes_of(PicHandle pic) {
  auto* b = reinterpret_cast<const uint8_t*>(*pic);
  return std::vector<uint8_t>(b, b + GetHandleSize(pic));
}

}  // namespace

TEST(Pictures, RecordedPictureDrawsWhatWasRecorded) {
  World image16(8, 6, 16);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) set_pixel(image16, x, y, rgb(x * 32, y * 40, 200));

  World direct(60, 40, 32), recorded_on(60, 40, 32), played(60, 40, 32);
  {
    UsePort use(direct.w);
    draw_scene(image16);
  }
  PicHandle pic;
  {
    UsePort use(recorded_on.w);
    Rect frame{0, 0, 40, 60};
    // Clearing before OpenPicture keeps this erase out of the recording and gives the all-white
    // check below a known start.
    EraseRect(&frame);
    pic = OpenPicture(&frame);
    ASSERT_NE(pic, nullptr);
    draw_scene(image16);
    ClosePicture();
    EXPECT_EQ(QDError(), noErr);
    // The port draws nothing while it records.
    for (uint32_t p : all_pixels(recorded_on)) ASSERT_EQ(p, rgb(255, 255, 255));
  }
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  EXPECT_EQ(frame.right, 60);
  EXPECT_EQ(frame.bottom, 40);
  auto bytes = bytes_of(pic);
  // The leading size word is big-endian and holds only the low 16 bits of the length, so larger
  // pictures wrap.
  EXPECT_EQ((bytes[0] << 8 | bytes[1]), int(bytes.size() & 0xFFFF));
  EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
  {
    UsePort use(played.w);
    // The target equals the recorded bounds, so nothing is scaled and the pixels can be compared
    // exactly.
    DrawPicture(pic, &frame);
    EXPECT_EQ(QDError(), noErr);
  }
  EXPECT_EQ(all_pixels(played), all_pixels(direct));
  KillPicture(pic);
}

TEST(Pictures, ImageFileBecomesAPictureOfItsPixels) {
  test_env::ProgramFolder folder;
  // At 4 bytes a pixel the rows take 4, 20 and 360 bytes. PackBits leaves rows under 8 bytes
  // unpacked and uses two-byte counts above 250.
  for (QSize size : {QSize(1, 3), QSize(5, 4), QSize(90, 7)}) {  // unpacked, packed, word counts
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        img.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, x < 40 ? 7 : 250));
    std::string path = folder.scratch() + "/art.png";
    ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    std::vector<uint8_t> pict;
    std::string error;
    ASSERT_TRUE(qd_pict_from_image_file(path, &pict, &error)) << error;
    PicHandle pic = handle_of(pict);
    Rect frame;
    QDGetPictureBounds(pic, &frame);
    ASSERT_EQ(frame.right, size.width());
    ASSERT_EQ(frame.bottom, size.height());
    World w(size.width(), size.height(), 32);
    {
      UsePort use(w.w);
      DrawPicture(pic, &frame);
      EXPECT_EQ(QDError(), noErr);
    }
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        ASSERT_EQ(pixel(w, x, y), img.pixel(x, y) & 0xFFFFFF) << size.width() << ": " << x << "," << y;
    DisposeHandle(pic);
  }
  std::vector<uint8_t> pict;
  std::string error;
  EXPECT_FALSE(qd_pict_from_image_file(folder.scratch() + "/missing.png", &pict, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Pictures, DrawingIntoALargerRectangleScales) {
  World src(4, 4, 32);
  fill(src, rgb(0, 200, 0));
  std::vector<uint8_t> pict;
  ASSERT_TRUE(qd_pict_from_pixmap(src.pm(), &pict));
  PicHandle pic = handle_of(pict);
  World w(20, 20, 32);
  {
    UsePort use(w.w);
    Rect all = w.bounds();
    EraseRect(&all);
    // Doubles the 4 x 4 picture to 8 x 8. The far edges are exclusive: pixel 9 is painted and
    // pixel 10 stays white.
    Rect d{2, 2, 10, 10};
    DrawPicture(pic, &d);
  }
  EXPECT_EQ(pixel(w, 2, 2), rgb(0, 200, 0));
  EXPECT_EQ(pixel(w, 9, 9), rgb(0, 200, 0));
  EXPECT_EQ(pixel(w, 10, 10), rgb(255, 255, 255));
  DisposeHandle(pic);
}

TEST(Pictures, TruncatedOrDamagedPicturesStopWithAnError) {
  World src(6, 3, 32);
  fill(src, rgb(10, 20, 30));
  std::vector<uint8_t> pict;
  ASSERT_TRUE(qd_pict_from_pixmap(src.pm(), &pict));
  World w(6, 3, 32);
  UsePort use(w.w);
  Rect frame{0, 0, 3, 6};
  // Tries every proper prefix, so losing even the final byte must be reported.
  for (size_t n = 0; n < pict.size(); ++n) {
    std::vector<uint8_t> cut(pict.begin(), pict.begin() + long(n));
    // The zero-length prefix is replaced by a single zero byte, so the handle always has contents.
    PicHandle pic = handle_of(cut.empty() ? std::vector<uint8_t>{0} : cut);
    DrawPicture(pic, &frame);
    EXPECT_NE(QDError(), noErr) << n;
    DisposeHandle(pic);
  }
  // A pixel image whose size field claims more than the picture holds.
  std::vector<uint8_t> big = pict;
  size_t at = 0;
  // Version 2 opcodes start on even offsets, so only those are searched for 0x009A; the last match
  // wins.
  for (size_t i = 0; i + 1 < big.size(); i += 2)
    if (big[i] == 0x00 && big[i + 1] == 0x9A) at = i;
  ASSERT_GT(at, 0u);
  // Skips the opcode, base address, rowBytes and the top and left bounds to reach the high byte of
  // bottom. The height goes from 3 to 0x7F03, or 32515 rows.
  big[at + 2 + 4 + 2 + 4] = 0x7F;  // bounds.bottom of the pixel map
  PicHandle pic = handle_of(big);
  DrawPicture(pic, &frame);
  EXPECT_NE(QDError(), noErr);
  DisposeHandle(pic);
  DrawPicture(nullptr, &frame);
  EXPECT_EQ(QDError(), paramErr);
}

TEST(Pictures, PlaysVersion1AndIndexedPixelImages) {
  // Version 1: frame 0,0,10,10; paint rect (2,2)-(5,5); end.
  std::vector<uint8_t> v1 = {0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x11, 0x01,
                             0x31, 0, 2, 0, 2, 0, 5, 0, 5, 0xFF};
  World w(10, 10, 32);
  UsePort use(w.w);
  Rect frame{0, 0, 10, 10};
  EraseRect(&frame);
  PicHandle pic = handle_of(v1);
  DrawPicture(pic, &frame);
  EXPECT_EQ(QDError(), noErr);
  EXPECT_EQ(pixel(w, 2, 2), rgb(0, 0, 0));
  // The painted rectangle ends before row and column 5, so this pixel keeps the erased white.
  EXPECT_EQ(pixel(w, 5, 5), rgb(255, 255, 255));
  DisposeHandle(pic);

  // Version 2 with a PackBitsRect of 2x1 8-bit pixels (rowBytes 2 < 8: unpacked) and
  // a two-entry table.
  std::vector<uint8_t> v2 = {0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0x00, 0x11, 0x02, 0xFF,
                             0x00, 0x98,
                             0x80, 0x02, 0, 0, 0, 0, 0, 1, 0, 2,  // rowBytes, bounds
                             0, 0, 0, 0, 0, 0, 0, 0,              // version, packType, packSize
                             0, 0x48, 0, 0, 0, 0x48, 0, 0,        // resolutions
                             0, 0, 0, 8, 0, 1, 0, 8,              // type, size, count, cmpSize
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // planeBytes, table, reserved
                             0, 0, 0, 0, 0, 0, 0, 1,              // seed, flags, size (2 entries)
                             0, 0, 0xFF, 0xFF, 0, 0, 0, 0,        // 0: red
                             0, 1, 0, 0, 0, 0, 0xFF, 0xFF,        // 1: blue
                             0, 0, 0, 0, 0, 1, 0, 2,              // srcRect
                             0, 0, 0, 0, 0, 1, 0, 2,              // dstRect
                             0, 0,                                // mode
                             1, 0,                                // the two pixels
                             0x00, 0xFF};
  pic = handle_of(v2);
  Rect own{0, 0, 1, 2};
  DrawPicture(pic, &own);
  EXPECT_EQ(QDError(), noErr);
  // The pixel bytes are 1, 0, so the table's second entry, blue, comes first.
  EXPECT_EQ(pixel(w, 0, 0), rgb(0, 0, 255));
  EXPECT_EQ(pixel(w, 1, 0), rgb(255, 0, 0));
  DisposeHandle(pic);
}

TEST(Pictures, TransparentPenModeLeavesTheBackgroundColourOut) {
  // The slider's thumb pictures are drawn this way over the track.
  World art(2, 1, 32);
  // White is the background colour here, so this pixel is the one that transparent mode must skip.
  set_pixel(art, 0, 0, rgb(255, 255, 255));
  set_pixel(art, 1, 0, rgb(200, 0, 0));
  std::vector<uint8_t> pict;
  ASSERT_TRUE(qd_pict_from_pixmap(art.pm(), &pict));
  PicHandle pic = handle_of(pict);
  World w(2, 1, 32);
  UsePort use(w.w);
  Rect r{0, 0, 1, 2};
  RGBColor green{0, 0xFFFF, 0};
  RGBForeColor(&green);
  PaintRect(&r);
  // Set after the green fill, so it affects only the picture. Pixel 0 stays green and pixel 1
  // turns red.
  PenMode(transparent);
  DrawPicture(pic, &r);
  PenMode(patCopy);
  EXPECT_EQ(pixel(w, 0, 0), rgb(0, 255, 0));
  EXPECT_EQ(pixel(w, 1, 0), rgb(200, 0, 0));
  DrawPicture(pic, &r);  // in copy mode the whole picture lands
  EXPECT_EQ(pixel(w, 0, 0), rgb(255, 255, 255));
  DisposeHandle(pic);
}

namespace {

std::vector<uint8_t> reproducer(const std::string& name) {
  std::string bytes = test_env::read_file(std::string(BRIXEL_SOURCE_DIR) + "/fuzz/reproducers/" + name);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Text sizes far beyond any font: a picture that asks for one is damaged, and
// drawing such a size directly costs no more than the port it lands in.
TEST(Pictures, HugeTextSizesAreBounded) {
  World w(40, 20, 32);
  UsePort use(w.w);
  Rect frame{0, 0, 20, 40};
  std::vector<uint8_t> damaged = reproducer("pict/text-size-32767.pict");
  // Stops here if no bytes were read, since an empty picture would not exercise the text size.
  ASSERT_FALSE(damaged.empty());
  PicHandle pic = handle_of(damaged);
  EXPECT_NO_THROW(DrawPicture(pic, &frame));
  EXPECT_EQ(QDError(), badPictErr);
  DisposeHandle(pic);

  for (int16_t size : {int16_t(0x7FFF), int16_t(2000), int16_t(-5)}) {
    SCOPED_TRACE(size);
    // Refilled on each pass so that ink left by an earlier size cannot satisfy the count below.
    fill(w, rgb(255, 255, 255));
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    TextSize(size);
    MoveTo(0, 19);
    EXPECT_NO_THROW(DrawString(reinterpret_cast<const unsigned char*>("\x05" "Hello")));
    // The huge sizes get no ink check, because their glyphs may fall outside a 40 x 20 port.
    if (size < 0) {  // the default size: the whole text is in view
      int ink = 0;
      for (uint32_t p : all_pixels(w)) ink += (p & 0xFFFFFF) != 0xFFFFFF;
      EXPECT_GT(ink, 0);
    }
  }
  TextSize(12);
}

}  // namespace
