#include "shell/util/dlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void dlg_float2_text(float value, char* out) {
  long n = static_cast<long>(std::trunc((double(value) + 0.005) * 100.0));
  if (n % 100 == 0)
    std::snprintf(out, 256, "%ld", n / 100);
  else if (n % 10 == 0)
    std::snprintf(out, 256, "%.1f", double(n) * 0.01);
  else
    std::snprintf(out, 256, "%.2f", double(n) * 0.01);
}

void dlg_float5_text(float value, char* out) {
  long n = static_cast<long>(std::trunc(double(value) * 100000.0));
  const double v = double(n) * 0.00001;
  if (n % 100000 == 0)
    std::snprintf(out, 256, "%ld", static_cast<long>(std::trunc(double(value))));
  else if (n % 10000 == 0)
    std::snprintf(out, 256, "%.1f", v);
  else if (n % 1000 == 0)
    std::snprintf(out, 256, "%.2f", v);
  else if (n % 100 == 0)
    std::snprintf(out, 256, "%.3f", v);
  else if (n % 10 == 0)
    std::snprintf(out, 256, "%.4f", v);
  else
    std::snprintf(out, 256, "%.5f", v);
}

float dlg_text_float(const char* text) {
  if (!text) return 0;
  return static_cast<float>(std::strtod(text, nullptr));
}
