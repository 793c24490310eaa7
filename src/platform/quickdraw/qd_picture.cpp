// Pictures: playing 'PICT' data (version 1 and 2), recording, and pictures made
// from image files. All picture data is big-endian and read through a bounded
// reader: a picture that runs past its end stops playing with badPictErr.
#include <QImage>
#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/quickdraw/qdpict.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

// Turns drawing calls into big-endian picture data and plays such data back through the same kind
// of drawing calls. While a picture is open, the qd_record_ functions append opcodes to the
// recorder's byte vector, and ClosePicture copies the finished bytes into the handle that
// OpenCPicture had already returned. DrawPicture saves the port's state, runs a player over a copy
// of the data and puts the state back, whether playing succeeded or not. Pictures made from pixel
// maps and image files share the recorder's header, image and closing steps, so what the writers
// emit and what the player reads must change together.
struct qd_picture_recorder {
  CGrafPtr port = nullptr;
  PicHandle handle = nullptr;
  std::vector<uint8_t> data;
};

namespace {

// Null when nothing records. One picture records at a time: OpenCPicture refuses a second while
// this is set, and qd_recording also compares ports, so drawing in another port leaves no trace.
qd_picture_recorder* g_recording = nullptr;

// Largest pixel image a picture may hold (bytes of 32-bit pixels).
constexpr size_t kMaxPictPixels = size_t(64) << 20;

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, uint16_t(x >> 16));
  put16(v, uint16_t(x));
}
void put_rect(std::vector<uint8_t>& v, const Rect& r) {
  put16(v, uint16_t(r.top));
  put16(v, uint16_t(r.left));
  put16(v, uint16_t(r.bottom));
  put16(v, uint16_t(r.right));
}

// PackBits of one row.
void packbits(const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
  // Five bytes AA AA AA 01 02 become FE AA 01 01 02: a run of three, then a literal of two.
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && src[i + run] == src[i]) ++run;
    // A run's header is 257 - run, which read as a signed byte is 1 - run: 3 gives 254, or -2, and
    // unpackbits gets back 1 - (-2) = 3. The cap of 128 gives 129, so the header 128, which
    // unpackbits treats as a no-op, is not produced.
    if (run >= 3) {
      out.push_back(uint8_t(257 - run));
      out.push_back(src[i]);
      i += run;
      continue;
    }
    size_t start = i, len = 0;
    while (i < n && len < 128) {
      // A literal ends where three equal bytes begin; a pair stays inside it, as a separate run
      // would save nothing. This cannot break out on the first byte, because the run test above
      // already found fewer than three equal, so len is at least 1 and len - 1 does not wrap.
      if (i + 2 < n && src[i] == src[i + 1] && src[i] == src[i + 2]) break;
      ++i;
      ++len;
    }
    out.push_back(uint8_t(len - 1));
    out.insert(out.end(), src + start, src + start + len);
  }
}

// Unpacks PackBits data into exactly `n` units of `unit` bytes; false when short.
bool unpackbits(bytes_reader& in, size_t packed, uint8_t* dst, size_t n, int unit) {
  // Units are single bytes, or two-byte pixels for 16-bit images, where a run repeats the whole
  // pixel.
  size_t end = in.pos() + packed, got = 0;
  while (in.pos() < end && got < n) {
    int8_t c = int8_t(in.u8());
    if (!in.ok()) return false;
    if (c >= 0) {
      size_t cnt = size_t(c) + 1;
      // The count is tested before anything is written, so a damaged header cannot write past the
      // n units of dst.
      if (got + cnt > n || !in.bytes(dst + got * unit, cnt * unit)) return false;
      got += cnt;
    } else if (c != -128) {
      size_t cnt = size_t(1 - c);
      uint8_t v[2];
      if (got + cnt > n || !in.bytes(v, size_t(unit))) return false;
      for (size_t k = 0; k < cnt; ++k) std::memcpy(dst + (got + k) * unit, v, size_t(unit));
      got += cnt;
    }
  }
  // The reader goes to the stated end of the row even if the n units were complete earlier, so
  // leftover bytes do not shift the next row.
  return in.ok() && in.seek(end) && got == n;
}

