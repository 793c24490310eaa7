// Rectangles, points and regions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"

namespace {

// Does 16-bit rectangle and point arithmetic, area operations on regions, and clipping of
// horizontal spans. Coordinates are half-open: left and top belong to a shape, right and bottom do
// not. A region holds a bounding box, plus a heap list of rectangles once it has more than one.
// Region operations copy that list out with qd_region_rects, work on the copy (region_op sweeps it
// in horizontal bands), and store the result with qd_region_set_rects, which frees the old list.
// Port clipping uses the same sweep unless a plain rectangle intersection will do.
int16_t clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

bool rect_empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

}  // namespace

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

void OffsetRect(Rect* r, int16_t dh, int16_t dv) {
  r->left = clamp16(r->left + dh);
  r->right = clamp16(r->right + dh);
  r->top = clamp16(r->top + dv);
  r->bottom = clamp16(r->bottom + dv);
}

// Positive amounts shrink and negative ones grow. Insetting 0..10 by 5 leaves 5..5, which is
// empty, so all four fields become 0.
void InsetRect(Rect* r, int16_t dh, int16_t dv) {
  // Rect is filled in the order top, left, bottom, right, unlike the argument order of SetRect.
  Rect n{clamp16(r->top + dv), clamp16(r->left + dh), clamp16(r->bottom - dv),
         clamp16(r->right - dh)};
  // A rectangle inset to nothing becomes the empty rectangle, as QuickDraw does.
  *r = rect_empty(n) ? Rect{0, 0, 0, 0} : n;
}

Boolean SectRect(const Rect* a, const Rect* b, Rect* dst) {
  // Built in a local first, so dst may be the same rectangle as a or b. Rectangles that merely
  // share an edge give zero width or height and count as not meeting.
  Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
         std::min(a->right, b->right)};
  if (rect_empty(r)) {
    *dst = Rect{0, 0, 0, 0};
    return false;
  }
  *dst = r;
  return true;
}

void UnionRect(const Rect* a, const Rect* b, Rect* dst) {
  // An empty input is skipped rather than merged; otherwise an all-zero rectangle would stretch
  // the result to the origin.
  if (rect_empty(*a)) {
    *dst = *b;
    return;
  }
  if (rect_empty(*b)) {
    *dst = *a;
    return;
  }
  *dst = Rect{std::min(a->top, b->top), std::min(a->left, b->left),
              std::max(a->bottom, b->bottom), std::max(a->right, b->right)};
}

