/*
 * Draws and tracks a horizontal slider whose range and value live in the control record. Messages
 * enter through slider_defproc, which passes them to the drawing, hit test, tracking and drag
 * code. Drawing and mouse handling share the same geometry and position functions. The mouse code
 * changes the value through set_and_report, which clamps it, redraws and calls the control's
 * action. The init message must come first, since drawing and hit testing do nothing without the
 * data handle it makes.
 */
#include "shell/winlayer/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/qd.h"

namespace {

SInt32 usable(SInt16 variant, SInt16 width) { return width - 2 * slider_geometry_of(variant).margin; }

// Control-local, with the thumb centred on the value's position. For variant 1, 200 wide, the
// lowest value lies at 16, so the thumb spans 1 to 31.
Rect thumb_rect(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 value) {
  slider_geometry g = slider_geometry_of(variant);
  SInt32 x = slider_position(variant, width, min, max, value) - g.thumb_width / 2;
  return Rect{0, SInt16(x), g.thumb_height, SInt16(x + g.thumb_width)};
}

// The handle to this record in contrlData also marks the control as initialised: draw and the hit
// test check that it is there.
struct slider_data {
  GWorldPtr offscreen;
  SInt16 depth;
  SInt16 qd;
};

// By index: 0 the thumb's light edge, 1 outlines and text, 2 the thumb's face, 3 the track, 4 the
// thumb's dark edge.
const RGBColor kColours[] = {{65535, 65535, 65535}, {0, 0, 0}, {53000, 53000, 55000}, {40000, 40000, 40000},
                             {40000, 40000, 40000}};

void colour(int i) { RGBForeColor(&kColours[i >= 0 && i <= 4 ? i : 1]); }

void pstr(const char* s, Str255 out) {
  size_t n = std::min<size_t>(std::strlen(s), 255);
  out[0] = uint8_t(n);
  std::memcpy(out + 1, s, n);
}

void draw_centred(const char* text, SInt16 x, SInt16 baseline) {
  Str255 p;
  pstr(text, p);
  MoveTo(SInt16(x - StringWidth(p) / 2), baseline);
  DrawString(p);
}

void draw(ControlHandle h) {
  ControlPtr c = *h;
  if (!c->contrlData || !c->contrlVis || !GetWindowVisible(c->contrlOwner)) return;
  SInt16 variant = SInt16(c->procID & 0xF);
  slider_geometry g = slider_geometry_of(variant);
  SInt16 w = SInt16(c->contrlRect.right - c->contrlRect.left);
  SInt16 hgt = SInt16(c->contrlRect.bottom - c->contrlRect.top);
  Rect local{0, 0, hgt, w};
  // Everything is drawn offscreen in control-local coordinates and copied in one step, so the
  // window never shows a half-drawn slider. When no offscreen world can be made, the old image
  // stays.
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, 32, &local, nullptr, nullptr, 0) != noErr || !world) return;
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  SetGWorld(world, nullptr);
  RGBColor white{65535, 65535, 65535};
  RGBBackColor(&white);
  EraseRect(&local);
  Rect track{g.track_top, 0, g.track_bottom, w};
  colour(3);
  PaintRect(&track);
  colour(1);
  FrameRect(&track);
  TextFont(1);
  TextSize(9);
  if (g.picture) {
    if (PicHandle pic = GetPicture(g.picture)) {
      Rect t = thumb_rect(variant, w, c->contrlMin, c->contrlMax, c->contrlValue);
      Rect b{};
      QDGetPictureBounds(pic, &b);
      // The picture keeps its own size and is only moved to the thumb's top left corner. The hit
      // test uses the size from slider_geometry_of instead.
      OffsetRect(&b, SInt16(t.left - b.left), SInt16(t.top - b.top));
      PenMode(transparent);
      DrawPicture(pic, &b);
      PenMode(srcCopy);
    }
  } else if (c->contrlMax > c->contrlMin) {
    // For variant 1, 200 wide, 0 to 100: 5 units span 8 pixels, more than 5, so short ticks come
    // every 5. Labels need more than 20 pixels; 10 units give 16 and 25 give 42, so they come
    // every 25.
    SInt32 minor = slider_tick_step(variant, w, c->contrlMin, c->contrlMax, 5);
    SInt32 major = slider_tick_step(variant, w, c->contrlMin, c->contrlMax,
                                    variant == 1 && c->contrlMax < 10 ? 10 : 20);
    for (SInt32 v = c->contrlMin; v <= c->contrlMax; v += minor) {
      SInt16 x = SInt16(slider_position(variant, w, c->contrlMin, c->contrlMax, v));
      MoveTo(x, 10);
      LineTo(x, 13);
    }
    char text[32];
    for (SInt32 v = c->contrlMin; v <= c->contrlMax; v += major) {
      SInt16 x = SInt16(slider_position(variant, w, c->contrlMin, c->contrlMax, v));
      MoveTo(x, 10);
      LineTo(x, 15);
      slider_label_text(variant, v, text);
      draw_centred(text, x, 24);
    }
    Rect t = thumb_rect(variant, w, c->contrlMin, c->contrlMax, c->contrlValue);
    colour(2);
    PaintRect(&t);
    colour(1);
    Rect f = t;
    // FrameRect draws inside its rectangle, so one pixel more puts the right and bottom lines just
    // outside the face and leaves room for the dark edge.
    f.right = SInt16(f.right + 1);
    f.bottom = SInt16(f.bottom + 1);
    FrameRect(&f);
    colour(0);
    MoveTo(SInt16(t.left + 1), SInt16(t.bottom - 1));
    LineTo(SInt16(t.left + 1), SInt16(t.top + 1));
    LineTo(SInt16(t.right - 1), SInt16(t.top + 1));
    colour(4);
    MoveTo(SInt16(t.left + 1), SInt16(t.bottom - 1));
    LineTo(SInt16(t.right - 1), SInt16(t.bottom - 1));
    LineTo(SInt16(t.right - 1), SInt16(t.top + 1));
    colour(1);
    TextFace(bold);
    slider_thumb_text(variant, c->contrlValue, text);
    draw_centred(text, SInt16(t.left + 16), SInt16(t.top + 10));
    TextFace(0);
  }
  if (c->contrlHilite == 255) {
    // An inactive control is veiled: with blend, OpColor sets the weight, so the grey counts for
    // about 73 percent and the drawing below shows through with the rest.
    RGBColor grey{48059, 48059, 48059};
    OpColor(&grey);
    RGBForeColor(&grey);
    PenMode(blend);
    PaintRect(&local);
    PenNormal();
  }
  colour(1);
  SetGWorld(saved, saved_dev);
  // CopyBits colours what it copies with the port's fore and back colours, so these must be black
  // and white for a true copy.
  ForeColor(blackColor);
  BackColor(whiteColor);
  CopyBits(GetPortBitMapForCopyBits(world), GetPortBitMapForCopyBits(c->contrlOwner), &local, &c->contrlRect,
           srcCopy, nullptr);
  DisposeGWorld(world);
}