// A DirectBitsRect of 32-bit pixels: component planes, PackBits per row.
void encode_direct(std::vector<uint8_t>& v, int w, int h, const std::vector<uint32_t>& rgb,
                   const Rect& srcRect, const Rect& dstRect, int16_t mode) {
  // Rows under 8 bytes are stored unpacked, which here means an image one pixel wide. The player
  // makes the same test on the row size.
  bool packed = w * 4 >= 8;
  // The opcode must land on an even offset. Callers see to that: picture_header writes 54 bytes,
  // and qd_record_copybits pads first.
  put16(v, 0x009A);
  put32(v, 0x000000FF);
  // Bit 15 marks a pixel map and the lower 15 bits hold the row size, which fits while w is at
  // most 8191.
  put16(v, uint16_t(0x8000 | (w * 4)));
  put_rect(v, Rect{0, 0, int16_t(h), int16_t(w)});
  put16(v, 0);                      // pmVersion
  put16(v, packed ? 4 : 1);         // packType
  put32(v, 0);                      // packSize
  put32(v, 72 << 16);
  put32(v, 72 << 16);
  put16(v, 16);                     // RGBDirect
  put16(v, 32);
  // Three components: no alpha plane is written, and the player expects three planes per packed
  // row.
  put16(v, 3);
  put16(v, 8);
  put32(v, 0);                      // planeBytes
  put32(v, 0);                      // pmTable
  put32(v, 0);                      // reserved
  put_rect(v, srcRect);
  put_rect(v, dstRect);
  put16(v, uint16_t(mode));
  std::vector<uint8_t> row(size_t(w) * 4), packed_row;
  for (int y = 0; y < h; ++y) {
    const uint32_t* line = rgb.data() + size_t(y) * size_t(w);
    if (!packed) {
      for (int x = 0; x < w; ++x) bytes_put_u32be(&row[size_t(x) * 4], line[x] & 0xFFFFFF);
      v.insert(v.end(), row.begin(), row.end());
      continue;
    }
    // All red bytes come first, then green, then blue, so equal neighbouring pixels form long
    // runs. Only the first 3 * w bytes of the row buffer are used.
    for (int x = 0; x < w; ++x) {
      row[size_t(x)] = uint8_t(line[x] >> 16);
      row[size_t(w + x)] = uint8_t(line[x] >> 8);
      row[size_t(2 * w + x)] = uint8_t(line[x]);
    }
    packed_row.clear();
    packbits(row.data(), size_t(w) * 3, packed_row);
    // The width of the packed count depends on the unpacked row size, not on the count itself: w =
    // 62 gives 248 and one byte, w = 63 gives 252 and two. player::bits decides by the same limit.
    if (w * 4 > 250)
      put16(v, uint16_t(packed_row.size()));
    else
      v.push_back(uint8_t(packed_row.size()));
    v.insert(v.end(), packed_row.begin(), packed_row.end());
  }
  if (v.size() & 1) v.push_back(0);
}

// Writes the fixed start of a version 2 picture. The 0x0C00 opcode carries exactly 24 bytes, from
// 0xFFFE to the zero long after the second frame, and the player skips that many.
void picture_header(std::vector<uint8_t>& v, const Rect& frame, Fixed hRes, Fixed vRes) {
  put16(v, 0);  // size, filled in at the end
  put_rect(v, frame);
  put16(v, 0x0011);
  put16(v, 0x02FF);
  put16(v, 0x0C00);
  put16(v, 0xFFFE);
  put16(v, 0);
  put32(v, uint32_t(hRes));
  put32(v, uint32_t(vRes));
  put_rect(v, frame);
  put32(v, 0);
  put16(v, 0x001E);  // default hilite
  put16(v, 0x0001);  // clip to the frame
  // Size of a rectangular region: its own two bytes plus the eight of the box.
  put16(v, 10);
  put_rect(v, frame);
}

// Needs data begun by picture_header, since the first two bytes are overwritten with the size.
// Only the low 16 bits are kept: 70000 bytes are stored as 4464. The player skips this field and
// relies on the handle's size.
void picture_finish(std::vector<uint8_t>& v) {
  if (v.size() & 1) v.push_back(0);
  put16(v, 0x00FF);
  bytes_put_u16be(v.data(), uint16_t(v.size() & 0xFFFF));
}

}  // namespace

// ---------------------------------------------------------------------------
// Recording

bool qd_recording() { return g_recording && g_recording->port == qd_current_port(); }

void qd_record_op(uint16_t op, const void* data, size_t size) {
  if (!qd_recording()) return;
  auto& v = g_recording->data;
  // Padding is added before an opcode rather than after its data, so callers may pass data of odd
  // length. picture_finish does the same for the end opcode.
  if (v.size() & 1) v.push_back(0);
  put16(v, op);
  auto* b = static_cast<const uint8_t*>(data);
  if (size) v.insert(v.end(), b, b + size);
}

void qd_record_rect_op(uint16_t op, const Rect* r) {
  if (!qd_recording()) return;
  uint8_t b[8];
  bytes_put_u16be(b, uint16_t(r->top));
  bytes_put_u16be(b + 2, uint16_t(r->left));
  bytes_put_u16be(b + 4, uint16_t(r->bottom));
  bytes_put_u16be(b + 6, uint16_t(r->right));
  qd_record_op(op, b, 8);
}

void qd_record_text(Point at, const uint8_t* text, int count) {
  if (!qd_recording() || count <= 0) return;
  std::vector<uint8_t> b;
  put16(b, uint16_t(at.v));
  put16(b, uint16_t(at.h));
  // The count is stored in one byte, so longer text is cut to its first 255 bytes.
  count = std::min(count, 255);
  b.push_back(uint8_t(count));
  b.insert(b.end(), text, text + count);
  qd_record_op(0x0028, b.data(), b.size());
}

