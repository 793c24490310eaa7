// Converters between offscreen buffers and the bitmaps of other components, the
// accumulation buffer of averaged stills, and hue/saturation/lightness to a pixel.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "processing/video/gworld.h"
#include "settings/setting_record.h"

namespace {

// Moves pictures between offscreen buffers and the byte layouts other components use; a 32-bit
// pixel here is 0, red, green, blue. The converters clip their walk with size_of and find rows
// with row, and the bitmap ones reverse the row order. The accumulation calls share one
// gworld_accum and run in order: create, add, average, dispose. hsl_to_rgb stands apart and keeps
// no state.
constexpr uint8_t kFormatRealVideo = 2;

// The size a converter walks: the active rectangle of `sized`, cut to what each
// buffer it touches holds, so that no rectangle registered too large makes it
// write past a buffer.
struct walk_size {
  int width;
  int height;
};

walk_size size_of(GWorldPtr sized, GWorldPtr other = nullptr) {
  int w = std::max(0, int(gworld_get_width(sized)));
  int h = std::max(0, int(gworld_get_height(sized)));
  for (GWorldPtr b : {sized, other}) {
    if (!b) continue;
    const Rect& r = b->portRect;
    w = std::min(w, r.right - r.left);
    h = std::min(h, r.bottom - r.top);
  }
  return {std::max(w, 0), std::max(h, 0)};
}

uint8_t* row(const gworld_pixels& p, int y) { return p.base + size_t(y) * size_t(p.row_bytes); }

// A bottom-up bitmap of blue, green, red (and `step` - 3 further bytes) into a
// 32-bit buffer.
int16_t from_bgr(const uint8_t* bits, int32_t row_bytes, int step, GWorldPtr destination) {
  gworld_pixels d;
  if (!bits || !gworld_get_pixels(destination, &d)) return -1;
  walk_size sz = size_of(destination);
  for (int y = 0; y < sz.height; ++y) {
    // Bitmap row 0 is the picture's bottom: at a height of 4, output row 0 reads bitmap row 3.
    // `bits` must hold as many rows as the destination walks.
    const uint8_t* sp = bits + size_t(sz.height - 1 - y) * size_t(row_bytes);
    uint8_t* dp = row(d, y);
    for (int x = 0; x < sz.width; ++x, sp += step, dp += 4) {
      dp[0] = 0;
      dp[1] = sp[2];
      dp[2] = sp[1];
      dp[3] = sp[0];
    }
  }
  return 0;
}

}  // namespace

int16_t gworld_from_rm_frame(const uint8_t* frame, GWorldPtr destination) {
  if (!frame || !destination) return -1;
  gworld_pixels d;
  if (!gworld_get_pixels(destination, &d)) return -1;
  // Any other output format leaves the destination untouched and still counts as success.
  if (g_proc_setting.output_format() != kFormatRealVideo) return 0;
  // Rows are packed without padding: a width of 5 gives 15 bytes.
  return from_bgr(frame, int32_t(size_of(destination).width) * 3, 3, destination);
}

int16_t gworld_from_dib24(const uint8_t* bits, int32_t row_bytes, GWorldPtr destination) {
  return from_bgr(bits, row_bytes, 3, destination);
}

int16_t gworld_from_dib32(const uint8_t* bits, int32_t row_bytes, GWorldPtr destination) {
  return from_bgr(bits, row_bytes, 4, destination);
}

int16_t gworld_from_dib16(const uint8_t* bits, int32_t row_bytes, GWorldPtr destination) {
  gworld_pixels d;
  if (!bits || !gworld_get_pixels(destination, &d) || d.depth != 32) return -1;
  walk_size sz = size_of(destination);
  // Stretches 0..31 to 0..255 and truncates. The factor is slightly above 255 / 31, so 31 gives
  // 255 rather than 254, and 16 gives 131.
  auto expand = [](unsigned v) { return uint8_t(int(double(v) * 8.225806452)); };
  for (int y = 0; y < sz.height; ++y) {
    const uint8_t* sp = bits + size_t(sz.height - 1 - y) * size_t(row_bytes);
    uint8_t* dp = row(d, y);
    for (int x = 0; x < sz.width; ++x, sp += 2, dp += 4) {
      // Little-endian, five bits per channel, red highest: bytes 00 7C make 0x7C00, full red.
      unsigned w = unsigned(sp[0]) | (unsigned(sp[1]) << 8);
      dp[0] = 0;
      dp[1] = expand((w >> 10) & 31);
      dp[2] = expand((w >> 5) & 31);
      dp[3] = expand(w & 31);
    }
  }
  return 0;
}

