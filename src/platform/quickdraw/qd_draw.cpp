// Pen, patterns, transfer modes, shapes, pixels and clipping.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

// Turns shapes, lines and regions into horizontal pixel spans and paints them into the current
// port's pixels. Shape calls build half-open row spans, then draw() picks ink, mode and colours by
// verb, and qd_paint_spans() normalizes, clips and writes them. Pen, background pattern and clip
// live in the port, so a setter affects later calls on that port only. Calls with an opcode also
// hand it to the picture recorder, settings ahead of the shape that depends on them. Single pixel
// access bypasses the spans, and scrolling is built from the clip, copy and erase calls.
const Pattern qd_pat_black{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const Pattern qd_pat_white{{0, 0, 0, 0, 0, 0, 0, 0}};
const Pattern qd_pat_gray{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
const Pattern qd_pat_ltGray{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
const Pattern qd_pat_dkGray{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};

// ---------------------------------------------------------------------------
// Transfer modes

namespace {

inline int ch(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
// Clamping keeps a channel result outside 0..255 from spilling into its neighbour. The top byte of
// the packed colour is always zero.
inline uint32_t pack(int r, int g, int b) {
  return (uint32_t(std::clamp(r, 0, 255)) << 16) | (uint32_t(std::clamp(g, 0, 255)) << 8) |
         uint32_t(std::clamp(b, 0, 255));
}

// Applies f to red, green and blue separately. The operand colour is split the same way, so a
// blend weight or a pin limit can differ for each channel.
template <typename F>
uint32_t per_channel(uint32_t s, uint32_t d, uint32_t op, F f) {
  return pack(f(ch(s, 16), ch(d, 16), ch(op, 16)), f(ch(s, 8), ch(d, 8), ch(op, 8)),
              f(ch(s, 0), ch(d, 0), ch(op, 0)));
}

}  // namespace

// Combines source s with destination d one channel at a time, with op as the weight or limit. The
// caller must test *skip before storing, because only the transparent case sets it, and the
// returned colour is then not to be written.
uint32_t qd_arith(int mode, uint32_t s, uint32_t d, uint32_t op, uint32_t bg, bool* skip) {
  *skip = false;
  switch (mode) {
    case blend:
      // The weight 255 gives pure source and 0 pure destination; adding 127 rounds to nearest.
      // With a=200, b=100, w=128 the sum is 25600 + 12700 + 127 = 38427, which divides to 150.
      return per_channel(s, d, op, [](int a, int b, int w) { return (a * w + b * (255 - w) + 127) / 255; });
    case addPin:
      return per_channel(s, d, op, [](int a, int b, int p) { return std::min(a + b, p); });
    case addOver:
      // Wraps instead of saturating: 200 + 100 = 300 becomes 44. The mask must come before pack(),
      // whose clamp would otherwise turn it into 255.
      return per_channel(s, d, op, [](int a, int b, int) { return (a + b) & 0xFF; });
    case subPin:
      // The source is taken away from the destination, and the operand is a floor here, where
      // addPin uses it as a ceiling.
      return per_channel(s, d, op, [](int a, int b, int p) { return std::max(b - a, p); });
    case subOver:
      // A negative difference wraps too: 50 - 100 = -50 becomes 206.
      return per_channel(s, d, op, [](int a, int b, int) { return (b - a) & 0xFF; });
    case addMax:
      return per_channel(s, d, op, [](int a, int b, int) { return std::max(a, b); });
    case adMin:
      return per_channel(s, d, op, [](int a, int b, int) { return std::min(a, b); });
    case transparent:
      if ((s & 0xFFFFFF) == (bg & 0xFFFFFF)) *skip = true;
      return s;
    default:
      return s;
  }
}

// Paints the spans through the port's clip. Shapes, lines and masked ink share this path, with ink
// deciding which pixels count as on. Without a mask or a pattern every pixel is on. A port with no
// pixels to reach is left alone without an error.
void qd_paint_spans(CGrafPtr port, const std::vector<qd_span>& in, int mode, const qd_ink& ink,
                    uint32_t fg, uint32_t bg) {
  qd_pixels px;
  if (!qd_port_pixels(port, &px)) return;
  // Source modes 0..7 are folded onto the pattern modes 8..15, so the switch below needs only one
  // set of cases.
  if (mode < 8) mode += 8;
  if (mode == ditherCopy) mode = patCopy;
  bool invert_ink = mode >= notPatCopy && mode <= notPatBic;
  // Each not mode lies 4 above its plain partner, so notPatCopy (12) becomes patCopy (8) with the
  // ink inverted.
  int base = invert_ink ? mode - 4 : mode;
  // The caller's list is const, so a copy is normalized. Overlapping spans have to be merged,
  // since a pixel visited twice under patXor would flip back.
  std::vector<qd_span> spans = in;
  qd_spans_normalize(&spans);
  std::vector<Rect> clip = qd_port_clip_rects(port);
  // A text's box is mostly blank (its padding, the space between glyphs): where the
  // mode leaves uncovered pixels alone, only the covered part is visited.
  const bool uncovered_kept = !invert_ink && base != patCopy;
  // The shortcut is wrong for copy and the not modes: they also write pixels where the mask is
  // off, so they need the full clip.
  if (ink.mask && ink.ink_known && uncovered_kept && !qd_general_forced()) {
    std::vector<Rect> inked;
    for (const Rect& r : clip) {
      Rect s;
      if (SectRect(&r, &ink.ink_rect, &s)) inked.push_back(s);
    }
    clip = std::move(inked);
  }
  spans = qd_spans_clip(spans, clip);
  if (!spans.empty()) {
    // Clipped spans are never empty: their box is their extremes.
    int top = spans.front().y, bottom = top + 1, left = spans.front().x0, right = spans.front().x1;
    for (const qd_span& sp : spans) {
      top = std::min(top, sp.y);
      bottom = std::max(bottom, sp.y + 1);
      left = std::min(left, sp.x0);
      right = std::max(right, sp.x1);
    }
    // One box covers all the spans, so it can include pixels that are not written. It is reported
    // before the first write.
    qd_pixels_drawn(px, Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)});
  }
  uint32_t fg_raw = qd_rgb_to_raw(px, fg), bg_raw = qd_rgb_to_raw(px, bg);
  // Exclusive-or works on raw values: flipping every bit of the mask inverts a pixel, and doing it
  // again restores it.
  uint32_t xor_mask = qd_raw_mask(px);
  uint32_t op = qd_rgb8(port->rgbOpColor), hil = qd_rgb8(port->rgbHiliteColor);
  // Copy, or and bic on a 32-bit surface store one of two fixed pixels: each is made
  // once, by qd_put_raw into a one-pixel view, and stored whole.
  const bool direct = (px.layout == qd_layout_argb32 || px.layout == qd_layout_bgrx32) &&
                      (base == patCopy || base == patOr || base == patBic) && !qd_general_forced();
  uint8_t fg_px[4], bg_px[4];
  if (direct) {
    // Copying px keeps its layout, so qd_put_raw produces the same byte order as on the real
    // surface.
    qd_pixels one = px;
    one.bounds = Rect{0, 0, 1, 1};
    one.row_bytes = 4;
    one.base = fg_px;
    qd_put_raw(one, 0, 0, fg_raw);
    one.base = bg_px;
    qd_put_raw(one, 0, 0, bg_raw);
  }
  // The ink at a pixel: the mask's bit, the pattern's, or on; inverted for the not modes.
  auto ink_bit = [&](int x, int y, int prow) {
    bool bit = true;
    if (ink.mask) {
      // The mask is stored row by row, one entry per pixel of mask_rect. A pixel outside that
      // rectangle counts as off, which a not mode then turns on.
      int mx = x - ink.mask_rect.left, my = y - ink.mask_rect.top;
      int mw = ink.mask_rect.right - ink.mask_rect.left;
      bit = mx >= 0 && my >= 0 && mx < mw && y < ink.mask_rect.bottom &&
            (*ink.mask)[size_t(my) * size_t(mw) + size_t(mx)] != 0;
    } else if (ink.pattern) {
      // Bit 7 is the leftmost pixel. The pattern is anchored to the surface's corner and not to
      // the shape, so adjoining shapes join without a seam. With bounds.left = 0, x = 12 gives
      // column 4, which is bit 3.
      bit = (ink.pattern->pat[prow] >> (7 - ((x - px.bounds.left) & 7))) & 1;
    }
    return bit != invert_ink;
  };
  for (const qd_span& s : spans) {
    int prow = (s.y - px.bounds.top) & 7;
    if (direct) {
      // From here pixels are stored through the pointer with no bounds check, so this relies on
      // the spans having been clipped.
      uint8_t* row = px.base + size_t(s.y - px.bounds.top) * size_t(px.row_bytes) + size_t(s.x0 - px.bounds.left) * 4;
      // A pattern row qualifies only when its eight bits are all equal, so one pattern can have
      // both solid and mixed rows.
      const bool solid_row = !ink.mask && (!ink.pattern || ink.pattern->pat[prow] == 0xFF || ink.pattern->pat[prow] == 0);
      if (solid_row) {
        // Solid ink (erasing, painting a rectangle, a plain pattern's row): one pixel
        // along the whole span.
        const bool bit = (!ink.pattern || ink.pattern->pat[prow] == 0xFF) != invert_ink;
        // In or and bic modes an off row changes nothing; copy still has to lay down the
        // background.
        if (base != patCopy && !bit) continue;
        const uint8_t* one = base == patCopy ? (bit ? fg_px : bg_px) : base == patOr ? fg_px : bg_px;
        uint32_t v;
        std::memcpy(&v, one, 4);
        for (int x = s.x0; x < s.x1; ++x, row += 4) std::memcpy(row, &v, 4);
        continue;
      }
      if (ink.mask) {
        // A text's coverage: the mask's row read straight along the span.
        const Rect& m = ink.mask_rect;
        const int mw = m.right - m.left;
        // A null row stands for a line above or below the mask, so no address outside the mask's
        // data is formed. Coverage then reads as off along the whole span.
        const uint8_t* mrow = s.y >= m.top && s.y < m.bottom ? ink.mask->data() + size_t(s.y - m.top) * size_t(mw) : nullptr;
        for (int x = s.x0; x < s.x1; ++x, row += 4) {
          const bool bit = (mrow && x >= m.left && x < m.right && mrow[x - m.left] != 0) != invert_ink;
          if (base == patCopy) std::memcpy(row, bit ? fg_px : bg_px, 4);
          else if (bit) std::memcpy(row, base == patOr ? fg_px : bg_px, 4);
        }
        continue;
      }
      for (int x = s.x0; x < s.x1; ++x, row += 4) {
        const bool bit = ink_bit(x, s.y, prow);
        if (base == patCopy) std::memcpy(row, bit ? fg_px : bg_px, 4);
        else if (bit) std::memcpy(row, base == patOr ? fg_px : bg_px, 4);
      }
      continue;
    }
    for (int x = s.x0; x < s.x1; ++x) {
      const bool bit = ink_bit(x, s.y, prow);
      // Slow path for other layouts, for modes that read the destination, and for when the general
      // path is forced.
      switch (base) {
        case patCopy: qd_put_raw(px, x, s.y, bit ? fg_raw : bg_raw); break;
        case patOr: if (bit) qd_put_raw(px, x, s.y, fg_raw); break;
        case patXor: if (bit) qd_put_raw(px, x, s.y, qd_get_raw(px, x, s.y) ^ xor_mask); break;
        case patBic: if (bit) qd_put_raw(px, x, s.y, bg_raw); break;
        // Swaps the background and highlight colours where the ink is on. Pixels of any other
        // colour, such as text, stay as they are.
        case hilite: {
          if (!bit) break;
          uint32_t d = qd_raw_to_rgb(px, qd_get_raw(px, x, s.y));
          if (d == bg) qd_put_raw(px, x, s.y, qd_rgb_to_raw(px, hil));
          else if (d == hil) qd_put_raw(px, x, s.y, bg_raw);
          break;
        }
        default: {
          // Arithmetic modes: the pattern gives the source colour at each pixel.
          if (ink.mask && !bit) break;
          // With a mask, uncovered pixels are left out above. With a pattern, off bits still take
          // part and use the background colour as their source.
          bool skip;
          uint32_t d = qd_raw_to_rgb(px, qd_get_raw(px, x, s.y));
          uint32_t r = qd_arith(base, bit ? fg : bg, d, op, bg, &skip);
          if (!skip) qd_put_raw(px, x, s.y, qd_rgb_to_raw(px, r));
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Shapes as spans

namespace {

// One span a row with the right edge excluded. A rectangle whose bottom is not below its top gives
// no spans.
std::vector<qd_span> rect_spans(const Rect& r) {
  std::vector<qd_span> s;
  for (int y = r.top; y < r.bottom; ++y) s.push_back({y, r.left, r.right});
  return s;
}

// Row spans of a rounded rectangle whose corners are quarter ellipses of ow x oh
// (an oval when they are the rectangle's own size).
std::vector<qd_span> round_spans(const Rect& r, int ow, int oh) {
  std::vector<qd_span> s;
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return s;
  // Corners larger than the rectangle are cut to its size, which makes an oval. A zero size leaves
  // square corners.
  ow = std::clamp(ow, 0, w);
  oh = std::clamp(oh, 0, h);
  double rx = ow / 2.0, ry = oh / 2.0;
  for (int y = r.top; y < r.bottom; ++y) {
    // Each row is measured at its pixel centre. For a 10 x 10 oval the top row has dy = 4.5 and t
    // = 0.19, so the inset is 5 - 2.18, rounded to 3, and the span is 3..7. Row 4 has an inset of
    // 0 and runs 0..10.
    double yy = y + 0.5;
    double dy = 0;
    if (yy < r.top + ry) dy = (r.top + ry) - yy;
    else if (yy > r.bottom - ry) dy = yy - (r.bottom - ry);
    int inset = 0;
    if (dy > 0 && ry > 0) {
      double t = 1.0 - (dy / ry) * (dy / ry);
      inset = int(std::lround(rx - rx * std::sqrt(std::max(0.0, t))));
    }
    // Rows that the inset closes up completely are dropped.
    if (r.left + inset < r.right - inset) s.push_back({y, r.left + inset, r.right - inset});
  }
  return s;
}

// Returns the parts of a not covered by b. Both are normalized first, because the single forward
// sweep needs rows in order and spans sorted and disjoint within a row.
std::vector<qd_span> spans_diff(std::vector<qd_span> a, std::vector<qd_span> b) {
  qd_spans_normalize(&a);
  qd_spans_normalize(&b);
  std::vector<qd_span> out;
  size_t j = 0;
  for (const qd_span& s : a) {
    while (j < b.size() && b[j].y < s.y) ++j;
    // x is the left end of what is still uncovered. With a = 0..10 and b = 3..5 the output is
    // 0..3, then x moves to 5 and the tail 5..10 follows.
    int x = s.x0;
    // The scan restarts at j for each span of a, because one span of b can reach across several of
    // them.
    for (size_t k = j; k < b.size() && b[k].y == s.y; ++k) {
      if (b[k].x1 <= x) continue;
      if (b[k].x0 >= s.x1) break;
      if (b[k].x0 > x) out.push_back({s.y, x, b[k].x0});
      x = std::max(x, b[k].x1);
    }
    if (x < s.x1) out.push_back({s.y, x, s.x1});
  }
  return out;
}

// An outline is the outer shape minus the same shape inset by the pen, so it lies wholly inside r.
std::vector<qd_span> frame_spans(const Rect& r, int ow, int oh, Point pen) {
  Rect inner = r;
  inner.left = int16_t(inner.left + pen.h);
  inner.right = int16_t(inner.right - pen.h);
  inner.top = int16_t(inner.top + pen.v);
  inner.bottom = int16_t(inner.bottom - pen.v);
  auto outer = round_spans(r, ow, oh);
  // When the pen is too thick to leave a hole, the whole shape is filled.
  if (inner.left >= inner.right || inner.top >= inner.bottom) return outer;
  // Corner diameters shrink by the pen on both sides: a 10 wide oval with a pen of 2 gets a 6 wide
  // hole. Zero stays zero, so square frames keep square holes.
  return spans_diff(outer, round_spans(inner, ow ? std::max(0, ow - 2 * pen.h) : 0,
                                       oh ? std::max(0, oh - 2 * pen.v) : 0));
}

std::vector<qd_span> region_spans(RgnHandle rgn) {
  std::vector<qd_span> s;
  for (const Rect& r : qd_region_rects(rgn)) {
    auto rs = rect_spans(r);
    s.insert(s.end(), rs.begin(), rs.end());
  }
  return s;
}

enum verb { verb_frame, verb_paint, verb_erase, verb_invert, verb_fill };

// Maps a verb to ink and mode. Only frame and paint use the pen's pattern and mode; erase and fill
// always copy, and invert sets no pattern so that every pixel flips. The fill argument matters to
// verb_fill alone.
void draw(const std::vector<qd_span>& spans, verb v, const Pattern* fill = nullptr) {
  CGrafPtr port = qd_current_port();
  uint32_t fg = qd_rgb8(port->rgbFgColor), bg = qd_rgb8(port->rgbBkColor);
  qd_ink ink;
  switch (v) {
    case verb_frame:
    case verb_paint:
      // A negative pnVis hides every verb, not just the pen ones. Shape calls make their record
      // calls before draw(), so hiding does not hold those back.
      if (port->pnVis < 0) return;
      ink.pattern = &port->pnPat;
      qd_paint_spans(port, spans, port->pnMode, ink, fg, bg);
      break;
    case verb_erase:
      if (port->pnVis < 0) return;
      ink.pattern = &port->bkPat;
      qd_paint_spans(port, spans, patCopy, ink, fg, bg);
      break;
    case verb_invert:
      if (port->pnVis < 0) return;
      qd_paint_spans(port, spans, patXor, ink, fg, bg);
      break;
    case verb_fill:
      if (port->pnVis < 0) return;
      ink.pattern = fill;
      qd_paint_spans(port, spans, patCopy, ink, fg, bg);
      break;
  }
}

void record_fill_pat(const Pattern* pat) {
  if (qd_recording()) qd_record_op(0x000A, pat->pat, 8);
}

// Height goes before width, matching the vertical-first order of points, and both are big-endian.
void record_oval_size(int16_t w, int16_t h) {
  if (!qd_recording()) return;
  uint8_t b[4];
  bytes_put_u16be(b, uint16_t(h));
  bytes_put_u16be(b + 2, uint16_t(w));
  qd_record_op(0x000B, b, 4);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pen

void GetPen(Point* pt) { *pt = qd_current_port()->pnLoc; }

void GetPenState(PenState* ps) {
  CGrafPtr p = qd_current_port();
  ps->pnLoc = p->pnLoc;
  ps->pnSize = p->pnSize;
  ps->pnMode = p->pnMode;
  ps->pnPat = p->pnPat;
}

// Uses the setters so that size, mode and pattern are recorded and the size is clamped. The
// location is stored directly, as LineTo records its own start point.
void SetPenState(const PenState* ps) {
  CGrafPtr p = qd_current_port();
  p->pnLoc = ps->pnLoc;
  PenSize(ps->pnSize.h, ps->pnSize.v);
  PenMode(ps->pnMode);
  PenPat(&ps->pnPat);
}

// Negative sizes become 0, with which LineTo moves the pen but draws nothing. Point lists v first,
// hence height before width.
void PenSize(int16_t width, int16_t height) {
  CGrafPtr p = qd_current_port();
  p->pnSize = Point{std::max<int16_t>(height, 0), std::max<int16_t>(width, 0)};
  uint8_t b[4];
  bytes_put_u16be(b, uint16_t(p->pnSize.v));
  bytes_put_u16be(b + 2, uint16_t(p->pnSize.h));
  qd_record_op(0x0007, b, 4);
}

void PenMode(int16_t mode) {
  qd_current_port()->pnMode = mode;
  uint8_t b[2];
  bytes_put_u16be(b, uint16_t(mode));
  qd_record_op(0x0008, b, 2);
}

void PenPat(const Pattern* pat) {
  if (!pat) return;
  qd_current_port()->pnPat = *pat;
  qd_record_op(0x0009, pat->pat, 8);
}

void PenNormal() {
  PenSize(1, 1);
  PenMode(patCopy);
  PenPat(&qd_pat_black);
}

// Hiding is a counter, so calls nest: two HidePen calls need two ShowPen calls before drawing
// resumes.
void HidePen() { qd_current_port()->pnVis--; }
void ShowPen() { qd_current_port()->pnVis++; }

void BackPat(const Pattern* pat) {
  if (!pat) return;
  qd_current_port()->bkPat = *pat;
  qd_record_op(0x0002, pat->pat, 8);
}

// Takes h, v while Point is built as v, h. Nothing is recorded for a move.
void MoveTo(int16_t h, int16_t v) { qd_current_port()->pnLoc = Point{v, h}; }

void Move(int16_t dh, int16_t dv) {
  CGrafPtr p = qd_current_port();
  MoveTo(int16_t(p->pnLoc.h + dh), int16_t(p->pnLoc.v + dv));
}

// Paints from the pen location to h, v and leaves the pen there. The new location is stored even
// when the pen has no size or is hidden.
void LineTo(int16_t h, int16_t v) {
  CGrafPtr port = qd_current_port();
  Point from = port->pnLoc;
  if (qd_recording()) {
    uint8_t b[8];
    bytes_put_u16be(b, uint16_t(from.v));
    bytes_put_u16be(b + 2, uint16_t(from.h));
    bytes_put_u16be(b + 4, uint16_t(v));
    bytes_put_u16be(b + 6, uint16_t(h));
    qd_record_op(0x0020, b, 8);
  }
  port->pnLoc = Point{v, h};
  if (port->pnSize.h <= 0 || port->pnSize.v <= 0) return;
  // The pen's rectangle hangs below and right of each point of the line, both ends
  // included; the union is painted once, so an XOR line never cancels itself.
  std::vector<qd_span> spans;
  int x0 = from.h, y0 = from.v, x1 = h, y1 = v;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  // Integer error stepping with dy held negative, so it works in every direction. From (0,0) to
  // (4,2), dx = 4, dy = -2 and err = 2, and the points are (0,0), (1,1), (2,1), (3,2), (4,2).
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  if (y0 == y1) {
    // A level line is one span a row: the union of its pen rectangles.
    for (int y = y0; y < y0 + port->pnSize.v; ++y) spans.push_back({y, std::min(x0, x1), std::max(x0, x1) + port->pnSize.h});
    draw(spans, verb_paint);
    return;
  }
  for (;;) {
    for (int y = y0; y < y0 + port->pnSize.v; ++y) spans.push_back({y, x0, x0 + port->pnSize.h});
    // The test comes after the spans are added, so the end point is included and a line of no
    // length would still leave one pen mark.
    if (x0 == x1 && y0 == y1) break;
    // e2 is taken once before both tests, so a single pass can step in x and y together for a
    // diagonal move.
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  draw(spans, verb_paint);
}

void Line(int16_t dh, int16_t dv) {
  CGrafPtr p = qd_current_port();
  LineTo(int16_t(p->pnLoc.h + dh), int16_t(p->pnLoc.v + dv));
}

// Copies pattern number index, counted from 1, out of a pattern list. If the resource is absent or
// the index is out of range, *pat keeps its old contents.
void GetIndPattern(Pattern* pat, int16_t patListID, int16_t index) {
  Handle h = GetResource(FOUR_CC("PAT#"), patListID);
  if (!h) return;
  Size size = GetHandleSize(h);
  if (size >= 2) {
    // The count is stored in native order; a count that cannot fit is read the
    // other way round before the list is refused.
    int count = bytes_get_u16le(*h);
    // For an 18 byte list holding two patterns, the bytes 00 02 read as 512 in little-endian
    // order. That would need 4098 bytes, so the big-endian reading, 2, is taken.
    if (2 + Size(count) * 8 > size) count = bytes_get_u16be(*h);
    // If neither reading fits, the count becomes the number of whole patterns the data has room
    // for, which keeps the copy inside the handle.
    if (2 + Size(count) * 8 > size) count = int((size - 2) / 8);
    if (index >= 1 && index <= count) std::memcpy(pat->pat, *h + 2 + (index - 1) * 8, 8);
  }
  ReleaseResource(h);
}

// ---------------------------------------------------------------------------
// Shapes

void FrameRect(const Rect* r) {
  qd_record_rect_op(0x0030, r);
  // Corner sizes of zero give a square frame.
  draw(frame_spans(*r, 0, 0, qd_current_port()->pnSize), verb_frame);
}
void PaintRect(const Rect* r) {
  qd_record_rect_op(0x0031, r);
  draw(rect_spans(*r), verb_paint);
}
void EraseRect(const Rect* r) {
  qd_record_rect_op(0x0032, r);
  draw(rect_spans(*r), verb_erase);
}
void InvertRect(const Rect* r) {
  qd_record_rect_op(0x0033, r);
  draw(rect_spans(*r), verb_invert);
}
void FillRect(const Rect* r, const Pattern* pat) {
  // The pattern is recorded ahead of the rectangle, since the rectangle's own record does not
  // carry it.
  record_fill_pat(pat);
  qd_record_rect_op(0x0034, r);
  draw(rect_spans(*r), verb_fill, pat);
}

void FrameOval(const Rect* r) {
  qd_record_rect_op(0x0050, r);
  // Corner diameters equal to the rectangle's sides turn the rounded shape into an oval.
  draw(frame_spans(*r, r->right - r->left, r->bottom - r->top, qd_current_port()->pnSize),
       verb_frame);
}
void PaintOval(const Rect* r) {
  qd_record_rect_op(0x0051, r);
  draw(round_spans(*r, r->right - r->left, r->bottom - r->top), verb_paint);
}
void EraseOval(const Rect* r) {
  qd_record_rect_op(0x0052, r);
  draw(round_spans(*r, r->right - r->left, r->bottom - r->top), verb_erase);
}
void InvertOval(const Rect* r) {
  qd_record_rect_op(0x0053, r);
  draw(round_spans(*r, r->right - r->left, r->bottom - r->top), verb_invert);
}

void FrameRoundRect(const Rect* r, int16_t w, int16_t h) {
  // The corner size has a record of its own and must precede the shape.
  record_oval_size(w, h);
  qd_record_rect_op(0x0040, r);
  draw(frame_spans(*r, w, h, qd_current_port()->pnSize), verb_frame);
}
void PaintRoundRect(const Rect* r, int16_t w, int16_t h) {
  record_oval_size(w, h);
  qd_record_rect_op(0x0041, r);
  draw(round_spans(*r, w, h), verb_paint);
}
void EraseRoundRect(const Rect* r, int16_t w, int16_t h) {
  record_oval_size(w, h);
  qd_record_rect_op(0x0042, r);
  draw(round_spans(*r, w, h), verb_erase);
}
void InvertRoundRect(const Rect* r, int16_t w, int16_t h) {
  record_oval_size(w, h);
  qd_record_rect_op(0x0043, r);
  draw(round_spans(*r, w, h), verb_invert);
}

// Outlines a region by subtracting a copy inset by the pen. The caller's region is not altered,
// and nothing is drawn if the temporary one cannot be made.
void FrameRgn(RgnHandle rgn) {
  Point pen = qd_current_port()->pnSize;
  RgnHandle inner = NewRgn();
  if (!inner) return;
  CopyRgn(rgn, inner);
  InsetRgn(inner, pen.h, pen.v);
  draw(spans_diff(region_spans(rgn), region_spans(inner)), verb_frame);
  DisposeRgn(inner);
}
void PaintRgn(RgnHandle rgn) { draw(region_spans(rgn), verb_paint); }
void EraseRgn(RgnHandle rgn) { draw(region_spans(rgn), verb_erase); }
void InvertRgn(RgnHandle rgn) { draw(region_spans(rgn), verb_invert); }
void FillRgn(RgnHandle rgn, const Pattern* pat) { draw(region_spans(rgn), verb_fill, pat); }

void SetCPixel(int16_t h, int16_t v, const RGBColor* c) {
  qd_pixels px;
  CGrafPtr port = qd_current_port();
  if (!qd_port_pixels(port, &px) || !px.contains(h, v)) return;
  // The pixel is written once, at the first clip rectangle that contains it. Pen mode, pattern and
  // visibility play no part.
  for (const Rect& r : qd_port_clip_rects(port))
    if (PtInRect(Point{v, h}, &r)) {
      qd_put_raw(px, h, v, qd_rgb_to_raw(px, qd_rgb8(*c)));
      qd_pixels_drawn(px, Rect{v, h, int16_t(v + 1), int16_t(h + 1)});
      return;
    }
}

// Reads without regard to the clip. A point outside the surface, or a port without pixels, gives
// black.
void GetCPixel(int16_t h, int16_t v, RGBColor* c) {
  qd_pixels px;
  if (!qd_port_pixels(qd_current_port(), &px) || !px.contains(h, v)) {
    *c = RGBColor{0, 0, 0};
    return;
  }
  *c = qd_rgb16(qd_raw_to_rgb(px, qd_get_raw(px, h, v)));
}

// Shifts the pixels inside r and erases the strip left behind. For a rectangle spanning 0..100 and
// dh = 10, moved is 10..100, from is 0..90 and the strip is 0..10.
void ScrollRect(const Rect* r, int16_t dh, int16_t dv, RgnHandle updateRgn) {
  CGrafPtr port = qd_current_port();
  Rect src = *r, dst = *r;
  OffsetRect(&dst, dh, dv);
  Rect moved;
  SectRect(&dst, r, &moved);
  Rect from = moved;
  // Shifting moved back gives a source of the same size, so the copy never scales and reads only
  // inside r.
  OffsetRect(&from, int16_t(-dh), int16_t(-dv));
  RgnHandle clip = NewRgn();
  if (!clip) return;
  GetClip(clip);
  ClipRect(r);
  // Empty when the shift is as large as the rectangle; then nothing is copied and all of r is
  // erased.
  if (!EmptyRect(&moved))
    CopyBits(GetPortBitMapForCopyBits(port), GetPortBitMapForCopyBits(port), &from, &moved,
             srcCopy, nullptr);
  RgnHandle vacated = NewRgn();
  RgnHandle kept = NewRgn();
  RectRgn(vacated, &src);
  RectRgn(kept, &moved);
  DiffRgn(vacated, kept, vacated);
  // Must follow the copy, as the strip can still hold source pixels until then.
  EraseRgn(vacated);
  if (updateRgn) CopyRgn(vacated, updateRgn);
  // Puts back the clip saved on entry, which ClipRect(r) had replaced.
  SetClip(clip);
  DisposeRgn(kept);
  DisposeRgn(vacated);
  DisposeRgn(clip);
}

// ---------------------------------------------------------------------------
// Clipping

void GetClip(RgnHandle rgn) { CopyRgn(qd_current_port()->clipRgn, rgn); }

// Copies the contents into the port's own region, so the caller keeps ownership of rgn and may
// dispose of it straight away.
void SetClip(RgnHandle rgn) {
  CGrafPtr port = qd_current_port();
  CopyRgn(rgn, port->clipRgn);
  if (qd_recording()) {
    Rect box;
    GetRegionBounds(port->clipRgn, &box);
    uint8_t b[10];
    // The leading word is the record's own length: 2 bytes for itself plus four 2 byte edges of
    // the clip's bounding box.
    bytes_put_u16be(b, 10);
    bytes_put_u16be(b + 2, uint16_t(box.top));
    bytes_put_u16be(b + 4, uint16_t(box.left));
    bytes_put_u16be(b + 6, uint16_t(box.bottom));
    bytes_put_u16be(b + 8, uint16_t(box.right));
    qd_record_op(0x0001, b, 10);
  }
}

// Goes through SetClip, so the change is recorded as well. If no region can be allocated, the old
// clip stays.
void ClipRect(const Rect* r) {
  RgnHandle rgn = NewRgn();
  if (!rgn) return;
  RectRgn(rgn, r);
  SetClip(rgn);
  DisposeRgn(rgn);
}

// Copies into the caller's region and returns that same handle. With a null port it comes back
// unchanged.
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle rgn) {
  if (port) CopyRgn(port->visRgn, rgn);
  return rgn;
}
void SetPortVisibleRegion(CGrafPtr port, RgnHandle rgn) {
  if (port) CopyRgn(rgn, port->visRgn);
}
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle rgn) {
  if (port) CopyRgn(port->clipRgn, rgn);
  return rgn;
}
// Sets the clip of any given port, current or not, and unlike SetClip records nothing.
void SetPortClipRegion(CGrafPtr port, RgnHandle rgn) {
  if (port) CopyRgn(rgn, port->clipRgn);
}