void set_and_report(ControlHandle h, SInt32 value) {
  ControlPtr c = *h;
  // The mouse may be far outside the control, so callers pass values beyond the range. The clamp
  // needs contrlMin to be no greater than contrlMax.
  value = std::clamp<SInt32>(value, c->contrlMin, c->contrlMax);
  // An unchanged value causes neither a redraw nor a call of the action.
  if (value == c->contrlValue) return;
  c->contrlValue = SInt16(value);
  draw(h);
  // The value is stored and drawn before the call, so the action already reads the new one.
  if (c->contrlAction) c->contrlAction(h, 1);
}

// The draw message with a part code: the part follows the mouse while the button
// is down. The arrows step by one every 15 ticks while the mouse stays over them;
// the bands move the thumb to the mouse.
void track_part(ControlHandle h, SInt16 part) {
  ControlPtr c = *h;
  SInt16 variant = SInt16(c->procID & 0xF);
  SInt16 w = SInt16(c->contrlRect.right - c->contrlRect.left);
  do {
    // The caller must have set contrlHilite to the part beforehand, or tracking ends at once.
    if (c->contrlHilite != part) break;
    Point m{};
    // GetMouse answers in the current port's coordinates, so the control's window must be the
    // current port.
    GetMouse(&m);
    Point local{SInt16(m.v - c->contrlRect.top), SInt16(m.h - c->contrlRect.left)};
    if (part == kSliderPartDown || part == kSliderPartUp) {
      // Each step moves the thumb, so the hit is tested again: stepping pauses once the thumb has
      // come under the mouse.
      if (slider_hit(variant, w, c->contrlMin, c->contrlMax, c->contrlValue, local) == part) {
        set_and_report(h, c->contrlValue + (part == kSliderPartDown ? -1 : 1));
        UInt32 until = TickCount() + 15;
        // Releasing the button ends the wait early, so a short click makes a single step.
        while (TickCount() < until && StillDown()) {
        }
      }
    } else {
      set_and_report(h, slider_value_at(variant, w, c->contrlMin, c->contrlMax, local.h));
    }
  } while (StillDown());
}