void qd_record_copybits(const qd_pixels& src, const Rect* srcRect, const Rect* dstRect,
                        int16_t mode) {
  if (!qd_recording()) return;
  Rect s;
  // Only the part of the source that has pixels is stored; with no overlap nothing is recorded. A
  // true result also means srcRect is not empty, so the divisions below have non-zero divisors.
  if (!SectRect(srcRect, &src.bounds, &s)) return;
  int w = s.right - s.left, h = s.bottom - s.top;
  std::vector<uint32_t> rgb = qd_read_rgb(src, s);
  // The stored source rectangle is the part kept; the destination follows it.
  Rect d = *dstRect;
  // The destination shrinks in proportion to the part kept. With a source 0..100, pixels covering
  // 0..50 and a destination 200..400, kx is 2 and the right edge becomes 200 + 50 * 2 = 300.
  double kx = double(dstRect->right - dstRect->left) / (srcRect->right - srcRect->left);
  double ky = double(dstRect->bottom - dstRect->top) / (srcRect->bottom - srcRect->top);
  d.left = int16_t(dstRect->left + (s.left - srcRect->left) * kx);
  d.right = int16_t(dstRect->left + (s.right - srcRect->left) * kx);
  d.top = int16_t(dstRect->top + (s.top - srcRect->top) * ky);
  d.bottom = int16_t(dstRect->top + (s.bottom - srcRect->top) * ky);
  auto& v = g_recording->data;
  // encode_direct writes its opcode straight into the vector, without the padding of qd_record_op.
  if (v.size() & 1) v.push_back(0);
  // The stored pixels are just the kept w by h part, so the source rectangle is rebased to 0, 0.
  encode_direct(v, w, h, rgb, Rect{0, 0, int16_t(h), int16_t(w)}, d, mode);
}

// The handle returned is still empty and gets its contents in ClosePicture, so the caller must
// keep it alive until then. A resolution of zero in params is recorded as 72 dpi.
PicHandle OpenCPicture(const OpenCPicParams* params) {
  if (!params || g_recording) {
    qd_set_error(paramErr);
    return nullptr;
  }
  Handle h = NewHandle(0);
  if (!h) {
    qd_set_error(memFullErr);
    return nullptr;
  }
  g_recording = new qd_picture_recorder;
  g_recording->port = qd_current_port();
  g_recording->handle = h;
  picture_header(g_recording->data, params->srcRect, params->hRes ? params->hRes : 72 << 16,
                 params->vRes ? params->vRes : 72 << 16);
  // As on the Macintosh, the port draws nothing while it records.
  HidePen();
  qd_set_error(noErr);
  return h;
}

PicHandle OpenPicture(const Rect* picFrame) {
  OpenCPicParams p{*picFrame, 72 << 16, 72 << 16, -2, 0, 0};
  return OpenCPicture(&p);
}

// Does nothing when no picture is open. If the handle cannot grow, the recorded data is dropped
// and memFullErr is set, but the pen is still shown again and the recorder freed.
void ClosePicture() {
  if (!g_recording) return;
  qd_picture_recorder* rec = g_recording;
  g_recording = nullptr;
  picture_finish(rec->data);
  SetHandleSize(rec->handle, Size(rec->data.size()));
  if (MemError() == noErr) {
    std::memcpy(*rec->handle, rec->data.data(), rec->data.size());
    qd_set_error(noErr);
  } else {
    qd_set_error(memFullErr);
  }
  CGrafPtr save = qd_current_port();
  // ShowPen works on the current port, which may have changed since OpenCPicture. Switching to the
  // recorder's port balances the HidePen made there.
  SetPort(rec->port);
  ShowPen();
  SetPort(save);
  delete rec;
}

void PicComment(int16_t kind, int16_t dataSize, Handle dataHandle) {
  if (!qd_recording()) return;
  std::vector<uint8_t> b;
  put16(b, uint16_t(kind));
  // A comment with data becomes 0x00A1 with a size word. Without data, or when the handle holds
  // fewer than dataSize bytes, only the kind is kept, as 0x00A0.
  if (dataSize > 0 && dataHandle && GetHandleSize(dataHandle) >= dataSize) {
    put16(b, uint16_t(dataSize));
    b.insert(b.end(), *dataHandle, *dataHandle + dataSize);
    qd_record_op(0x00A1, b.data(), b.size());
  } else {
    qd_record_op(0x00A0, b.data(), b.size());
  }
}

// ---------------------------------------------------------------------------
// Playing

PicHandle GetPicture(int16_t picID) {
  Handle h = GetResource(FOUR_CC("PICT"), picID);
  qd_set_error(h ? noErr : ResError());
  return h;
}

void KillPicture(PicHandle pic) {
  if (!pic) return;
  // A handle that belongs to a resource file must be given back through the resource calls; other
  // pictures are plain memory.
  if (HomeResFile(pic) >= 0)
    ReleaseResource(pic);
  else
    DisposeHandle(pic);
}

Rect* QDGetPictureBounds(PicHandle pic, Rect* frame) {
  *frame = Rect{0, 0, 0, 0};
  // The frame is in bytes 2 to 9, after the size word. A null or shorter picture yields the empty
  // rectangle set above.
  if (!pic || !*pic || GetHandleSize(pic) < 10) return frame;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(*pic);
  *frame = Rect{int16_t(bytes_get_u16be(b + 2)), int16_t(bytes_get_u16be(b + 4)),
                int16_t(bytes_get_u16be(b + 6)), int16_t(bytes_get_u16be(b + 8))};
  return frame;
}

