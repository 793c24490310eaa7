// GDI stand-in: system colours, brushes, pens, text and bitmaps drawn with QPainter
// on the Format_RGB32 surface behind a device context.
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

// Draws into the QImage behind a device context, with a painter that lives for one call. Font,
// text colour and background mode belong to the context, and the functions that change them return
// the old value so that a caller can put it back. Brushes, pens, icons and image lists are small
// heap objects freed by their own delete calls. An icon handle holds only a resource id; its
// picture is loaded and plotted through a temporary QuickDraw port when an image list or a QIcon
// needs it.
struct HBRUSH__ {
  COLORREF color;
  // True for entries of GetSysColorBrush's static table, which DeleteBrush must refuse to free.
  bool shared;
};

struct HPEN__ {
  int style;
  int width;
  COLORREF color;
};

struct HICON__ {
  std::string name;
  SInt16 id;  // of its 'cicn'
};

struct HIMAGELIST__ {
  int cx, cy;
  // Goes up with each push to images, so it equals the vector's size and is the next free index.
  int count;
  std::vector<QImage> images;  // each icon drawn at the list's size, on the window colour
};

namespace {

QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The classic light scheme, so pixels a test reads are the same on every desktop.
COLORREF sys_color(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(10, 36, 106);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(212, 208, 200);
    default: return RGB(0, 0, 0);
  }
}

// With no font selected, Qt's default font is used for both measuring and drawing.
QFont dc_font(HDC dc) {
  HFONT f = win32_dc_font(dc);
  return f ? win32_font(f) : QFont();
}

// A negative length means the text ends at its NUL; otherwise exactly that many bytes are read and
// no NUL is needed.
QString dc_text(const char* text, int length) {
  if (!text) return {};
  size_t n = length < 0 ? std::strlen(text) : size_t(length);
  return win32_text_to_qt(std::string(text, n));
}

}  // namespace

COLORREF GetSysColor(int index) { return sys_color(index); }

HBRUSH GetSysColorBrush(int index) {
  static HBRUSH__ brushes[32];
  if (index < 0 || index >= 32) return nullptr;
  // The entry is filled again on each call, but its address stays the same, so handles given out
  // earlier remain valid.
  brushes[index] = HBRUSH__{sys_color(index), true};
  return &brushes[index];
}

HBRUSH CreateSolidBrush(COLORREF color) { return new HBRUSH__{color, false}; }

BOOL DeleteBrush(HBRUSH brush) {
  if (!brush || brush->shared) return 0;
  delete brush;
  return 1;
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
  QImage* img = win32_dc_image(dc);
  if (!img || !r || !brush) return 0;
  QPainter p(img);
  // Right and bottom are exclusive: left 10 and right 20 fill ten columns, 10 to 19.
  p.fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), qcolor(brush->color));
  return 1;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  return new HPEN__{style, std::max(width, 1), color};
}

BOOL DeletePen(HPEN pen) {
  delete pen;
  return pen ? 1 : 0;
}

void GdiLine(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
  QImage* img = win32_dc_image(dc);
  if (!img || !pen) return;
  // A pen of width w covers w pixels across the line, from the line's own
  // coordinate onward as the raster engine places them.
  QPainter p(img);
  int w = pen->width;
  QColor c = qcolor(pen->color);
  // Upright and level lines are filled as rectangles to get exact pixels. Width 3 at x 10 starts
  // at 10 - 1 and covers columns 9 to 11; the larger end coordinate is left out, so y 0 to 5
  // paints rows 0 to 4 in either direction.
  if (x1 == x2) {
    int top = std::min(y1, y2), bottom = std::max(y1, y2);
    p.fillRect(QRect(x1 - w / 2, top, w, bottom - top), c);
  } else if (y1 == y2) {
    int left = std::min(x1, x2), right = std::max(x1, x2);
    p.fillRect(QRect(left, y1 - w / 2, right - left, w), c);
  } else {
    p.setPen(QPen(c, w));
    p.drawLine(x1, y1, x2, y2);
  }
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  COLORREF old = win32_dc_text_color(dc);
  win32_dc_set_text_color(dc, color);
  return old;
}

