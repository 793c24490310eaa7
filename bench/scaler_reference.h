// Double-precision reference scalers and the measure of a scaled frame against
// them, shared by the scaler tests and the scaler benchmark. Output pixel i of n
// over a source of m lies at source position i * m / n + (m / n - 1) / 2 (pixel
// centres aligned), as in the program's own scalers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace scaler_ref {

// A picture as doubles: (y * w + x) * 3 + channel (red, green, blue).
struct image {
  int w = 0, h = 0;
  std::vector<double> px;
  double at(int x, int y, int c) const { return px[(size_t(y) * w + x) * 3 + c]; }
  double& at(int x, int y, int c) { return px[(size_t(y) * w + x) * 3 + c]; }
};

inline image blank(int w, int h) { return image{w, h, std::vector<double>(size_t(w) * h * 3)}; }

// Smooth waves of several directions and frequencies, whole values 0..255.
inline image test_picture(int w, int h) {
  image im = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      im.at(x, y, 0) = std::floor(127.5 + 100 * std::sin(x * 0.21 + y * 0.07));
      im.at(x, y, 1) = std::floor(127.5 + 90 * std::cos(x * 0.05 - y * 0.17));
      im.at(x, y, 2) = std::floor(127.5 + 110 * std::sin((x + 2 * y) * 0.11));
    }
  return im;
}

inline double centre(int i, int m, int n) {
  double r = double(m) / n;
  return i * r + (r - 1) / 2;
}

inline image bilinear(const image& s, int w, int h) {
  image o = blank(w, h);
  auto cx = [&](int v) { return std::clamp(v, 0, s.w - 1); };
  auto cy = [&](int v) { return std::clamp(v, 0, s.h - 1); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sx = centre(x, s.w, w), sy = centre(y, s.h, h);
      int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
      double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c)
        o.at(x, y, c) = (1 - fx) * (1 - fy) * s.at(cx(x0), cy(y0), c) +
                        fx * (1 - fy) * s.at(cx(x0 + 1), cy(y0), c) +
                        (1 - fx) * fy * s.at(cx(x0), cy(y0 + 1), c) +
                        fx * fy * s.at(cx(x0 + 1), cy(y0 + 1), c);
    }
  return o;
}

inline double lanczos2(double x) {
  if (std::fabs(x) >= 2) return 0;
  auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
  return sinc(x) * sinc(x / 2);
}

// One dimension of a Lanczos-2 filter widened by the reduction: taps outside the
// source dropped, the rest normalised.
inline std::vector<std::vector<std::pair<int, double>>> lanczos_taps(int m, int n) {
  double s = double(n) / m, reach = s < 1 ? 2 / s : 2;
  std::vector<std::vector<std::pair<int, double>>> taps(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double c = centre(i, m, n), sum = 0;
    for (int j = int(std::ceil(c - reach)); j <= int(std::floor(c + reach)); ++j) {
      if (j < 0 || j >= m) continue;
      double w = s < 1 ? lanczos2((c - j) * s) * s : lanczos2(c - j);
      taps[size_t(i)].push_back({j, w});
      sum += w;
    }
    for (auto& t : taps[size_t(i)]) t.second /= sum;
  }
  return taps;
}

inline image lanczos(const image& s, int w, int h) {
  auto th = lanczos_taps(s.w, w), tv = lanczos_taps(s.h, h);
  image mid = blank(s.w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < s.w; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (auto& t : tv[size_t(y)]) v += t.second * s.at(x, t.first, c);
        mid.at(x, y, c) = std::clamp(v, 0.0, 255.0);
      }
  image o = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (auto& t : th[size_t(x)]) v += t.second * mid.at(t.first, y, c);
        o.at(x, y, c) = std::clamp(v, 0.0, 255.0);
      }
  return o;
}

// Area average: each output pixel the mean of the source area it covers.
inline image box(const image& s, int w, int h) {
  image o = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double x0 = double(x) * s.w / w, x1 = double(x + 1) * s.w / w;
      double y0 = double(y) * s.h / h, y1 = double(y + 1) * s.h / h;
      for (int c = 0; c < 3; ++c) {
        double sum = 0, area = 0;
        for (int sy = int(y0); sy < int(std::ceil(y1)); ++sy)
          for (int sx = int(x0); sx < int(std::ceil(x1)); ++sx) {
            double a = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) *
                       (std::min<double>(sy + 1, y1) - std::max<double>(sy, y0));
            sum += a * s.at(sx, sy, c);
            area += a;
          }
        o.at(x, y, c) = sum / area;
      }
    }
  return o;
}

// Writes the picture as A, R, G, B bytes (alpha 0) at `row_bytes`.
inline void to_argb(const image& im, uint8_t* base, size_t row_bytes) {
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      uint8_t* q = base + size_t(y) * row_bytes + size_t(x) * 4;
      q[0] = 0;
      for (int c = 0; c < 3; ++c) q[1 + c] = uint8_t(im.at(x, y, c));
    }
}

// PSNR in dB of A, R, G, B bytes against the reference (99 when identical).
inline double psnr(const image& ref, const uint8_t* base, size_t row_bytes) {
  double se = 0;
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x)
      for (int c = 0; c < 3; ++c) {
        double d = base[size_t(y) * row_bytes + size_t(x) * 4 + 1 + size_t(c)] - ref.at(x, y, c);
        se += d * d;
      }
  double mse = se / (double(ref.w) * ref.h * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace scaler_ref