namespace {

// State of one playing. Pen, text position and last rectangle are kept in the picture's own
// coordinates and mapped only when drawn, so relative opcodes do not pile up rounding errors from
// scaling.
struct player {
  bytes_reader in;
  bool v2 = true;
  bool transparent_images = false;  // the caller's pen mode was transparent
  Rect frame{};
  Rect dst{};
  // The caller's clip at the start, which bounds each clip the picture sets. DrawPicture owns and
  // disposes it.
  RgnHandle base_clip = nullptr;
  // Sum of the offsets given by opcode 0x000C, added to coordinates before they are scaled.
  Point origin{0, 0};
  Rect last_rect{};
  Point ov_size{0, 0};
  Point pen{0, 0};
  Point text_at{0, 0};

  player(const void* data, size_t size) : in(data, size) {}

  int16_t s16() { return int16_t(in.u16be()); }
  Rect rect() {
    Rect r;
    r.top = s16();
    r.left = s16();
    r.bottom = s16();
    r.right = s16();
    return r;
  }
  Point pt() {
    Point p;
    p.v = s16();
    p.h = s16();
    return p;
  }
  RGBColor rgb() {
    RGBColor c;
    c.red = in.u16be();
    c.green = in.u16be();
    c.blue = in.u16be();
    return c;
  }

  // Scales from the picture's frame to the destination. With a frame 0..100 and a destination
  // 50..250, h = 30 gives 50 + 30 * 200 / 100 = 110. Multiplying first keeps the precision of the
  // integer division. A frame of no width puts everything at dst.left.
  int map_h(int h) const {
    int fw = frame.right - frame.left;
    return fw ? dst.left + (h - frame.left) * (dst.right - dst.left) / fw : dst.left;
  }
  int map_v(int v) const {
    int fh = frame.bottom - frame.top;
    return fh ? dst.top + (v - frame.top) * (dst.bottom - dst.top) / fh : dst.top;
  }
  Point map(Point p) const { return Point{int16_t(map_v(p.v + origin.v)), int16_t(map_h(p.h + origin.h))}; }
  // Each edge is mapped on its own, so rectangles that share an edge in the picture still share it
  // after scaling.
  Rect map(Rect r) const {
    return Rect{int16_t(map_v(r.top + origin.v)), int16_t(map_h(r.left + origin.h)),
                int16_t(map_v(r.bottom + origin.v)), int16_t(map_h(r.right + origin.h))};
  }

  void clip_to(const Rect& r) {
    RgnHandle rgn = NewRgn();
    if (!rgn) return;
    Rect m = map(r);
    RectRgn(rgn, &m);
    // The intersection is with the starting clip, not the current one: a later clip opcode
    // replaces an earlier one and may widen it again, but never beyond what the caller allowed.
    SectRgn(rgn, base_clip, rgn);
    SetClip(rgn);
    DisposeRgn(rgn);
  }

  // A region's bounding box; its inner structure is not needed for playing.
  bool region_box(Rect* box) {
    // The size counts its own two bytes, so the end is measured from before it. 10 is the least, a
    // size and a box; any more is scan line data and is jumped over.
    size_t start = in.pos();
    uint16_t size = in.u16be();
    if (size < 10) return false;
    *box = rect();
    return in.seek(start + size);
  }

  void shape(uint16_t op, Rect r) {
    // Kept unmapped, so a later "same" opcode maps it with the origin in force at that time.
    last_rect = r;
    Rect m = map(r);
    // The low three bits choose the action and the next four the shape: 0x0041 gives kind 4 and
    // verb 1, a painted round rectangle. Verbs 5 to 7 draw nothing.
    int verb = op & 7;
    int kind = (op >> 4) & 0xF;  // 3 rect, 4 round rect, 5 oval
    CGrafPtr port = qd_current_port();
    switch (kind) {
      case 3:
        if (verb == 0) FrameRect(&m);
        else if (verb == 1) PaintRect(&m);
        else if (verb == 2) EraseRect(&m);
        else if (verb == 3) InvertRect(&m);
        else if (verb == 4) FillRect(&m, &port->fillPat);
        break;
      case 4:
        if (verb == 0) FrameRoundRect(&m, ov_size.h, ov_size.v);
        else if (verb == 1) PaintRoundRect(&m, ov_size.h, ov_size.v);
        else if (verb == 2) EraseRoundRect(&m, ov_size.h, ov_size.v);
        else if (verb == 3) InvertRoundRect(&m, ov_size.h, ov_size.v);
        else if (verb == 4) {
          // Filling is painting with the fill pattern as the pen. The mode is set to patCopy so
          // that the picture's pen mode has no effect, and the pen is put back for the opcodes
          // that follow.
          PenState ps;
          GetPenState(&ps);
          PenPat(&port->fillPat);
          PenMode(patCopy);
          PaintRoundRect(&m, ov_size.h, ov_size.v);
          SetPenState(&ps);
        }
        break;
      case 5:
        if (verb == 0) FrameOval(&m);
        else if (verb == 1) PaintOval(&m);
        else if (verb == 2) EraseOval(&m);
        else if (verb == 3) InvertOval(&m);
        else if (verb == 4) {
          PenState ps;
          GetPenState(&ps);
          PenPat(&port->fillPat);
          PenMode(patCopy);
          PaintOval(&m);
          SetPenState(&ps);
        }
        break;
    }
  }

