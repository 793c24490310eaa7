#include "platform/quicktime/effects_own.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/parallel.h"

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The convolution filter's options for one 3x3 kernel on the three colour planes
// (alpha keeps the filter's identity kernel). The filter divides by the kernel's
// sum (by 1 when it sums to 0) whatever divisor it is given.
effect_option_texts convolution(const int (&k)[9], double bias) {
  std::string m;
  for (int w : k) m += (m.empty() ? "" : " ") + std::to_string(w);
  effect_option_texts out;
  for (const char* plane : {"0", "1", "2"}) {
    out.push_back({std::string(plane) + "m", m});
    out.push_back({std::string(plane) + "bias", number(bias)});
  }
  return out;
}

// Emboss: a relief lit from one side, flat areas mid-grey.
std::vector<option_desc> emboss_options() {
  option_desc dir = effect_option("direction", "Light From", 0, 3, 0);
  dir.type = option_desc::choice;
  dir.choices = {{"Top Left", 0}, {"Top", 1}, {"Top Right", 2}, {"Left", 3}};
  return {effect_option("strength", "Strength", 1, 16, 1), dir};
}

effect_option_texts emboss_filter(const std::vector<option_desc>& v) {
  static const int toward[4][2] = {{1, 1}, {0, 1}, {-1, 1}, {1, 0}};
  const int d = std::clamp(int(effect_value(v, "direction")), 0, 3);
  const int strength = int(effect_value(v, "strength"));
  int k[9];
  // Each tap weighs its offset along the light's direction: the weights sum to 0.
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) k[(y + 1) * 3 + x + 1] = strength * (x * toward[d][0] + y * toward[d][1]);
  return convolution(k, 128);
}

// General convolution: nine weights, the divisor of their sum and a bias. The
// filter cannot take a divisor of its own, so the program applies the kernel.
std::vector<option_desc> kernel_options() {
  std::vector<option_desc> out;
  for (int i = 1; i <= 9; ++i) {
    const std::string key = "w" + std::to_string(i);
    const std::string name = "Weight " + std::to_string((i - 1) / 3 + 1) + "," + std::to_string((i - 1) % 3 + 1);
    out.push_back(effect_option(key.c_str(), name.c_str(), -255, 255, i == 5 ? 1 : 0));
  }
  out.push_back(effect_option("divisor", "Divisor", 1, 65535, 1));
  out.push_back(effect_option("bias", "Bias", -255, 255, 0));
  return out;
}

void kernel_draw(const std::vector<option_desc>& v, double, const uint8_t* under, int32_t under_row, uint8_t* layer,
                 int32_t row, int w, int h) {
  int64_t k[9];
  for (int i = 0; i < 9; ++i) k[i] = int64_t(effect_value(v, ("w" + std::to_string(i + 1)).c_str()));
  const double divisor = std::max(1.0, effect_value(v, "divisor")), bias = effect_value(v, "bias");
  parallel_rows(h, w, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* rows[3];
      for (int dy = -1; dy <= 1; ++dy) rows[dy + 1] = under + size_t(std::clamp(y + dy, 0, h - 1)) * size_t(under_row);
      uint8_t* p = layer + size_t(y) * size_t(row);
      for (int x = 0; x < w; ++x, p += 4) {
        size_t cols[3];
        for (int dx = -1; dx <= 1; ++dx) cols[dx + 1] = size_t(std::clamp(x + dx, 0, w - 1)) * 4;
        p[0] = 255;
        for (int c = 1; c < 4; ++c) {
          int64_t sum = 0;
          for (int i = 0; i < 9; ++i) sum += k[i] * rows[i / 3][cols[i % 3] + size_t(c)];
          p[c] = uint8_t(std::clamp(std::lround(double(sum) / divisor + bias), 0L, 255L));
        }
      }
    }
  });
}

// Solarize: levels at or above the threshold are inverted.
std::vector<option_desc> solarize_options() { return {effect_option("threshold", "Threshold", 0, 255, 128)}; }

effect_option_texts solarize_filter(const std::vector<option_desc>& v) {
  const std::string curve = "if(lt(val," + std::to_string(int(effect_value(v, "threshold"))) + "),val,255-val)";
  return {{"r", curve}, {"g", curve}, {"b", curve}};
}

const effect_own emboss{emboss_options, emboss_filter, nullptr};
const effect_own kernel{kernel_options, nullptr, kernel_draw};
const effect_own solarize{solarize_options, solarize_filter, nullptr};

}  // namespace

const effect_own* effect_own_of(OSType type) {
  switch (type) {
    case FOUR_CC("embs"): return &emboss;
    case FOUR_CC("genk"): return &kernel;
    case FOUR_CC("solr"): return &solarize;
    case FOUR_CC("clou"): return &effect_clouds;
    case FOUR_CC("fire"): return &effect_fire;
    case FOUR_CC("ripl"): return &effect_ripple;
    default: return nullptr;
  }
}

option_desc effect_option(const char* key, const char* name, int64_t min, int64_t max, int64_t def, int decimals) {
  option_desc d;
  d.key = key;
  d.name = name;
  d.min = min;
  d.max = max;
  d.default_value = d.value = def;
  d.decimals = decimals;
  return d;
}

double effect_value(const std::vector<option_desc>& values, const char* key) {
  for (const option_desc& d : values)
    if (d.key == key) return d.decimals > 0 ? double(d.value) / std::pow(10.0, d.decimals) : double(d.value);
  return 0;
}
