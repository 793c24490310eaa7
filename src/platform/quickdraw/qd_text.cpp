// Text through Qt fonts, native drawing contexts and the string-rendering surface.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/text_encoding.h"

void qd_ensure_gui() {
  if (QCoreApplication::instance()) return;
  // Fonts need a GUI application; tests and tools may not have made one. Without a
  // display they work offscreen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "brixel";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

namespace {

QString qtext(const char* text, int count) {
  if (!text || count <= 0) return QString();
  return QString::fromStdString(text_encoding_macroman_to_utf8(std::string_view(text, size_t(count))));
}

QFont make_font(int16_t family, int16_t face, int16_t size) {
  QFont f;
  switch (family) {
    case kFontIDTimes:
      f.setFamily("DejaVu Serif");
      f.setStyleHint(QFont::Serif);
      break;
    case kFontIDMonaco:
    case kFontIDCourier:
      f.setFamily("DejaVu Sans Mono");
      f.setStyleHint(QFont::Monospace);
      break;
    default:
      f.setFamily("DejaVu Sans");
      f.setStyleHint(QFont::SansSerif);
  }
  f.setPixelSize(size > 0 ? std::min<int>(size, kQdMaxTextSize) : 12);
  f.setBold(face & bold);
  f.setItalic(face & italic);
  f.setUnderline(face & underline);
  f.setStretch((face & condense) ? QFont::Condensed : (face & extend) ? QFont::Expanded : 100);
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Drawing and measuring calls ask for their font every time, and windows select
// theirs again before every drawing: the few fonts made are kept, by what they were
// made from, so a text's font is the one its glyphs were kept under. Never
// destroyed: no font outlives the application.
template <typename Key, typename Make>
QFont kept_font(const Key& key, Make make) {
  static std::vector<std::pair<Key, QFont>>& fonts = *new std::vector<std::pair<Key, QFont>>;
  for (const auto& [k, f] : fonts)
    if (k == key) return f;
  if (fonts.size() >= 64) fonts.clear();
  fonts.emplace_back(key, make());
  return fonts.back().second;
}

QFont font_for(int16_t family, int16_t face, int16_t size) {
  qd_ensure_gui();
  return kept_font(std::make_tuple(family, face, size), [&] { return make_font(family, face, size); });
}

// The cache key of a font. QFont::key() writes the whole description out, sizes as
// decimals, each time: the few fonts the windows draw with are compared instead.
QString font_key(const QFont& font) {
  struct known {
    QFont font;
    QString key;
  };
  // Never destroyed: no font outlives the application.
  static known* seen = new known[8];
  static int next = 0;
  for (int i = 0; i < 8; ++i) {
    const known& k = seen[i];
    if (!k.key.isEmpty() && k.font == font && k.font.styleHint() == font.styleHint() &&
        k.font.hintingPreference() == font.hintingPreference())
      return k.key;
  }
  known& k = seen[next];
  next = (next + 1) % 8;
  k.font = font;
  k.key = font.key();
  return k.key;
}

// A text's advance and its font's ascent and descent. Windows measure and draw the
// same few texts at every step (the Output window's figures): the answers are kept,
// keyed by the font and the text, as the glyphs below are.
struct text_metrics {
  int advance, ascent, descent;
};

text_metrics measure(const QFont& font, const QString& s) {
  static std::unordered_map<QString, text_metrics> kept;
  const QString key = font_key(font) + QChar(1) + s;
  auto it = kept.find(key);
  if (it != kept.end()) return it->second;
  QFontMetrics fm(font);
  const text_metrics m{fm.horizontalAdvance(s), fm.ascent(), fm.descent()};
  if (kept.size() >= 4096) kept.clear();
  kept.emplace(key, m);
  return m;
}

// A text's glyph coverage over its box, and where in the box there is any.
struct text_ink {
  std::vector<uint8_t> mask;
  Rect ink{};  // in box coordinates; empty when nothing is covered
};

// The text that carries the ink: trailing spaces have none and, left to right,
// move no glyph before them, so they are not laid out again for the picture (the
// Output window pads its figures with blanks). Underlines and other decorations
// run under spaces too, so their texts are drawn whole.
QString inked_part(const QFont& font, const QString& s) {
  if (font.underline() || font.strikeOut() || font.overline() || qd_general_forced()) return s;
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1) == QChar(u' ')) --n;
  return s.left(n);
}

bool render_ink(const QFont& font, const QString& s, int base_h, int base_v, int w, int h, text_ink* out) {
  QImage img(w, h, QImage::Format_Grayscale8);
  if (img.isNull()) return false;
  out->mask.assign(size_t(w) * size_t(h), 0);
  out->ink = Rect{};
  const QString inked = inked_part(font, s);
  if (inked.isEmpty()) return true;
  img.fill(0);
  {
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(base_h, base_v, inked);
  }
  int top = h, left = w, bottom = 0, right = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = img.constScanLine(y);
    uint8_t* m = out->mask.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      if (line[x] < 128) continue;
      m[x] = 1;
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
      left = std::min(left, x);
      right = std::max(right, x + 1);
    }
  }
  if (top < bottom) out->ink = Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
  return true;
}