  void line(Point a, Point b) {
    Point ma = map(a), mb = map(b);
    MoveTo(ma.h, ma.v);
    LineTo(mb.h, mb.v);
    // The unmapped end point is where opcodes 0x0021 and 0x0023 continue.
    pen = b;
  }

  void text(Point at, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    if (!in.bytes(bytes.data(), bytes.size())) return;
    // This is where the text starts, not where it ends: opcodes 0x0029 to 0x002B give offsets from
    // the start of the previous text.
    text_at = at;
    Point m = map(at);
    MoveTo(m.h, m.v);
    DrawText(bytes.data(), 0, int16_t(count));
  }

  bool skip_len16() { return in.skip(in.u16be()); }
  bool skip_len32() { return in.skip(in.u32be()); }

  bool bits(uint16_t op);
  OSErr play();
};

// Reads one image opcode, turns its pixels into 32-bit ones and draws them with CopyBits. 0x0090
// is unpacked, 0x0098 packed and 0x009A direct colour; the odd opcode after each adds a mask
// region. False means damaged or unsupported data, on which play stops.
bool player::bits(uint16_t op) {
  bool direct = op == 0x009A || op == 0x009B;
  bool packed = op == 0x0098 || op == 0x0099 || direct;
  bool has_rgn = op & 1;
  if (direct) in.skip(4);  // base address
  uint16_t rb_field = in.u16be();
  // Without bit 15 this is a plain 1-bit bitmap, and the pixel map fields and colour table are
  // absent.
  bool pixmap = direct || (rb_field & 0x8000);
  int row_bytes = rb_field & 0x7FFF;
  Rect bounds = rect();
  int pack_type = 0, pixel_size = 1, cmp_count = 1;
  std::vector<uint32_t> palette(256, 0);
  // Values the table does not set stay black, except 0, which is white.
  palette[0] = 0xFFFFFF;
  if (pixmap) {
    in.skip(2);  // pmVersion
    pack_type = in.u16be();
    in.skip(4 + 8 + 2);  // packSize, resolutions, pixelType
    pixel_size = in.u16be();
    cmp_count = in.u16be();
    in.skip(2 + 4 + 4 + 4);  // cmpSize, planeBytes, pmTable, reserved
    if (!direct) {
      in.skip(4);
      uint16_t flags = in.u16be();
      // The table stores its entry count less one, so 0xFFFF means no entries and 255 means 256.
      int count = int16_t(in.u16be()) + 1;
      if (count < 0 || count > 256) return false;
      for (int i = 0; i < count; ++i) {
        int value = in.u16be();
        RGBColor c = rgb();
        // With bit 15 of the flags set, an entry's position is its pixel value and the stored
        // value is ignored.
        int v = (flags & 0x8000) ? i : value;
        if (v >= 0 && v < 256) palette[size_t(v)] = qd_rgb8(c);
      }
    }
  }
  Rect src = rect(), dstr = rect();
  int16_t mode = s16();
  Rect mask_box{};
  if (has_rgn && !region_box(&mask_box)) return false;
  // The header reads above are tested together here, before any size from them is used for a
  // buffer.
  if (!in.ok()) return false;

  int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (w <= 0 || h <= 0) return in.ok();
  if (pixel_size != 1 && pixel_size != 2 && pixel_size != 4 && pixel_size != 8 && pixel_size != 16 &&
      pixel_size != 32)
    return false;
  // A 32-bit row may be declared with three bytes a pixel. Other depths need enough bits: 10
  // pixels of 4 bits take 40 bits, so at least 5 bytes. The index lookup below depends on this to
  // stay within the bytes read.
  if (pixel_size == 32 ? row_bytes < w * 3 : row_bytes * 8 < w * pixel_size) return false;
  // The limit of 64 MB is 4096 x 4096 pixels, and it is tested before the buffers are made.
  if (size_t(w) * size_t(h) * 4 > kMaxPictPixels) return false;

  // Decode into 32-bit pixels (A R G B).
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0);
  // Four component planes unpack to w * 4 bytes even when row_bytes is only w * 3, so the buffer
  // takes the larger of the two.
  std::vector<uint8_t> row(size_t(std::max(row_bytes, w * 4)) + 8);
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out.data() + size_t(y) * size_t(w) * 4;
    if (pixel_size == 32) {
      // Pack type 0 is the default packing, which for 32-bit pixels is by component.
      int pt = pack_type ? pack_type : 4;
      if (row_bytes < 8 || pt == 1) {
        // Unpacked pixels take four bytes each, so a row declared with three is refused here.
        if (row_bytes < w * 4 || !in.bytes(row.data(), size_t(row_bytes))) return false;
        for (int x = 0; x < w; ++x) std::memcpy(o + x * 4, row.data() + x * 4, 4);
      } else if (pt == 2) {
        // Here the pad byte of each pixel is left out of the data, and no packed count precedes
        // the row.
        if (!in.bytes(row.data(), size_t(w) * 3)) return false;
        for (int x = 0; x < w; ++x) {
          o[x * 4] = 0;
          std::memcpy(o + x * 4 + 1, row.data() + x * 3, 3);
        }
      } else {
        size_t n = row_bytes > 250 ? in.u16be() : in.u8();
        int planes = cmp_count == 4 ? 4 : 3;
        if (!unpackbits(in, n, row.data(), size_t(w) * size_t(planes), 1)) return false;
        // With four components the first plane is skipped. For w = 2, the red of pixel 0 is then
        // at row[2], green at row[4] and blue at row[6].
        int first = planes == 4 ? 1 : 0;
        for (int x = 0; x < w; ++x) {
          o[x * 4] = 0;
          o[x * 4 + 1] = row[size_t((first + 0) * w + x)];
          o[x * 4 + 2] = row[size_t((first + 1) * w + x)];
          o[x * 4 + 3] = row[size_t((first + 2) * w + x)];
        }
      }
    } else {
      // Rows of row_bytes bytes, packed or not.
      bool unpacked = !packed || row_bytes < 8 || (pixel_size == 16 && pack_type == 1);
      if (unpacked) {
        if (!in.bytes(row.data(), size_t(row_bytes))) return false;
      } else {
        size_t n = row_bytes > 250 ? in.u16be() : in.u8();
        // 16-bit rows are packed in whole pixels, so the unit count is half the row's bytes.
        int unit = pixel_size == 16 ? 2 : 1;
        if (!unpackbits(in, n, row.data(), size_t(row_bytes / unit), unit)) return false;
      }
      for (int x = 0; x < w; ++x) {
        uint32_t c;
        if (pixel_size == 16) {
          uint32_t v = bytes_get_u16be(row.data() + x * 2);
          uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          // The top bits of each 5-bit value are repeated below it, so 31 becomes 255 rather than
          // 248, and 16 becomes 132.
          c = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
        } else {
          int bit = x * pixel_size;
          // The leftmost pixel lies in the highest bits. With 4-bit pixels, x = 3 starts at bit
          // 12, so it is in byte 1 with a shift of 8 - 4 - 4 = 0, the low half.
          int idx = (row[size_t(bit >> 3)] >> (8 - pixel_size - (bit & 7))) & ((1 << pixel_size) - 1);
          c = pixmap ? palette[size_t(idx)] : (idx ? 0u : 0xFFFFFFu);
        }
        bytes_put_u32be(o + x * 4, c);
      }
    }
  }
  if (!in.ok()) return false;

  PixMap pm{};
  // The map borrows the decoded buffer, which has to live until CopyBits returns.
  pm.baseAddr = reinterpret_cast<Ptr>(out.data());
  pm.rowBytes = int16_t(0x8000 | (w * 4));
  // The bounds stay as stored, since src is given in the same coordinates.
  pm.bounds = bounds;
  pm.pixelSize = 32;
  pm.pixelType = 16;
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  pm.pixelFormat = qd_format_argb;
  CGrafPtr port = qd_current_port();
  Rect target = map(dstr);
  RgnHandle mask = nullptr;
  if (has_rgn) {
    mask = NewRgn();
    Rect mb = map(mask_box);
    RectRgn(mask, &mb);
  }
  // A picture drawn in transparent pen mode leaves out its background-coloured pixels.
  if (transparent_images && (mode == srcCopy || mode == ditherCopy)) mode = transparent;
  CopyBits(&pm, GetPortBitMapForCopyBits(port), &src, &target, mode, mask);
  DisposeRgn(mask);
  return true;
}

