// Text measured on the port and its native context, and text rendered into a buffer.
#include "shell/util/text.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/quickdraw/qdsurface.h"
#include "processing/video/gworld.h"

int16_t text_width_cstr(const char* text) {
  if (!text) return 0;
  CGrafPtr port;
  GetPort(&port);
  if (!port) return 0;
  int n = int(std::strlen(text));
  if (qd_dc* dc = qd_port_dc(port)) return int16_t(qd_dc_text_extent(dc, text, n));
  return TextWidth(text, 0, int16_t(std::min(n, 32767)));
}

int16_t text_width_range(const char* text, int16_t start, int16_t count) {
  if (!text || count <= 0 || start < 0) return 0;
  CGrafPtr port;
  GetPort(&port);
  qd_dc* dc = port ? qd_port_dc(port) : nullptr;
  if (!dc) return 0;
  return int16_t(qd_dc_text_extent(dc, text + start, count));
}

namespace {

// Face names for the font choices of the rendering surface.
const char* font_family(int16_t choice) {
  switch (choice) {
    case 1: return "DejaVu Serif";
    case 2: return "DejaVu Sans Mono";
    default: return "DejaVu Sans";
  }
}

// Breaks text into lines no wider than `width` (surface extent): at the last blank
// before the character that overflows, inside a word that has no blank, and at line
// feeds and carriage returns; blanks that start a wrapped line are dropped.
std::vector<std::string> wrap_lines(qd_text_surface* s, const char* text, int width) {
  std::vector<std::string> lines;
  std::string line;
  bool wrapped = false;
  auto extent = [&](const std::string& t) { return qd_text_surface_extent(s, t.data(), int(t.size())); };
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c == 0 || c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
      wrapped = false;
      if (c == 0) break;
      continue;
    }
    if (wrapped && line.empty() && c == ' ') continue;
    wrapped = false;
    std::string candidate = line + c;
    if (extent(candidate) <= width || line.empty()) {
      line = candidate;
      continue;
    }
    size_t blank = line.rfind(' ');
    if (c == ' ') {
      lines.push_back(line);
      line.clear();
    } else if (blank != std::string::npos) {
      lines.push_back(line.substr(0, blank));
      line = line.substr(blank + 1) + c;
      size_t first = line.find_first_not_of(' ');
      line = first == std::string::npos ? std::string() : line.substr(first);
    } else {
      lines.push_back(line);
      line = std::string(1, c);
    }
    wrapped = line.empty();
  }
  return lines;
}

}  // namespace

int16_t text_render_gworld(GWorldPtr target, const char* text, const Rect* rect, int16_t margin,
                           int16_t justification, int16_t spare, int16_t font_choice) {
  if (!target || !text || !rect || rect->right <= 0 || rect->bottom <= 0) return -1;
  qd_text_surface* surface = qd_text_surface_new(rect->right, rect->bottom);
  if (!surface) return -1;
  Rect inner = *rect;
  InsetRect(&inner, int16_t(margin / 2), int16_t(margin / 2));
  int inner_width = inner.right - inner.left;

  // Line spacing from the 12-point interface font, widths and drawing in the face chosen.
  int ascent = 0, descent = 0, leading = 0;
  qd_text_surface_set_font(surface, "DejaVu Sans", 12, false);
  qd_text_surface_metrics(surface, &ascent, &descent, &leading);
  qd_text_surface_set_font(surface, font_family(font_choice), 14, false);

  int16_t result = 0;
  int baseline = inner.top + ascent + leading;
  for (const std::string& line : wrap_lines(surface, text, inner_width)) {
    if (baseline > inner.bottom) {
      result = -1;
      break;
    }
    int w = qd_text_surface_extent(surface, line.data(), int(line.size()));
    int x;
    bool draw = true;
    switch (justification) {
      case text_justify_left:
      case text_justify_left_alt: x = inner.left; break;
      case text_justify_center: x = inner.left + inner_width / 2 - w / 2 + margin / 2; break;
      case text_justify_right: x = inner.right - w; break;
      default: x = 0, draw = false;
    }
    if (draw) qd_text_surface_draw(surface, x, baseline, line.data(), int(line.size()));
    baseline += ascent + leading;
  }

  GWorldPtr rendered = nullptr;
  OSErr err = qd_text_surface_to_gworld(surface, &rendered);
  if (err == noErr) {
    int16_t copied = gworld_flip_swap(rendered, target);
    if (result == 0) result = copied;
    DisposeGWorld(rendered);
  } else if (result == 0) {
    result = err;
  }
  qd_text_surface_dispose(surface);
  return result;
}