Boolean PtInRect(Point pt, const Rect* r) {
  return pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

// Compares fields, not areas, so two empty rectangles with different coordinates are unequal.
Boolean EqualRect(const Rect* a, const Rect* b) {
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

Boolean EmptyRect(const Rect* r) { return rect_empty(*r); }

void SetPt(Point* pt, int16_t h, int16_t v) {
  pt->h = h;
  pt->v = v;
}

Boolean EqualPt(Point a, Point b) { return a.h == b.h && a.v == b.v; }

void AddPt(Point src, Point* dst) {
  // Sums are made in int and then clamped, so 32767 + 1 stays 32767 instead of wrapping negative.
  dst->h = clamp16(dst->h + src.h);
  dst->v = clamp16(dst->v + src.v);
}

void SubPt(Point src, Point* dst) {
  dst->h = clamp16(dst->h - src.h);
  dst->v = clamp16(dst->v - src.v);
}

// The points may be any two opposite corners. Two points on the same row or column give an empty
// rectangle.
void Pt2Rect(Point a, Point b, Rect* dst) {
  *dst = Rect{std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
}

// Needs a current port. With portRect.left 10 and a global origin of 100, local h 15 becomes 15 -
// 10 + 100 = 105.
void LocalToGlobal(Point* pt) {
  CGrafPtr port = qd_current_port();
  Point o = qd_priv(port)->global_origin;
  pt->h = clamp16(pt->h - port->portRect.left + o.h);
  pt->v = clamp16(pt->v - port->portRect.top + o.v);
}

// Undoes LocalToGlobal for the same port, except where a coordinate was clamped on the way.
void GlobalToLocal(Point* pt) {
  CGrafPtr port = qd_current_port();
  Point o = qd_priv(port)->global_origin;
  pt->h = clamp16(pt->h + port->portRect.left - o.h);
  pt->v = clamp16(pt->v + port->portRect.top - o.v);
}

// ---------------------------------------------------------------------------
// Regions

namespace {

struct interval {
  int x0, x1;
};

// Intervals covering row band [y0, y1) of a rect list (rects either cover a band or not).
std::vector<interval> band_intervals(const std::vector<Rect>& rects, int y0) {
  std::vector<interval> out;
  // Testing y0 alone is enough because region_op cuts bands at every top and bottom, so no
  // rectangle starts or ends inside one.
  for (const Rect& r : rects)
    if (r.top <= y0 && r.bottom > y0) out.push_back({r.left, r.right});
  std::sort(out.begin(), out.end(), [](interval a, interval b) { return a.x0 < b.x0; });
  std::vector<interval> merged;
  for (interval iv : out) {
    // Touching intervals join as well as overlapping ones: 0..5 and 5..9 become 0..9. This relies
    // on the sort by x0.
    if (!merged.empty() && iv.x0 <= merged.back().x1)
      merged.back().x1 = std::max(merged.back().x1, iv.x1);
    else
      merged.push_back(iv);
  }
  return merged;
}

enum rgn_op { op_union, op_sect, op_diff, op_xor };

// Cuts the row at every interval end, so each piece lies wholly inside or outside a and b, and
// testing its left end decides it. For a = 0..10 and b = 5..15 the cuts are 0, 5, 10, 15, and
// op_xor keeps 0..5 and 10..15.
std::vector<interval> combine(const std::vector<interval>& a, const std::vector<interval>& b,
                              rgn_op op) {
  std::vector<int> xs;
  for (auto& i : a) xs.insert(xs.end(), {i.x0, i.x1});
  for (auto& i : b) xs.insert(xs.end(), {i.x0, i.x1});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto inside = [](const std::vector<interval>& v, int x) {
    for (auto& i : v)
      if (x >= i.x0 && x < i.x1) return true;
    return false;
  };
  std::vector<interval> out;
  // Written as k + 1 < size because size - 1 would wrap round when there are no cuts.
  for (size_t k = 0; k + 1 < xs.size(); ++k) {
    bool ia = inside(a, xs[k]), ib = inside(b, xs[k]);
    bool in = op == op_union ? (ia || ib) : op == op_sect ? (ia && ib) : op == op_diff ? (ia && !ib)
                                                                                      : (ia != ib);
    if (!in) continue;
    // Joining neighbouring pieces gives each row its shortest form, which region_op needs when it
    // compares one band with the next.
    if (!out.empty() && out.back().x1 == xs[k])
      out.back().x1 = xs[k + 1];
    else
      out.push_back({xs[k], xs[k + 1]});
  }
  return out;
}

std::vector<Rect> region_op(const std::vector<Rect>& a, const std::vector<Rect>& b, rgn_op op) {
  std::vector<int> ys;
  for (auto& r : a) ys.insert(ys.end(), {r.top, r.bottom});
  for (auto& r : b) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<Rect> out;
  std::vector<size_t> prev_band;  // indices in out of the previous band's rects
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    auto ivs = combine(band_intervals(a, ys[k]), band_intervals(b, ys[k]), op);
    // Coalesce with the band above when it has the same intervals and touches it.
    bool same = !prev_band.empty() && prev_band.size() == ivs.size() &&
                out[prev_band[0]].bottom == ys[k];
    for (size_t i = 0; same && i < ivs.size(); ++i)
      same = out[prev_band[i]].left == ivs[i].x0 && out[prev_band[i]].right == ivs[i].x1;
    if (same) {
      // The rectangles above are stretched down instead of adding new ones; prev_band stays valid
      // for the next band.
      for (size_t idx : prev_band) out[idx].bottom = int16_t(ys[k + 1]);
      continue;
    }
    // A band with no intervals leaves this list empty, so shapes on either side of a vertical gap
    // are not joined.
    prev_band.clear();
    for (auto& iv : ivs) {
      prev_band.push_back(out.size());
      // The narrowing loses nothing, since these values all came from 16-bit Rect fields.
      out.push_back(Rect{int16_t(ys[k]), int16_t(iv.x0), int16_t(ys[k + 1]), int16_t(iv.x1)});
    }
  }
  return out;
}

}  // namespace

// Replaces a region's contents, dropping empty rectangles. It does not merge overlaps; callers
// that may produce them run region_op first. Zero or one rectangle is stored without a list, the
// box alone describing it.
void qd_region_set_rects(RgnHandle rgn, const std::vector<Rect>& in) {
  if (!rgn || !*rgn) return;
  MacRegion* r = *rgn;
  std::vector<Rect> rects;
  for (const Rect& x : in)
    if (!rect_empty(x)) rects.push_back(x);
  std::free(r->rects);
  // Cleared at once because the empty and single-rectangle cases return without setting it, and a
  // stale pointer would be freed again later.
  r->rects = nullptr;
  if (rects.empty()) {
    r->rgnSize = 10;
    r->rgnBBox = Rect{0, 0, 0, 0};
    r->rectCount = 0;
    return;
  }
  Rect box = rects[0];
  for (const Rect& x : rects) UnionRect(&box, &x, &box);
  r->rgnBBox = box;
  if (rects.size() == 1) {
    r->rgnSize = 10;
    r->rectCount = 1;
    return;
  }
  r->rectCount = int32_t(rects.size());
  r->rects = static_cast<Rect*>(std::malloc(rects.size() * sizeof(Rect)));
  std::memcpy(r->rects, rects.data(), rects.size() * sizeof(Rect));
  // Ten bytes plus eight per rectangle, so two give 26. The value stops at 0xFFFF; rectCount holds
  // the real count.
  r->rgnSize = uint16_t(std::min<size_t>(0xFFFF, 10 + rects.size() * 8));
}

// Returns a copy, so the region can be rewritten while the list is in use. A null or empty region
// gives an empty list.
std::vector<Rect> qd_region_rects(RgnHandle rgn) {
  if (!rgn || !*rgn) return {};
  const MacRegion* r = *rgn;
  if (r->rectCount <= 0 || rect_empty(r->rgnBBox)) return {};
  if (r->rectCount == 1 || !r->rects) return {r->rgnBBox};
  return std::vector<Rect>(r->rects, r->rects + r->rectCount);
}

RgnHandle NewRgn() {
  // The cleared block is already a valid empty region: no rectangles, no list and a zero box. Only
  // the size needs setting.
  Handle h = NewHandleClear(sizeof(MacRegion));
  if (!h) {
    qd_set_error(memFullErr);
    return nullptr;
  }
  auto rgn = reinterpret_cast<RgnHandle>(h);
  (*rgn)->rgnSize = 10;
  return rgn;
}

void DisposeRgn(RgnHandle rgn) {
  if (!rgn) return;
  // The list is a separate malloc block, so it must be freed before the handle that points to it
  // goes.
  if (*rgn) std::free((*rgn)->rects);
  DisposeHandle(reinterpret_cast<Handle>(rgn));
}

void CopyRgn(RgnHandle src, RgnHandle dst) {
  if (src == dst) return;
  qd_region_set_rects(dst, qd_region_rects(src));
}

void SetEmptyRgn(RgnHandle rgn) { qd_region_set_rects(rgn, {}); }

void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  qd_region_set_rects(rgn, {Rect{top, left, bottom, right}});
}

void RectRgn(RgnHandle rgn, const Rect* r) { qd_region_set_rects(rgn, {*r}); }

void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
  auto rects = qd_region_rects(rgn);
  // Clamping can squash a rectangle at the coordinate limit to nothing; storing the list then
  // drops it.
  for (Rect& r : rects) OffsetRect(&r, dh, dv);
  qd_region_set_rects(rgn, rects);
}