// Turns the picture upside down and reverses each pixel's four bytes; a second run over the same
// area undoes the first.
int16_t gworld_flip_swap(GWorldPtr source, GWorldPtr destination) {
  gworld_pixels s, d;
  if (!source || !destination || !gworld_get_pixels(source, &s) ||
      !gworld_get_pixels(destination, &d) || s.depth != 32 || d.depth != 32)
    return -1;
  walk_size sz = size_of(source, destination);
  auto swap4 = [](const uint8_t* a, uint8_t* b) {
    uint8_t t[4] = {a[3], a[2], a[1], a[0]};
    std::memcpy(b, t, 4);
  };
  // A plain copy within one buffer would overwrite bottom rows before they are read.
  if (s.base == d.base) {
    // In place: rows are exchanged pairwise (the middle row of an odd height only
    // has its pixels reversed).
    for (int y = 0; y < (sz.height + 1) / 2; ++y) {
      uint8_t* top = row(d, y);
      uint8_t* bottom = row(d, sz.height - 1 - y);
      for (int x = 0; x < sz.width; ++x) {
        uint8_t a[4], b[4];
        std::memcpy(a, top + x * 4, 4);
        std::memcpy(b, bottom + x * 4, 4);
        swap4(b, top + x * 4);
        if (top != bottom) swap4(a, bottom + x * 4);
      }
    }
    return 0;
  }
  for (int y = 0; y < sz.height; ++y) {
    const uint8_t* sp = row(s, y);
    uint8_t* dp = row(d, sz.height - 1 - y);
    for (int x = 0; x < sz.width; ++x) swap4(sp + x * 4, dp + x * 4);
  }
  return 0;
}

int16_t gworld_to_dib32(GWorldPtr source, GWorldPtr destination) {
  gworld_pixels s, d;
  if (!gworld_get_pixels(source, &s) || !gworld_get_pixels(destination, &d)) return -1;
  walk_size sz = size_of(destination, source);
  for (int y = 0; y < sz.height; ++y) {
    // Counted from the height walked: a 6-row destination under a 10-row source gets source rows 5
    // to 0.
    const uint8_t* sp = row(s, sz.height - 1 - y);
    uint8_t* dp = row(d, y);
    for (int x = 0; x < sz.width; ++x, sp += 4, dp += 4) {
      dp[0] = sp[3];
      dp[1] = sp[2];
      dp[2] = sp[1];
      dp[3] = 0;
    }
  }
  return 0;
}

int16_t gworld_to_dib16(GWorldPtr source, GWorldPtr destination) {
  gworld_pixels s, d;
  if (!gworld_get_pixels(source, &s) || !gworld_get_pixels(destination, &d) || s.depth != 16 ||
      d.depth != 16)
    return -1;
  walk_size sz = size_of(destination, source);
  for (int y = 0; y < sz.height; ++y) {
    const uint8_t* sp = row(s, sz.height - 1 - y);
    uint8_t* dp = row(d, y);
    for (int x = 0; x < sz.width; ++x, sp += 2, dp += 2) {
      // Only the byte order changes: 7C 00 becomes 00 7C.
      dp[0] = sp[1];
      dp[1] = sp[0];
    }
  }
  return 0;
}

int16_t gworld_to_packed24(GWorldPtr source, uint8_t* destination) {
  gworld_pixels s;
  if (!destination || !gworld_get_pixels(source, &s)) return -1;
  walk_size sz = size_of(source);
  bool bgr = g_proc_setting.output_format() == kFormatRealVideo;
  // Runs on from row to row without padding, so the caller's memory must hold width x height x 3
  // bytes.
  uint8_t* dp = destination;
  for (int y = sz.height - 1; y >= 0; --y) {
    const uint8_t* sp = row(s, y);
    for (int x = 0; x < sz.width; ++x, sp += 4, dp += 3) {
      dp[0] = bgr ? sp[3] : sp[1];
      dp[1] = sp[2];
      dp[2] = bgr ? sp[1] : sp[3];
    }
  }
  return 0;
}

// Packs the rows top-down, one byte per pixel; 0 becomes 255.
int16_t gworld_to_inverted_gray8(GWorldPtr source, uint8_t* destination) {
  gworld_pixels s;
  if (!destination || !gworld_get_pixels(source, &s) || s.depth != 8) return -1;
  walk_size sz = size_of(source);
  uint8_t* dp = destination;
  for (int y = 0; y < sz.height; ++y) {
    const uint8_t* sp = row(s, y);
    for (int x = 0; x < sz.width; ++x) *dp++ = uint8_t(255 - sp[x]);
  }
  return 0;
}