// Glyph coverage of a text drawn with its baseline's left end at `at` (port
// coordinates), as a mask over `box`, and the covered part in `ink_box`; false when
// none of it is visible. A text of a usual size is drawn whole and kept, keyed by the
// font and the text: windows draw the same texts again and again, clipped by their
// sections (the Output window's figures after every step); painting clips it. A
// larger one is drawn only where `visible`, so it costs no more than the port it
// lands in. `scratch` holds a mask that is not kept.
const text_ink* text_mask(const QFont& font, const QString& s, Point at, const Rect& visible, text_ink* scratch,
                          Rect* box, Rect* ink_box) {
  const text_metrics fm = measure(font, s);
  int pad = std::max(2, font.pixelSize() / 2);
  const long long whole_left = at.h - pad, whole_top = at.v - fm.ascent;
  const long long whole_right = whole_left + fm.advance + 2LL * pad, whole_bottom = whole_top + fm.ascent + fm.descent + 2;
  long long left = std::max<long long>(whole_left, visible.left), top = std::max<long long>(whole_top, visible.top);
  long long right = std::min<long long>(whole_right, visible.right);
  long long bottom = std::min<long long>(whole_bottom, visible.bottom);
  if (left >= right || top >= bottom) return nullptr;
  constexpr long long kKeptArea = 1 << 18;
  const bool keep = (whole_right - whole_left) * (whole_bottom - whole_top) <= kKeptArea && whole_left >= -32767 &&
                    whole_top >= -32767 && whole_right <= 32767 && whole_bottom <= 32767 && !qd_general_forced();
  if (keep) {
    left = whole_left;
    top = whole_top;
    right = whole_right;
    bottom = whole_bottom;
  }
  const int w = int(right - left), h = int(bottom - top);
  *box = Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
  auto placed = [&](const text_ink* t) {
    *ink_box = t->ink;
    if (!EmptyRect(ink_box)) OffsetRect(ink_box, int16_t(left), int16_t(top));
    return t;
  };
  const int base_h = int(at.h - left), base_v = int(at.v - top);
  if (!keep) return render_ink(font, s, base_h, base_v, w, h, scratch) ? placed(scratch) : nullptr;
  static std::unordered_map<QString, text_ink> kept;
  static size_t kept_bytes = 0;
  const QString key = font_key(font) + QChar(1) + s;
  auto it = kept.find(key);
  if (it == kept.end()) {
    text_ink drawn;
    if (!render_ink(font, s, base_h, base_v, w, h, &drawn)) return nullptr;
    if (kept.size() >= 1024 || kept_bytes + drawn.mask.size() > (16u << 20)) {
      kept.clear();
      kept_bytes = 0;
    }
    kept_bytes += drawn.mask.size();
    it = kept.emplace(key, std::move(drawn)).first;
  }
  return placed(&it->second);
}

std::vector<qd_span> box_spans(const Rect& r) {
  std::vector<qd_span> s;
  for (int y = r.top; y < r.bottom; ++y) s.push_back({y, r.left, r.right});
  return s;
}

qd_text_trace_proc g_text_trace = nullptr;