// Runs opcodes until the end opcode 0x00FF, the one way to get noErr. Data that ends earlier gives
// badPictErr, and what was drawn by then stays on the port.
OSErr player::play() {
  CGrafPtr port = qd_current_port();
  in.skip(10);
  // Version 1 starts with bytes 11 01 and has one-byte opcodes; version 2 starts with 00 11 02 FF
  // and has two-byte ones.
  uint8_t b0 = in.u8(), b1 = in.u8();
  if (b0 == 0x11 && b1 == 0x01) {
    v2 = false;
  } else if (b0 == 0x00 && b1 == 0x11 && in.u16be() == 0x02FF) {
    v2 = true;
  } else {
    return badPictErr;
  }
  // The count bounds the work a picture can ask for; running out of it is reported as a damaged
  // picture.
  for (int guard = 0; guard < 10000000; ++guard) {
    // Version 2 opcodes start at even offsets, so the pad byte after odd-length data is passed
    // over here. Version 1 has no padding.
    if (v2 && (in.pos() & 1)) in.skip(1);
    uint16_t op = v2 ? in.u16be() : in.u8();
    if (!in.ok()) return badPictErr;
    switch (op) {
      case 0x0000: break;
      case 0x0001: {
        Rect box;
        if (!region_box(&box)) return badPictErr;
        clip_to(box);
        break;
      }
      case 0x0002: { Pattern p; in.bytes(p.pat, 8); BackPat(&p); break; }
      case 0x0003: TextFont(s16()); break;
      case 0x0004: TextFace(int16_t(in.u8())); break;
      case 0x0005: TextMode(s16()); break;
      case 0x0006: in.skip(4); break;
      case 0x0007: { Point p = pt(); PenSize(p.h, p.v); break; }
      case 0x0008: PenMode(s16()); break;
      case 0x0009: { Pattern p; in.bytes(p.pat, 8); PenPat(&p); break; }
      case 0x000A: in.bytes(port->fillPat.pat, 8); break;
      case 0x000B: ov_size = pt(); break;
      case 0x000C: { int16_t dh = s16(), dv = s16(); origin.h = int16_t(origin.h + dh); origin.v = int16_t(origin.v + dv); break; }
      case 0x000D: {
        int16_t size = s16();
        if (size < 0 || size > kQdMaxTextSize) return badPictErr;
        TextSize(size);
        break;
      }
      case 0x000E: ForeColor(int32_t(in.u32be())); break;
      case 0x000F: BackColor(int32_t(in.u32be())); break;
      case 0x0010: in.skip(8); break;
      case 0x0011: in.skip(v2 ? 2 : 1); break;
      case 0x0015: case 0x0016: in.skip(2); break;
      case 0x0017: case 0x0018: case 0x0019: break;
      case 0x001A: { RGBColor c = rgb(); RGBForeColor(&c); break; }
      case 0x001B: { RGBColor c = rgb(); RGBBackColor(&c); break; }
      case 0x001C: case 0x001E: break;
      case 0x001D: { RGBColor c = rgb(); HiliteColor(&c); break; }
      case 0x001F: { RGBColor c = rgb(); OpColor(&c); break; }
      // Two declarators are read in order, so a comes first in the data. As arguments of one call,
      // the order of the two reads would not be fixed.
      case 0x0020: { Point a = pt(), b = pt(); line(a, b); break; }
      case 0x0021: { Point b = pt(); line(pen, b); break; }
      case 0x0022: {
        Point a = pt();
        // The offsets are signed bytes, horizontal first, although points are stored vertical
        // first.
        int8_t dh = int8_t(in.u8()), dv = int8_t(in.u8());
        line(a, Point{int16_t(a.v + dv), int16_t(a.h + dh)});
        break;
      }
      case 0x0023: {
        int8_t dh = int8_t(in.u8()), dv = int8_t(in.u8());
        line(pen, Point{int16_t(pen.v + dv), int16_t(pen.h + dh)});
        break;
      }
      case 0x0028: { Point at = pt(); text(at, in.u8()); break; }
      case 0x0029: { int dh = in.u8(); text(Point{text_at.v, int16_t(text_at.h + dh)}, in.u8()); break; }
      case 0x002A: { int dv = in.u8(); text(Point{int16_t(text_at.v + dv), text_at.h}, in.u8()); break; }
      case 0x002B: {
        int dh = in.u8(), dv = in.u8();
        text(Point{int16_t(text_at.v + dv), int16_t(text_at.h + dh)}, in.u8());
        break;
      }
      case 0x002C: {
        size_t len = in.u16be(), start = in.pos();
        int16_t id = s16();
        TextFont(id);
        // Only the font number is used; the name after it is jumped over by the length, which is
        // counted from after the length word.
        if (!in.seek(start + len)) return badPictErr;
        break;
      }
      case 0x0090: case 0x0091: case 0x0098: case 0x0099: case 0x009A: case 0x009B:
        if (!bits(op)) return badPictErr;
        break;
      case 0x00A0: in.skip(2); break;
      case 0x00A1: in.skip(2); skip_len16(); break;
      case 0x00FF: return in.ok() ? OSErr(noErr) : OSErr(badPictErr);
      case 0x0C00: in.skip(24); break;
      default:
        if (op >= 0x0030 && op <= 0x005F) {
          int low = op & 0x0F;
          // Opcode 0x0039 becomes 0x0031 and paints the last rectangle again; no rectangle follows
          // it in the data.
          if (low >= 8 && low <= 0x0C) shape(uint16_t(op - 8), last_rect);  // "same" shapes
          else if (low <= 4) shape(op, rect());
          else if (low <= 7) in.skip(8);
          // 0x0D..0x0F: reserved, no data
        } else if (op >= 0x0060 && op <= 0x006F) {
          // An arc has a rectangle and two angles, 12 bytes; its "same" form has just the angles.
          in.skip((op & 0x0F) < 8 ? 12 : 4);  // arcs are not drawn
        } else if ((op >= 0x0070 && op <= 0x0077) || (op >= 0x0080 && op <= 0x0087)) {
          skip_len16();  // polygons and regions are not drawn
        } else if ((op >= 0x0078 && op <= 0x007F) || (op >= 0x0088 && op <= 0x008F)) {
        } else if ((op >= 0x0024 && op <= 0x0027) || (op >= 0x002D && op <= 0x002F) ||
                   (op >= 0x0092 && op <= 0x0097) || (op >= 0x009C && op <= 0x009F) ||
                   (op >= 0x00A2 && op <= 0x00AF)) {
          skip_len16();
        } else if (op >= 0x00B0 && op <= 0x00CF) {
        } else if (op >= 0x00D0 && op <= 0x00FE) {
          skip_len32();
        } else if (op >= 0x0100 && op <= 0x7FFF) {
          // The high byte gives the number of data words: 0x0200 is followed by 4 bytes.
          in.skip(size_t(op >> 8) * 2);
        } else if (op >= 0x8000 && op <= 0x80FF) {
        } else if (op >= 0x8100) {
          skip_len32();
        } else {
          return badPictErr;  // 0x0012-0x0014 pixel patterns are not supported
        }
    }
    // One test after each opcode covers the reads made in the cases above, which therefore do not
    // check them singly.
    if (!in.ok()) return badPictErr;
  }
  return badPictErr;
}

}  // namespace