void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
  auto rects = qd_region_rects(rgn);
  if (rects.size() <= 1) {
    for (Rect& r : rects) InsetRect(&r, dh, dv);
    qd_region_set_rects(rgn, rects);
    return;
  }
  // Shrinking: keep the points whose neighbourhood lies wholly inside; growing:
  // the union of every rectangle grown.
  if (dh <= 0 && dv <= 0) {
    for (Rect& r : rects) InsetRect(&r, dh, dv);
    // Grown neighbours may overlap, so a union with nothing turns them back into disjoint bands.
    qd_region_set_rects(rgn, region_op(rects, {}, op_union));
    return;
  }
  Rect box = (*rgn)->rgnBBox;
  // The one-pixel margin puts some outside area along every edge. For a box starting at x = 0 and
  // dh = 2, the margin -1..0 grows to -3..2, which takes two columns off the left.
  InsetRect(&box, int16_t(-1), int16_t(-1));
  std::vector<Rect> outside = region_op({box}, rects, op_diff);
  for (Rect& r : outside) InsetRect(&r, int16_t(-dh), int16_t(-dv));
  qd_region_set_rects(rgn, region_op(rects, region_op(outside, {}, op_union), op_diff));
}

// Both inputs are copied before dst is written, so dst may be a or b. The same holds for the three
// operations below.
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  qd_region_set_rects(dst, region_op(qd_region_rects(a), qd_region_rects(b), op_sect));
}
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  qd_region_set_rects(dst, region_op(qd_region_rects(a), qd_region_rects(b), op_union));
}
// Order matters here: the result is a without b.
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  qd_region_set_rects(dst, region_op(qd_region_rects(a), qd_region_rects(b), op_diff));
}
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  qd_region_set_rects(dst, region_op(qd_region_rects(a), qd_region_rects(b), op_xor));
}