// `count` is where the divisor starts; gworld_accum_add raises it by one per frame, so fresh sums
// need 0 for a true average. Sums the record already holds are not freed.
int16_t gworld_accum_create(gworld_accum* record, int32_t width, int32_t height, int32_t count) {
  if (!record || width < 0 || height < 0) return -1;
  record->sums = nullptr;
  record->width = width;
  record->height = height;
  record->count = count;
  size_t n = size_t(width) * size_t(height) * 3;
  // At least one element is requested, since calloc may answer null for a size of 0 and that would
  // read as a failure.
  record->sums = static_cast<uint16_t*>(std::calloc(std::max<size_t>(n, 1), sizeof(uint16_t)));
  return record->sums ? 0 : -1;
}

namespace {
// The frame's pixels and the part of its active area the sums cover: rows and
// columns beyond the record's size have no sums and are left out.
bool accum_walk(gworld_accum* record, GWorldPtr frame, gworld_pixels* p, walk_size* sz) {
  if (!record || !record->sums || !frame || !gworld_get_pixels(frame, p) || p->depth != 32)
    return false;
  *sz = size_of(frame);
  sz->width = std::min(sz->width, int(record->width));
  sz->height = std::min(sz->height, int(record->height));
  return true;
}
}  // namespace

int16_t gworld_accum_add(gworld_accum* record, GWorldPtr frame) {
  gworld_pixels p;
  walk_size sz;
  if (!accum_walk(record, frame, &p, &sz)) return -1;
  for (int y = 0; y < sz.height; ++y) {
    const uint8_t* sp = row(p, y);
    // Rows of sums lie record->width pixels apart even when a narrower frame is walked.
    uint16_t* sum = record->sums + size_t(y) * size_t(record->width) * 3;
    for (int x = 0; x < sz.width; ++x, sp += 4, sum += 3) {
      // Sixteen bits hold 257 frames of 255 (65535); one more such frame wraps the sum.
      sum[0] = uint16_t(sum[0] + sp[1]);
      sum[1] = uint16_t(sum[1] + sp[2]);
      sum[2] = uint16_t(sum[2] + sp[3]);
    }
  }
  ++record->count;
  return 0;
}

// Writes the sums divided by the count over the frame, rounded down: 500 over 3 gives 166. Sums
// and count stay, so more frames can be added afterwards.
int16_t gworld_accum_average(gworld_accum* record, GWorldPtr frame) {
  gworld_pixels p;
  walk_size sz;
  if (!accum_walk(record, frame, &p, &sz) || record->count <= 0) return -1;
  for (int y = 0; y < sz.height; ++y) {
    uint8_t* dp = row(p, y);
    const uint16_t* sum = record->sums + size_t(y) * size_t(record->width) * 3;
    for (int x = 0; x < sz.width; ++x, dp += 4, sum += 3) {
      dp[0] = 0;
      dp[1] = uint8_t(sum[0] / record->count);
      dp[2] = uint8_t(sum[1] / record->count);
      dp[3] = uint8_t(sum[2] / record->count);
    }
  }
  return 0;
}

int16_t gworld_accum_dispose(gworld_accum* record) {
  if (!record || !record->sums) return -1;
  std::free(record->sums);
  // Makes a second dispose, or a later add or average, answer -1 instead of touching freed memory.
  record->sums = nullptr;
  return 0;
}

// Hue is a fraction of a full turn; the result is 0x00RRGGBB. `v` is the largest channel, `m` the
// smallest, and the third moves between them with `f`. For h 0.25, s 1, l 0.5: v 1, m 0, sextant
// 1, f 0.5, so red is 0.5 and green 1, giving 0x7FFF00.
uint32_t hsl_to_rgb(float h, float s, float l) {
  float v = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  // Black leaves here, before the division by v.
  if (v <= 0.0f) return 0;
  float m = 2.0f * l - v;
  int sextant = int(6.0f * h);
  float f = 6.0f * h - float(sextant);
  float ratio = (v - m) / v;
  float vsf = v * ratio * f;
  float mid1 = m + vsf, mid2 = v - vsf;
  float r, g, b;
  switch (sextant) {
    case 0:
    // A hue of exactly 1 has f at 0 and matches hue 0.
    case 6: r = v, g = mid1, b = m; break;
    case 1: r = mid2, g = v, b = m; break;
    case 2: r = m, g = v, b = mid1; break;
    case 3: r = m, g = mid2, b = v; break;
    case 4: r = mid1, g = m, b = v; break;
    case 5: r = v, g = m, b = mid2; break;
    default: return 0;
  }
  auto channel = [](float c) { return uint32_t(int32_t(255.0f * c)) & 0xFF; };
  return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}