void DrawPicture(PicHandle pic, const Rect* dstRect) {
  if (!pic || !*pic || !dstRect) {
    qd_set_error(paramErr);
    return;
  }
  CGrafPtr port = qd_current_port();
  // The picture plays with the port's state saved and starting from the defaults.
  PenState pen;
  GetPenState(&pen);
  RGBColor fg = port->rgbFgColor, bg = port->rgbBkColor, op = port->rgbOpColor;
  int16_t tf = port->txFont, tface = port->txFace, tm = port->txMode, ts = port->txSize;
  Pattern bk = port->bkPat, fill = port->fillPat;
  RgnHandle clip = NewRgn();
  if (!clip) return;
  GetClip(clip);

  size_t size = size_t(GetHandleSize(pic));
  // The player reads its own copy, so changes to the handle's block during drawing cannot disturb
  // it.
  std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(*pic),
                            reinterpret_cast<const uint8_t*>(*pic) + size);
  player pl(data.data(), data.size());
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  pl.frame = frame;
  pl.dst = *dstRect;
  pl.base_clip = clip;
  pl.transparent_images = pen.pnMode == transparent;
  PenNormal();
  RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&black);
  RGBBackColor(&white);
  // 12 bytes are the size, the frame and the two version bytes that play reads first.
  OSErr err = size >= 12 ? pl.play() : OSErr(badPictErr);

  SetClip(clip);
  DisposeRgn(clip);
  SetPenState(&pen);
  RGBForeColor(&fg);
  RGBBackColor(&bg);
  OpColor(&op);
  // The text settings and patterns are written straight into the port's fields, the same ones they
  // were saved from.
  port->txFont = tf;
  port->txFace = tface;
  port->txMode = tm;
  port->txSize = ts;
  port->bkPat = bk;
  port->fillPat = fill;
  // Set last, so that nothing called while playing or restoring replaces the result.
  qd_set_error(err);
}