Boolean EmptyRgn(RgnHandle rgn) { return qd_region_rects(rgn).empty(); }

// Compares covered area, not stored lists, so regions cut up differently still match, and a null
// region equals an empty one.
Boolean EqualRgn(RgnHandle a, RgnHandle b) {
  return region_op(qd_region_rects(a), qd_region_rects(b), op_xor).empty();
}

Boolean PtInRgn(Point pt, RgnHandle rgn) {
  for (const Rect& r : qd_region_rects(rgn))
    if (PtInRect(pt, &r)) return true;
  return false;
}

Boolean RectInRgn(const Rect* rect, RgnHandle rgn) {
  Rect s;
  for (const Rect& r : qd_region_rects(rgn))
    if (SectRect(&r, rect, &s)) return true;
  return false;
}

Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds) {
  *bounds = (rgn && *rgn) ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
  return bounds;
}

// Returns the full count even when fewer were copied. A call with max 0 leaves out untouched and
// tells the caller how much room to provide.
int32_t GetRegionRects(RgnHandle rgn, Rect* out, int32_t max) {
  auto rects = qd_region_rects(rgn);
  for (int32_t i = 0; i < max && i < int32_t(rects.size()); ++i) out[i] = rects[size_t(i)];
  return int32_t(rects.size());
}

std::vector<Rect> qd_port_clip_rects(CGrafPtr port) {
  qd_pixels px;
  if (!qd_port_pixels(port, &px)) return {};
  std::vector<Rect> r = {px.bounds};
  // Ports are mostly clipped to rectangles (a window's section, a text's box): their
  // intersection needs no band arithmetic.
  auto sect = [&r](RgnHandle rgn) {
    const MacRegion* m = *rgn;
    // The shortcut needs a single rectangle on both sides. A region without a list may also be
    // empty, hence the rectCount test below.
    if (r.size() == 1 && m && (m->rectCount == 1 || !m->rects) && !qd_general_forced()) {
      Rect s;
      if (m->rectCount > 0 && !rect_empty(m->rgnBBox) && SectRect(&r[0], &m->rgnBBox, &s))
        r[0] = s;
      else
        r.clear();
      return;
    }
    r = region_op(r, qd_region_rects(rgn), op_sect);
  };
  // A null region handle means no limit from that region, whereas an empty region clips everything
  // away.
  if (port->visRgn) sect(port->visRgn);
  if (port->clipRgn) sect(port->clipRgn);
  return r;
}

// ---------------------------------------------------------------------------
// Spans

void qd_spans_normalize(std::vector<qd_span>* spans) {
  auto& s = *spans;
  // Empty spans go first, so that they cannot survive as results of their own.
  s.erase(std::remove_if(s.begin(), s.end(), [](const qd_span& x) { return x.x1 <= x.x0; }),
          s.end());
  auto before = [](const qd_span& a, const qd_span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; };
  // Shapes and lines mostly make their spans in order already.
  if (!std::is_sorted(s.begin(), s.end(), before)) std::sort(s.begin(), s.end(), before);
  // Joined in place: the spans kept never outrun the one read.
  size_t kept = 0;
  for (const qd_span& x : s) {
    // Only the last kept span is checked, which the sort by y and then x0 makes sufficient. On one
    // row, 0..4, 4..9 and 12..15 become 0..9 and 12..15.
    if (kept > 0 && s[kept - 1].y == x.y && x.x0 <= s[kept - 1].x1)
      s[kept - 1].x1 = std::max(s[kept - 1].x1, x.x1);
    else
      s[kept++] = x;
  }
  s.resize(kept);
}

// Cuts each span against each rectangle: 0..20 against 5..10 and 15..30 gives 5..10 and 15..20.
// The clip rectangles must be disjoint, as region_op leaves them, or a pixel would appear in two
// spans.
std::vector<qd_span> qd_spans_clip(const std::vector<qd_span>& spans,
                                   const std::vector<Rect>& clip) {
  std::vector<qd_span> out;
  if (clip.size() == 1) out.reserve(spans.size());  // at most one piece a span
  for (const qd_span& s : spans)
    for (const Rect& r : clip) {
      if (s.y < r.top || s.y >= r.bottom) continue;
      int x0 = std::max(s.x0, int(r.left)), x1 = std::min(s.x1, int(r.right));
      if (x0 < x1) out.push_back({s.y, x0, x1});
    }
  return out;
}