void draw_text_at(CGrafPtr port, const QFont& font, const QString& s, Point at, int mode,
                  uint32_t fg, uint32_t bg) {
  if (s.isEmpty()) return;
  std::vector<Rect> clip = qd_port_clip_rects(port);
  if (clip.empty()) return;
  Rect visible = clip[0];
  for (const Rect& r : clip) {
    visible.top = std::min(visible.top, r.top);
    visible.left = std::min(visible.left, r.left);
    visible.bottom = std::max(visible.bottom, r.bottom);
    visible.right = std::max(visible.right, r.right);
  }
  text_ink scratch;
  qd_ink ink;
  const text_ink* drawn = text_mask(font, s, at, visible, &scratch, &ink.mask_rect, &ink.ink_rect);
  if (g_text_trace) {
    // Trailing blanks are padding that covers an earlier, longer text: not text.
    QString text = s;
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    const text_metrics fm = measure(font, text);
    const Rect box{int16_t(at.v - fm.ascent), at.h, int16_t(at.v + fm.descent), int16_t(at.h + fm.advance)};
    const Rect everywhere{-32000, -32000, 32000, 32000};
    text_ink whole;
    Rect whole_box{}, whole_ink{};
    if (text.isEmpty() || !text_mask(font, text, at, everywhere, &whole, &whole_box, &whole_ink)) whole_ink = Rect{};
    g_text_trace(port, text.toStdString(), box, whole_ink, visible);
  }
  if (!drawn) return;
  ink.ink_known = true;
  ink.mask = &drawn->mask;
  qd_paint_spans(port, box_spans(ink.mask_rect), mode, ink, fg, bg);
}

void record_u16(uint16_t op, int16_t v) {
  uint8_t b[2];
  bytes_put_u16be(b, uint16_t(v));
  qd_record_op(op, b, 2);
}

}  // namespace

void qd_set_text_trace(qd_text_trace_proc proc) { g_text_trace = proc; }

QFont qd_port_font(CGrafPtr port) {
  if (!port) return font_for(applicationFont, normal, 12);
  return font_for(port->txFont, port->txFace, port->txSize);
}

void TextFont(int16_t font) {
  qd_current_port()->txFont = font;
  record_u16(0x0003, font);
}

void TextFace(int16_t face) {
  qd_current_port()->txFace = face;
  uint8_t b = uint8_t(face);
  qd_record_op(0x0004, &b, 1);
}

void TextMode(int16_t mode) {
  qd_current_port()->txMode = mode;
  record_u16(0x0005, mode);
}

void TextSize(int16_t size) {
  qd_current_port()->txSize = size;
  record_u16(0x000D, size);
}

void GetFontInfo(FontInfo* info) {
  QFontMetrics fm(qd_port_font(qd_current_port()));
  info->ascent = int16_t(fm.ascent());
  info->descent = int16_t(fm.descent());
  info->widMax = int16_t(fm.maxWidth());
  info->leading = int16_t(std::max(0, fm.leading()));
}

void GetFNum(ConstStr255Param name, int16_t* familyID) {
  std::string n(reinterpret_cast<const char*>(name + 1), name[0]);
  static const struct {
    const char* name;
    int16_t id;
  } kFamilies[] = {{"Chicago", systemFont}, {"Geneva", kFontIDGeneva}, {"Monaco", kFontIDMonaco},
                   {"Times", kFontIDTimes}, {"Helvetica", kFontIDHelvetica},
                   {"Courier", kFontIDCourier}};
  *familyID = 0;
  for (auto& f : kFamilies)
    if (n == f.name) *familyID = f.id;
}

void DrawText(const void* text, int16_t firstByte, int16_t byteCount) {
  if (!text || byteCount <= 0) return;
  CGrafPtr port = qd_current_port();
  const char* bytes = static_cast<const char*>(text) + firstByte;
  qd_record_text(port->pnLoc, reinterpret_cast<const uint8_t*>(bytes), byteCount);
  QFont font = qd_port_font(port);
  QString s = qtext(bytes, byteCount);
  if (port->pnVis >= 0)
    draw_text_at(port, font, s, port->pnLoc, port->txMode, qd_rgb8(port->rgbFgColor),
                 qd_rgb8(port->rgbBkColor));
  port->pnLoc.h = int16_t(port->pnLoc.h + measure(font, s).advance);
}

void DrawString(ConstStr255Param s) {
  if (s) DrawText(s + 1, 0, s[0]);
}

void DrawChar(int16_t ch) {
  char c = char(ch);
  DrawText(&c, 0, 1);
}

int16_t TextWidth(const void* text, int16_t firstByte, int16_t byteCount) {
  if (!text || byteCount <= 0) return 0;
  return int16_t(measure(qd_port_font(qd_current_port()), qtext(static_cast<const char*>(text) + firstByte, byteCount)).advance);
}

