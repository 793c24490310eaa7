/*
 * Conversions into dec4 scale in double, drop what lies beyond the fourth decimal and saturate in
 * clamp_to_i32; the one to Fixed wraps instead. Text is split into whole part and fraction with
 * integers, so a written value reads back unchanged.
 */
#include "shell/util/dec4.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
SInt32 clamp_to_i32(double d) {
  // Only NaN differs from itself; it must be caught before the cast, which is undefined for it.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<SInt32>(d);
}
}  // namespace

SInt32 dec4_to_int(dec4 v) { return v / kDec4One; }

float dec4_to_float(dec4 v) { return static_cast<float>(double(v) * 0.0001); }

Fixed dec4_to_fixed(dec4 v) {
  // Sample rates above 32767 fill all 32 bits (the unsigned 16.16 form), so the
  // result wraps rather than saturates.
  float f = static_cast<float>(double(v) * 0.0001);
  // 48000 gives 3145728000, too large for a signed 32-bit value, so the product passes through 64
  // bits before it is cut to 32.
  return static_cast<Fixed>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(double(f) * 65536.0))));
}

dec4 float_to_dec4(float f) { return clamp_to_i32(std::trunc(double(f) * 10000.0)); }

dec4 int_to_dec4(SInt32 i) { return clamp_to_i32(double(i) * 10000.0); }

dec4 fixed_to_dec4(Fixed x) { return clamp_to_i32(std::trunc(double(x) / 65536.0 * 10000.0)); }

void dec4_to_text(dec4 v, char* out) {
  // Widened first, because the lowest 32-bit value has no positive counterpart.
  int64_t a = v;
  const char* sign = "";
  if (a < 0) {
    sign = "-";
    a = -a;
  }
  int64_t whole = a / kDec4One, r = a % kDec4One;
  if (r == 0) {
    std::snprintf(out, 16, "%s%lld", sign, (long long)whole);
    return;
  }
  int n = std::snprintf(out, 16, "%s%lld.%04lld", sign, (long long)whole, (long long)r);
  while (n > 0 && out[n - 1] == '0') out[--n] = 0;
}

dec4 text_to_dec4(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text) return 0;
  if (value == std::trunc(value)) return clamp_to_i32(value * 10000.0);

  // Digits by their place value, so that 29.97 is 299700 and not 299699.
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t whole = 0;
  int whole_digits = 0;
  // Twelve digits at most keep whole * 10000 well inside 64 bits.
  while (std::isdigit(static_cast<unsigned char>(*p)) && whole_digits < 12) {
    whole = whole * 10 + (*p++ - '0');
    ++whole_digits;
  }
  if (*p == '.') {
    ++p;
    int64_t frac = 0;
    int digits = 0;
    // A fifth digit is counted but not added, which sends longer fractions to the double
    // conversion at the end.
    while (std::isdigit(static_cast<unsigned char>(p[digits])) && digits <= 4) {
      if (digits < 4) frac = frac * 10 + (p[digits] - '0');
      ++digits;
    }
    // An exponent puts strtod's end beyond the digits, so "1.5e-1" is not taken here. "29.97" has
    // frac 97, padded to 9700, and gives 290000 + 9700.
    if (digits <= 4 && p + digits == end) {
      for (int i = digits; i < 4; ++i) frac *= 10;
      double d = double(whole * kDec4One + frac);
      return clamp_to_i32(negative ? -d : d);
    }
  }
  return clamp_to_i32(std::trunc(value * 10000.0));
}