COLORREF GetTextColor(HDC dc) { return win32_dc_text_color(dc); }

int SetBkMode(HDC dc, int mode) {
  int old = win32_dc_bk_mode(dc);
  win32_dc_set_bk_mode(dc, mode);
  return old;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
  if (!dc || !size) return 0;
  QFontMetrics fm(dc_font(dc));
  size->cx = fm.horizontalAdvance(dc_text(text, length));
  // The font's line height, whatever the text, so an empty string still has a height.
  size->cy = fm.height();
  return 1;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  if (!dc || !metrics) return 0;
  QFontMetrics fm(dc_font(dc));
  metrics->tmHeight = fm.height();
  metrics->tmAscent = fm.ascent();
  metrics->tmDescent = fm.descent();
  // Qt may report a negative leading for some fonts; it is raised to 0.
  metrics->tmExternalLeading = std::max(0, fm.leading());
  return 1;
}

HFONT SelectFont(HDC dc, HFONT font) {
  HFONT old = win32_dc_font(dc);
  win32_dc_set_font(dc, font);
  return old;
}

int DrawTextA(HDC dc, const char* text, int length, RECT* r, UINT format) {
  QImage* img = win32_dc_image(dc);
  if (!img || !r) return 0;
  QString s = dc_text(text, length);
  QPainter p(img);
  p.setFont(dc_font(dc));
  QFontMetrics fm(p.font());
  QRect box(r->left, r->top, r->right - r->left, r->bottom - r->top);
  // Qt is told not to clip because the painter's own clip rectangle, set below, does it.
  int flags = Qt::TextSingleLine | Qt::TextDontClip;
  flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
  // Unless DT_NOPREFIX is given, an ampersand is not drawn but underlines the letter after it.
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  p.setClipRect(box);
  // Must come before the text, or it would cover it. Only the area the text takes is filled, not
  // the whole box.
  if (win32_dc_bk_mode(dc) == OPAQUE) {
    QRect used = p.boundingRect(box, flags, s);
    p.fillRect(used, Qt::white);
  }
  p.setPen(qcolor(win32_dc_text_color(dc)));
  p.drawText(box, flags, s);
  // The result is the height of one line, not of the rectangle.
  return fm.height();
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
  QImage* img = win32_dc_image(dc);
  if (!img || !r || r->right <= r->left || r->bottom <= r->top) return 0;
  // Dotted, drawn by inverting every other pixel of the outline.
  for (int x = r->left; x < r->right; ++x)
    for (int y : {r->top, r->bottom - 1})
      if (((x + y) & 1) == 0 && img->valid(x, y)) img->setPixel(x, y, img->pixel(x, y) ^ 0x00ffffff);
  // The sides start one row in and stop one row short, because the loop above has already inverted
  // the corners and a second inversion would undo them. For the same reason, drawing the whole
  // rectangle twice restores the picture.
  for (int y = r->top + 1; y < r->bottom - 1; ++y)
    for (int x : {r->left, r->right - 1})
      if (((x + y) & 1) == 0 && img->valid(x, y)) img->setPixel(x, y, img->pixel(x, y) ^ 0x00ffffff);
  return 1;
}

int SetDIBitsToDevice(HDC dc, int x, int y, int width, int height, const void* bits,
                      const BITMAPINFOHEADER* header) {
  QImage* img = win32_dc_image(dc);
  if (!img || !bits || !header || header->biBitCount != 32 || width <= 0 || height <= 0) return 0;
  int bw = header->biWidth, bh = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // A request larger than the bitmap is cut to it: 20 columns of a 10-wide bitmap copy 10.
  width = std::min(width, bw);
  height = std::min(height, bh);
  const auto* src = static_cast<const uint8_t*>(bits);
  size_t row_bytes = size_t(bw) * 4;
  for (int j = 0; j < height; ++j) {
    int ty = y + j;
    if (ty < 0 || ty >= img->height()) continue;
    // A positive height means the rows are stored bottom-up: with 4 rows, the top line (j = 0)
    // comes from row 3. A negative height means they are stored top-down.
    int sy = header->biHeight > 0 ? bh - 1 - j : j;
    const uint8_t* sp = src + size_t(sy) * row_bytes;
    auto* dp = reinterpret_cast<QRgb*>(img->scanLine(ty));
    for (int i = 0; i < width; ++i) {
      int tx = x + i;
      if (tx < 0 || tx >= img->width()) continue;
      // Source bytes run blue, green, red; the fourth is ignored.
      dp[tx] = qRgb(sp[i * 4 + 2], sp[i * 4 + 1], sp[i * 4]);
    }
  }
  return height;
}