// ---------------------------------------------------------------------------
// Pictures from pixels

namespace {
// rgb must hold w * h colours row by row. The frame serves as source and destination alike, so the
// image fills the picture unscaled.
void single_image_picture(int w, int h, const std::vector<uint32_t>& rgb, std::vector<uint8_t>* pict) {
  Rect frame{0, 0, int16_t(h), int16_t(w)};
  pict->clear();
  picture_header(*pict, frame, 72 << 16, 72 << 16);
  encode_direct(*pict, w, h, rgb, frame, frame, srcCopy);
  picture_finish(*pict);
}
}  // namespace

bool qd_pict_from_pixmap(const PixMap* pm, std::vector<uint8_t>* pict) {
  qd_pixels px;
  if (!pm || !pict || !qd_pixels_from_pixmap(pm, &px)) return false;
  // The picture's frame starts at 0, 0 whatever the map's bounds are, and indexed or 16-bit pixels
  // are stored as 32-bit colour.
  single_image_picture(px.width(), px.height(), qd_read_rgb(px, px.bounds), pict);
  return true;
}

// The error text is optional, but the other outputs must be given. They are left untouched on
// failure.
bool qd_image_file_rgb(const std::string& path, int* width, int* height, std::vector<uint32_t>* rgb,
                       std::string* error) {
  QImage img(QString::fromStdString(path));
  if (img.isNull()) {
    if (error) *error = "cannot read the image file " + path;
    return false;
  }
  // This is also the largest square image that player::bits accepts, 4096 * 4096 * 4 bytes being
  // 64 MB.
  if (img.width() > 4096 || img.height() > 4096) {
    if (error) *error = "the image " + path + " is larger than 4096 x 4096 pixels";
    return false;
  }
  img = img.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  rgb->assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    // Rows are fetched one at a time because QImage may pad them. The mask removes the top byte,
    // which is not part of the colour.
    auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) (*rgb)[size_t(y) * size_t(w) + size_t(x)] = line[x] & 0xFFFFFF;
  }
  *width = w;
  *height = h;
  return true;
}

bool qd_pict_from_image_file(const std::string& path, std::vector<uint8_t>* pict,
                             std::string* error) {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  if (!qd_image_file_rgb(path, &w, &h, &rgb, error)) return false;
  single_image_picture(w, h, rgb, pict);
  return true;
}