int16_t StringWidth(ConstStr255Param s) { return s ? TextWidth(s + 1, 0, s[0]) : 0; }

int16_t CharWidth(int16_t ch) {
  char c = char(ch);
  return TextWidth(&c, 0, 1);
}

// ---------------------------------------------------------------------------
// Native drawing contexts

struct qd_dc {
  struct state {
    uint8_t bk[3];
    int pen_h, pen_v;
    bool has_clip;
    Rect clip;
    bool has_font;
    QFont font;
  };
  CGrafPtr port = nullptr;
  state cur{{255, 255, 255}, 0, 0, false, Rect{}, false, QFont()};
  std::vector<state> saved;
};

qd_dc* qd_dc_new(CGrafPtr port) {
  auto* dc = new qd_dc;
  dc->port = port;
  return dc;
}

void qd_dc_dispose(qd_dc* dc) {
  if (dc && dc->port && dc->port->qd->dc == dc) dc->port->qd->dc = nullptr;
  delete dc;
}

CGrafPtr qd_dc_port(qd_dc* dc) { return dc ? dc->port : nullptr; }
qd_dc* qd_port_dc(CGrafPtr port) { return port ? port->qd->dc : nullptr; }
void qd_port_set_dc(CGrafPtr port, qd_dc* dc) {
  if (port) port->qd->dc = dc;
}

void qd_dc_set_back_color(qd_dc* dc, uint8_t r, uint8_t g, uint8_t b) {
  if (!dc) return;
  dc->cur.bk[0] = r;
  dc->cur.bk[1] = g;
  dc->cur.bk[2] = b;
}

void qd_dc_get_back_color(qd_dc* dc, uint8_t* r, uint8_t* g, uint8_t* b) {
  if (!dc) return;
  *r = dc->cur.bk[0];
  *g = dc->cur.bk[1];
  *b = dc->cur.bk[2];
}

void qd_dc_move_to(qd_dc* dc, int h, int v) {
  if (!dc) return;
  dc->cur.pen_h = h;
  dc->cur.pen_v = v;
}

void qd_dc_get_pen(qd_dc* dc, int* h, int* v) {
  if (!dc) return;
  *h = dc->cur.pen_h;
  *v = dc->cur.pen_v;
}

int qd_dc_save(qd_dc* dc) {
  if (!dc) return 0;
  dc->saved.push_back(dc->cur);
  return int(dc->saved.size());
}

bool qd_dc_restore(qd_dc* dc, int level) {
  if (!dc || level <= 0 || level > int(dc->saved.size())) return false;
  dc->cur = dc->saved[size_t(level - 1)];
  dc->saved.resize(size_t(level - 1));
  return true;
}

void qd_dc_intersect_clip(qd_dc* dc, const Rect& r) {
  if (!dc) return;
  if (dc->cur.has_clip) {
    Rect s;
    SectRect(&dc->cur.clip, &r, &s);
    dc->cur.clip = s;
  } else {
    dc->cur.clip = r;
    dc->cur.has_clip = true;
  }
}

bool qd_dc_get_clip(qd_dc* dc, Rect* r) {
  if (!dc || !dc->cur.has_clip) return false;
  *r = dc->cur.clip;
  return true;
}

void qd_dc_select_font(qd_dc* dc, const std::string& family, int pixel_height, bool b, bool i) {
  if (!dc) return;
  qd_ensure_gui();
  dc->cur.font = kept_font(std::make_tuple(family, pixel_height, b, i), [&] {
    QFont f(QString::fromStdString(family));
    f.setPixelSize(std::max(1, pixel_height));
    f.setBold(b);
    f.setItalic(i);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
  });
  dc->cur.has_font = true;
}

namespace {
QFont dc_font(qd_dc* dc) { return dc->cur.has_font ? dc->cur.font : qd_port_font(dc->port); }
}  // namespace

int qd_dc_text_extent(qd_dc* dc, const char* text, int count) {
  if (!dc || !text || count <= 0) return 0;
  return measure(dc_font(dc), qtext(text, count)).advance;
}