SInt32 drag(ControlHandle h, Point where) {
  ControlPtr c = *h;
  SInt16 variant = SInt16(c->procID & 0xF);
  SInt16 w = SInt16(c->contrlRect.right - c->contrlRect.left);
  Point local{SInt16(where.v - c->contrlRect.top), SInt16(where.h - c->contrlRect.left)};
  SInt16 part = slider_hit(variant, w, c->contrlMin, c->contrlMax, c->contrlValue, local);
  Rect t = thumb_rect(variant, w, c->contrlMin, c->contrlMax, c->contrlValue);
  if (part == kSliderPartDown || part == kSliderPartUp) {
    SInt32 step = part == kSliderPartDown ? -1 : 1;
    // Unlike track_part, this steps every 5 ticks until release without testing the hit again. At
    // the end of the range the clamp makes further steps do nothing.
    do {
      set_and_report(h, c->contrlValue + step);
      UInt32 until = TickCount() + 5;
      while (TickCount() < until && StillDown()) {
      }
    } while (StillDown());
  } else if (part == kSliderPartThumb) {
    // The distance from the thumb's centre to the mouse is kept while dragging, so the thumb
    // doesn't jump. Centre 65 pressed at 70 gives 5; with the mouse at 90 the centre goes to 85.
    SInt32 grab = local.h - (t.left + t.right) / 2;
    SInt16 pressed = where.h;
    while (StillDown()) {
      Point m;
      GetMouse(&m);
      // Position and value both truncate, so converting back can lose one: with 168 usable pixels
      // for 0 to 100, 33 lies at 71, which reads as 32. Skipping the pressed column keeps a plain
      // click from changing the value.
      if (m.h != pressed) set_and_report(h, slider_value_at(variant, w, c->contrlMin, c->contrlMax, m.h - c->contrlRect.left - grab));
    }
  } else {
    set_and_report(h, slider_value_at(variant, w, c->contrlMin, c->contrlMax, local.h));
  }
  return 1;
}

}  // namespace

slider_geometry slider_geometry_of(SInt16 variant) {
  // The margin of 16 lets the drawn thumb, 30 wide plus its frame, fit inside the control at both
  // ends. The picture variants use the full width.
  switch (variant) {
    case 2: return {0, 67, 16, 8, 12, 5101};
    case 3: return {0, 40, 16, 8, 12, 5102};
    case 4: return {0, 40, 16, 8, 12, 5103};
    default: return {16, 30, 12, 4, 8, 0};
  }
}

SInt32 slider_position(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 value) {
  SInt32 m = slider_geometry_of(variant).margin;
  // An empty range would divide by zero; the thumb then rests at the left margin.
  if (max == min) return m;
  return m + SInt32(std::trunc(double(usable(variant, width)) * double(value - min) / double(max - min)));
}

// The inverse of slider_position, truncated and not clamped: for variant 1, 200 wide, 0 to 100, x
// 100 gives 50 and x 200 gives 109.
SInt32 slider_value_at(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 x) {
  SInt32 len = usable(variant, width);
  if (len <= 0) return min;
  float q = float(double(x - slider_geometry_of(variant).margin) / double(len));
  return SInt32(std::trunc(double(min) + double(max - min) * double(q)));
}

