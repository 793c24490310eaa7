// The generators: pictures the program draws per frame from the effect's time
// alone, so that a frame at a given time and with given parameters is always the
// same, whatever frames came before it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/parallel.h"
#include "platform/quicktime/effects_own.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Value noise: a hashed lattice value in [0, 1) at each whole point.
double lattice(int64_t x, int64_t y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return h / 4294967296.0;
}

double noise(double x, double y, uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int64_t ix = int64_t(fx), iy = int64_t(fy);
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal noise: octaves of halving weight and doubling frequency, in [0, 1).
double fractal(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += weight * noise(x, y, seed + uint32_t(o) * 101u);
    total += weight;
    weight *= 0.5;
    x *= 2;
    y *= 2;
  }
  return total > 0 ? sum / total : 0;
}

uint8_t byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// ---- clouds: soft fractal noise between two colours, drifting sideways ----

std::vector<option_desc> clouds_options() {
  return {effect_option("scale", "Cloud Size", 4, 1024, 96),
          effect_option("detail", "Detail", 1, 8, 5),
          effect_option("drift", "Drift (pixels)", 0, 4000, 200),
          effect_option("seed", "Seed", 0, 65535, 1),
          effect_option("red1", "Sky Red", 0, 255, 40),
          effect_option("green1", "Sky Green", 0, 255, 90),
          effect_option("blue1", "Sky Blue", 0, 255, 200),
          effect_option("red2", "Cloud Red", 0, 255, 255),
          effect_option("green2", "Cloud Green", 0, 255, 255),
          effect_option("blue2", "Cloud Blue", 0, 255, 255)};
}

void clouds_draw(const std::vector<option_desc>& v, double percent, const uint8_t*, int32_t, uint8_t* layer,
                 int32_t row, int w, int h) {
  const double scale = std::max(1.0, effect_value(v, "scale"));
  const int octaves = int(effect_value(v, "detail"));
  const uint32_t seed = uint32_t(effect_value(v, "seed"));
  const double shift = effect_value(v, "drift") * percent / 100.0;
  const double c1[3] = {effect_value(v, "red1"), effect_value(v, "green1"), effect_value(v, "blue1")};
  const double c2[3] = {effect_value(v, "red2"), effect_value(v, "green2"), effect_value(v, "blue2")};
  parallel_rows(h, w, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = layer + size_t(y) * size_t(row);
      for (int x = 0; x < w; ++x, p += 4) {
        // Stretched about the middle, so that sky and cloud both show.
        double n = fractal((x - shift) / scale, (y + shift * 0.25) / scale, octaves, seed);
        n = std::clamp((n - 0.5) * 1.8 + 0.5, 0.0, 1.0);
        p[0] = 255;
        for (int c = 0; c < 3; ++c) p[c + 1] = byte(c1[c] + (c2[c] - c1[c]) * n);
      }
    }
  });
}

// ---- fire: flames rising from the bottom edge, clear above them ----

std::vector<option_desc> fire_options() {
  return {effect_option("height", "Flame Height (%)", 5, 100, 40),
          effect_option("scale", "Flame Size", 4, 512, 24),
          effect_option("speed", "Rise (pixels)", 0, 4000, 240),
          effect_option("seed", "Seed", 0, 65535, 1)};
}

void fire_draw(const std::vector<option_desc>& v, double percent, const uint8_t*, int32_t, uint8_t* layer,
               int32_t row, int w, int h) {
  const double tall = std::max(1.0, effect_value(v, "height") * h / 100.0);
  const double scale = std::max(1.0, effect_value(v, "scale"));
  const double rise = effect_value(v, "speed") * percent / 100.0;
  const uint32_t seed = uint32_t(effect_value(v, "seed"));
  parallel_rows(h, w, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const double from_bottom = (h - 1 - y) / tall;  // 0 at the edge, 1 at the flames' top
      uint8_t* p = layer + size_t(y) * size_t(row);
      for (int x = 0; x < w; ++x, p += 4) {
        double heat = 0;
        if (from_bottom < 1.5) {
          // The pattern moves up as time goes on: the same texture is met lower down.
          const double n = fractal(x / scale, (y + rise) / (scale * 1.5), 4, seed);
          heat = std::clamp((1.0 - from_bottom) * (0.2 + 1.1 * n) + (n - 0.5) * 0.8, 0.0, 1.0);
        }
        // Black through red and yellow to white; the coolest parts let the picture through.
        p[0] = byte(heat * 2.2 * 255);
        p[1] = byte(heat * 3 * 255);
        p[2] = byte((heat * 3 - 1) * 255);
        p[3] = byte((heat * 3 - 2) * 255);
      }
    }
  });
}

// ---- ripple: rings of waves spreading from a point, displacing the picture ----

std::vector<option_desc> ripple_options() {
  return {effect_option("x", "Center X (%)", 0, 100, 50),
          effect_option("y", "Center Y (%)", 0, 100, 50),
          effect_option("amplitude", "Wave Height (pixels)", 0, 100, 6),
          effect_option("wavelength", "Wave Length (pixels)", 2, 512, 24),
          effect_option("spread", "Spread (% of the diagonal)", 0, 400, 100)};
}

void ripple_draw(const std::vector<option_desc>& v, double percent, const uint8_t* under, int32_t under_row,
                 uint8_t* layer, int32_t row, int w, int h) {
  const double cx = effect_value(v, "x") * (w - 1) / 100.0, cy = effect_value(v, "y") * (h - 1) / 100.0;
  const double amplitude = effect_value(v, "amplitude");
  const double wavelength = std::max(2.0, effect_value(v, "wavelength"));
  const double front = effect_value(v, "spread") / 100.0 * std::hypot(w, h) * percent / 100.0;
  // Older rings, nearer the middle, have calmed down.
  const double calm = 3 * wavelength;
  auto at = [&](int x, int y) { return under + size_t(std::clamp(y, 0, h - 1)) * size_t(under_row) + size_t(std::clamp(x, 0, w - 1)) * 4; };
  parallel_rows(h, w, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = layer + size_t(y) * size_t(row);
      for (int x = 0; x < w; ++x, p += 4) {
        const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
        double sx = x, sy = y;
        if (d < front && d > 0) {
          const double behind = front - d;
          const double shift = amplitude * std::exp(-behind / calm) * std::sin(2 * kPi * behind / wavelength);
          sx += dx / d * shift;
          sy += dy / d * shift;
        }
        // Bilinear, so that slow waves move smoothly.
        const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
        const double fx = sx - x0, fy = sy - y0;
        const uint8_t *a = at(x0, y0), *b = at(x0 + 1, y0), *c = at(x0, y0 + 1), *e = at(x0 + 1, y0 + 1);
        p[0] = 255;
        for (int k = 1; k < 4; ++k) {
          const double top = a[k] + (b[k] - a[k]) * fx, bottom = c[k] + (e[k] - c[k]) * fx;
          p[k] = byte(top + (bottom - top) * fy);
        }
      }
    }
  });
}

}  // namespace

const effect_own effect_clouds{clouds_options, nullptr, clouds_draw};
const effect_own effect_fire{fire_options, nullptr, fire_draw};
const effect_own effect_ripple{ripple_options, nullptr, ripple_draw};