void qd_dc_text_out(qd_dc* dc, int x, int baseline_y, const char* text, int count, uint8_t r,
                    uint8_t g, uint8_t b) {
  if (!dc || !dc->port || !text || count <= 0) return;
  CGrafPtr port = dc->port;
  // The context clips by its own rectangle, not by the port's clip region.
  RgnHandle saved = NewRgn();
  if (!saved) return;
  CopyRgn(port->clipRgn, saved);
  if (dc->cur.has_clip)
    RectRgn(port->clipRgn, &dc->cur.clip);
  else
    SetRectRgn(port->clipRgn, -32767, -32767, 32767, 32767);
  uint32_t fg = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  draw_text_at(port, dc_font(dc), qtext(text, count), Point{int16_t(baseline_y), int16_t(x)},
               srcOr, fg, 0xFFFFFF);
  CopyRgn(saved, port->clipRgn);
  DisposeRgn(saved);
}

// ---------------------------------------------------------------------------
// String-rendering surface

struct qd_text_surface {
  QImage image;  // top-down while drawing
  QFont font;
  RGBColor text{0, 0, 0};
  RGBColor back{0xFFFF, 0xFFFF, 0xFFFF};
  std::vector<uint8_t> bottom_up;
};

qd_text_surface* qd_text_surface_new(int width, int height) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
  qd_ensure_gui();
  auto* s = new qd_text_surface;
  s->image = QImage(width, height, QImage::Format_ARGB32);
  if (s->image.isNull()) {
    delete s;
    return nullptr;
  }
  s->image.fill(QColor(255, 255, 255, 255));
  s->font = font_for(applicationFont, normal, 12);
  return s;
}

void qd_text_surface_dispose(qd_text_surface* s) { delete s; }

void qd_text_surface_set_font(qd_text_surface* s, const std::string& family, int pixel_height,
                              bool b) {
  if (!s) return;
  QFont f(QString::fromStdString(family));
  f.setPixelSize(std::max(1, pixel_height));
  f.setBold(b);
  s->font = f;
}

void qd_text_surface_set_colors(qd_text_surface* s, RGBColor text, RGBColor back) {
  if (!s) return;
  s->text = text;
  s->back = back;
  s->image.fill(QColor(back.red >> 8, back.green >> 8, back.blue >> 8, 255));
}

void qd_text_surface_draw(qd_text_surface* s, int x, int y, const char* text, int count) {
  if (!s || !text || count <= 0) return;
  QPainter p(&s->image);
  p.setFont(s->font);
  p.setPen(QColor(s->text.red >> 8, s->text.green >> 8, s->text.blue >> 8));
  p.drawText(x, y, qtext(text, count));
}

int qd_text_surface_extent(qd_text_surface* s, const char* text, int count) {
  if (!s || !text || count <= 0) return 0;
  return QFontMetrics(s->font).horizontalAdvance(qtext(text, count));
}

void qd_text_surface_metrics(qd_text_surface* s, int* ascent, int* descent, int* leading) {
  if (!s) return;
  QFontMetrics fm(s->font);
  *ascent = fm.ascent();
  *descent = fm.descent();
  *leading = std::max(0, fm.leading());
}

const uint8_t* qd_text_surface_bits(qd_text_surface* s) {
  if (!s) return nullptr;
  int h = s->image.height(), rb = int(s->image.bytesPerLine());
  s->bottom_up.resize(size_t(h) * size_t(rb));
  // Format_ARGB32 lies in memory as B, G, R, A on this little-endian machine.
  for (int y = 0; y < h; ++y)
    std::memcpy(s->bottom_up.data() + size_t(h - 1 - y) * size_t(rb), s->image.constScanLine(y),
                size_t(rb));
  return s->bottom_up.data();
}

int qd_text_surface_row_bytes(qd_text_surface* s) { return s ? int(s->image.bytesPerLine()) : 0; }

OSErr qd_text_surface_to_gworld(qd_text_surface* s, GWorldPtr* world) {
  if (!s || !world) return paramErr;
  Rect r{0, 0, int16_t(s->image.height()), int16_t(s->image.width())};
  OSErr err = NewGWorld(world, 32, &r, nullptr, nullptr, 0);
  if (err != noErr) return err;
  const uint8_t* bits = qd_text_surface_bits(s);
  PixMapHandle pm = GetGWorldPixMap(*world);
  int rb = GetPixRowBytes(pm), srb = qd_text_surface_row_bytes(s);
  for (int y = 0; y < r.bottom; ++y)
    std::memcpy(GetPixBaseAddr(pm) + size_t(y) * size_t(rb), bits + size_t(y) * size_t(srb),
                size_t(r.right) * 4);
  return noErr;
}