// ---- image lists ----

HICON LoadIconA(HINSTANCE, const char* name) {
  Handle h = win32_named_resource(FOUR_CC("cicn"), name);
  if (!h) return nullptr;
  SInt16 id = 0;
  ResType type = 0;
  GetResInfo(h, &id, &type, nullptr);
  // The handle was needed only for its id; GetCIcon loads the icon from that later.
  ReleaseResource(h);
  return new HICON__{name, id};
}

QIcon win32_named_icon(const char* name) {
  QIcon icon;
  if (!name) return icon;
  HICON h = LoadIconA(nullptr, name);
  if (!h) return icon;
  CIconHandle ci = GetCIcon(h->id);
  delete h;
  if (!ci) return icon;
  // Drawn once on white and once on black: where the two differ the mask left the
  // background, which becomes transparent.
  QImage on[2];
  const QRgb grounds[2] = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
  for (int i = 0; i < 2; ++i) {
    on[i] = QImage(16, 16, QImage::Format_RGB32);
    on[i].fill(grounds[i]);
    CGrafPtr was = nullptr;
    GetPort(&was);
    CGrafPtr port = qd_port_new_on_image(&on[i]);
    SetPort(port);
    Rect r{0, 0, 16, 16};
    PlotCIcon(&r, ci);
    // The former port is made current again before ours is disposed of, so that the current port
    // is not left pointing at a dead one.
    SetPort(was);
    DisposePort(port);
  }
  DisposeCIcon(ci);
  QImage out(16, 16, QImage::Format_ARGB32);
  // A red pixel comes out red on both grounds and is kept opaque; an unpainted one is white on one
  // and black on the other, and becomes 0, fully transparent.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      out.setPixel(x, y, on[0].pixel(x, y) == on[1].pixel(x, y) ? (on[0].pixel(x, y) | 0xFF000000u) : 0u);
  icon.addPixmap(QPixmap::fromImage(out));
  return icon;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  return new HIMAGELIST__{cx, cy, 0, {}};
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  delete list;
  return list ? 1 : 0;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  if (!list || !icon) return -1;
  QImage image(list->cx, list->cy, QImage::Format_RGB32);
  image.fill(qcolor(sys_color(COLOR_WINDOW)));
  // If the icon cannot be loaded, the blank window-coloured cell is still added, so the caller
  // gets a valid index.
  if (CIconHandle ci = GetCIcon(icon->id)) {
    CGrafPtr was = nullptr;
    GetPort(&was);
    CGrafPtr port = qd_port_new_on_image(&image);
    SetPort(port);
    // A Rect runs top, left, bottom, right, hence the height before the width.
    Rect r{0, 0, int16_t(list->cy), int16_t(list->cx)};
    PlotCIcon(&r, ci);
    SetPort(was);
    DisposePort(port);
    DisposeCIcon(ci);
  }
  list->images.push_back(image);
  return list->count++;
}

// The pointer goes into the list's vector, so it holds only until the next icon is added or the
// list is destroyed.
const QImage* win32_image_list_image(HIMAGELIST list, int index) {
  if (!list || index < 0 || size_t(index) >= list->images.size()) return nullptr;
  return &list->images[size_t(index)];
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!list) return 0;
  if (cx) *cx = list->cx;
  if (cy) *cy = list->cy;
  return 1;
}

int ImageList_GetImageCount(HIMAGELIST list) { return list ? list->count : 0; }