SInt32 slider_spacing(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 units) {
  // With 0 for an empty range no step is wide enough, and slider_tick_step answers 50.
  if (max == min) return 0;
  return usable(variant, width) * units / (max - min);
}

SInt32 slider_tick_step(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 wanted) {
  for (SInt32 n : {1, 5, 10, 25}) {
    // Step 10 is tried only in a control wider than 160 or when the range has its bit of value 2
    // set; 0 to 100 has not, so a narrow slider goes from 5 to 25.
    if (n == 10 && !(width > 160 || ((max - min) & 2))) continue;
    if (slider_spacing(variant, width, min, max, n) > wanted) return n;
  }
  return 50;
}

SInt16 slider_hit(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 value, Point local) {
  slider_geometry g = slider_geometry_of(variant);
  Rect t = thumb_rect(variant, width, min, max, value);
  Rect track{g.track_top, 0, g.track_bottom, width};
  Rect band{10, 0, 24, width};
  // The thumb is tested first because it overlaps both strips: the track's rows step by one, the
  // tick and label rows below it page. Points under the thumb's lower edge but within its width
  // answer 0.
  if (PtInRect(local, &t)) return kSliderPartThumb;
  if (PtInRect(local, &track)) return local.h < t.left ? kSliderPartDown : local.h >= t.right ? kSliderPartUp : 0;
  if (PtInRect(local, &band)) return local.h < t.left ? kSliderPartPageDown : local.h >= t.right ? kSliderPartPageUp : 0;
  return 0;
}

void slider_label_text(SInt16 variant, SInt32 v, char* out) {
  if (variant != 5) {
    std::snprintf(out, 32, "%d", int(v));
    return;
  }
  double x = double(v) / 10.0;
  int whole = int(x);
  // Dividing by 99 instead of 100 lifts fractions that fall just short in binary: 23 gives 2.3,
  // whose fraction times 10 would truncate to 2, but here comes to 3.03 and gives 3.
  int digit = int((x - whole) * 1000.0 / 99.0);
  if (x - whole > 0)
    std::snprintf(out, 32, "%d.%d", whole, digit);
  else
    std::snprintf(out, 32, "%d", whole);
}

// Variant 5 keeps the decimal here, so 20 reads 2.0 in the thumb but 2 at its tick.
void slider_thumb_text(SInt16 variant, SInt32 v, char* out) {
  if (variant == 5)
    std::snprintf(out, 32, "%.1f", double(v) / 10.0);
  else
    std::snprintf(out, 32, "%d", int(v));
}

SInt32 slider_defproc(SInt16 variant, ControlHandle control, SInt16 message, SInt32 param) {
  if (!control || !*control) return 0;
  ControlPtr c = *control;
  switch (message) {
    case drawCntl:
      // Only codes 20 to 23 start tracking; any other parameter just redraws.
      if (c->contrlVis && GetWindowVisible(c->contrlOwner) && param >= kSliderPartDown && param <= kSliderPartPageUp)
        track_part(control, SInt16(param));
      draw(control);
      return 0;
    case testCntl: {
      if (!c->contrlData) return 0;
      // The point is packed with v in the high word and h in the low one: 0x00100020 is v 16, h
      // 32.
      Point where{SInt16(param >> 16), SInt16(param & 0xFFFF)};
      Point local{SInt16(where.v - c->contrlRect.top), SInt16(where.h - c->contrlRect.left)};
      return slider_hit(variant, SInt16(c->contrlRect.right - c->contrlRect.left), c->contrlMin, c->contrlMax,
                        c->contrlValue, local);
    }
    case initCntl: {
      Handle d = NewHandleClear(sizeof(slider_data));
      if (d) {
        auto* sd = reinterpret_cast<slider_data*>(*d);
        sd->depth = 1;
        sd->qd = SInt16(qd_version());
      }
      // If the allocation failed this is null, and the control is neither drawn nor hit.
      c->contrlData = d;
      return 0;
    }
    case dispCntl:
      if (c->contrlData) DisposeHandle(c->contrlData);
      c->contrlData = nullptr;
      return 0;
    case dragCntl: return drag(control, Point{SInt16(param >> 16), SInt16(param & 0xFFFF)});
    default: return 0;
  }
}
