/*
 * Formats durations, sizes, codes and statuses as text, and parses, compares and trims text. The
 * routines keep no changing state and write into the caller's buffer, whose size only str_copy_cut
 * is told. The two timecode routines share the same rule of 30 frames per second, and
 * str_add_comma builds on str_strip_comma.
 */
#include "shell/util/str.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/companion/winapi.h"

// At 60 ticks per second an hour is 216000 and a minute 3600. For 223500 the hour leaves 7500, two
// minutes leave 300, and the result is 1h2m5s.
void str_format_ticks(SInt32 ticks, char* out) {
  long t = ticks;
  int n = 0;
  out[0] = 0;
  bool hours = false;
  if (t >= 216000) {
    n += std::snprintf(out + n, 256 - n, "%ldh", t / 216000);
    t %= 216000;
    hours = true;
  }
  // Once hours are shown, minutes follow even when they are 0: 216300 ticks give 1h0m5s.
  if (hours || t >= 3600) {
    n += std::snprintf(out + n, 256 - n, "%ldm", t / 3600);
    t %= 3600;
  }
  std::snprintf(out + n, 256 - n, "%lds", t / 60);
}

void str_format_data_size(float value, char* out, UInt8 mode, UInt8 unit_style, SInt32 base) {
  const bool decimal = base == 1000;
  const char* letters = decimal ? "kmg" : "KMG";
  const double unit = decimal ? 1000.0 : 1024.0;
  const double mega = unit * unit;
  const double giga = mega * unit;
  double v = value;
  const char* unit_text;
  if (mode == 2) {
    // Converted before the unit is chosen, so 200 bytes become 1600 bits and show as "1.6 kb" with
    // base 1000 and unit style 1.
    v *= 8;
    unit_text = unit_style == 0 ? "bits" : unit_style == 1 ? "b" : "";
  } else {
    unit_text = unit_style == 0 ? "Bytes" : unit_style == 1 ? "B" : "";
  }
  // Without a unit text the multiplier letter is dropped as well: 1536 with base 1024 shows as
  // just 1.5.
  const bool bare = unit_text[0] == 0;
  if (v < unit) {
    long whole = static_cast<long>(v);
    if (bare)
      std::snprintf(out, 256, "%ld", whole);
    else
      std::snprintf(out, 256, "%ld %s", whole, unit_text);
    return;
  }
  double scaled;
  char letter;
  if (v < mega) {
    scaled = v / unit;
    letter = letters[0];
  } else if (v < giga) {
    scaled = v / mega;
    letter = letters[1];
  } else {
    scaled = v / giga;
    letter = letters[2];
  }
  if (bare)
    std::snprintf(out, 256, "%.1f", scaled);
  else
    std::snprintf(out, 256, "%.1f %c%s", scaled, letter, unit_text);
}

// The code's bytes as they lie in memory on the platforms the program was made for:
// lowest byte first.
void str_from_ostype(UInt32 code, char* out) {
  bytes_put_u32le(out, code);
  out[4] = 0;
}

void str_to_ostype(const char* text, UInt32* code) {
  // Short texts keep these blanks: "ab" gives 'a', 'b' and two blanks, with 'a' in the lowest byte
  // of the code.
  char b[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && text && text[i]; ++i) b[i] = text[i];
  *code = bytes_get_u32le(b);
}

void str_version(UInt32 version, char* out) {
  std::snprintf(out, 256, "%d.%d", int(version >> 16), int(version & 0xFFFF));
}

void str_time_now(char* out) { WINAPI_GetTime(out); }
void str_date_now(char* out) { WINAPI_GetDate(out); }

void str_strip_comma(char* s) {
  size_t n = std::strlen(s);
  if (n >= 2 && s[n - 2] == ',' && s[n - 1] == ' ') s[n - 2] = 0;
}

void str_add_comma(char* s) {
  if (!s[0]) return;
  // Stripping first keeps repeated calls from piling up separators. The buffer needs room for two
  // more characters.
  str_strip_comma(s);
  std::strcat(s, ", ");
}

void str_copy_cut(char* out, size_t size, const char* s) {
  if (!out || size == 0) return;
  size_t n = s ? std::min(std::strlen(s), size - 1) : 0;
  if (n) std::memcpy(out, s, n);
  out[n] = 0;
}

size_t str_utf8_sequence(const unsigned char* s) {
  unsigned char c = s[0];
  // Lead bytes C0 and C1 could only start overlong forms, and those from F5 up lie beyond
  // Unicode's range, so they give 0, as do ASCII and stray continuation bytes.
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (c >= 0xF5) n = 0;
  // A terminating zero is no continuation byte, so a character cut off by the end of the text
  // stops the loop there.
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return n;
}

namespace {
bool is_alnum_ascii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

// Every byte that is not an ASCII letter or digit, those of multi-byte characters
// included, becomes '_': the names end up in file names and links of the
// alternates, which stay plain ASCII.
void str_sanitize_name(char* s) {
  for (auto* p = reinterpret_cast<unsigned char*>(s); *p; ++p)
    if (!is_alnum_ascii(*p)) *p = '_';
}

void str_format_timecode(SInt32 time, SInt32 scale, char* out) {
  if (!out) return;
  if (scale <= 0) {
    std::strcpy(out, "00:00:00:00");
    return;
  }
  int64_t t = time;
  // 64 bits are needed because 3600 * scale exceeds 32 bits once scale passes 596523.
  int64_t hour = 3600LL * scale, minute = 60LL * scale;
  long hours = long(t / hour);
  t %= hour;
  long minutes = long(t / minute);
  t %= minute;
  long seconds = long(t / scale);
  t %= scale;
  // Only the part below one second is left here. Time 1500 at scale 600 is 2 seconds and 300
  // units, and 300 * 30 / 600 gives frame 15.
  long frames = long(t * 30 / scale);
  char text[64];
  std::snprintf(text, sizeof text, "%2ld:%2ld:%2ld:%2ld", hours, minutes, seconds, frames);
  for (char* c = text; *c; ++c)
    if (*c == ' ') *c = '0';
  size_t n = std::strlen(text);
  if (n > 11) n = 11;  // the caller's buffer holds 12 bytes
  std::memcpy(out, text, n);
  out[n] = 0;
}

SInt16 str_parse_timecode(const char* text, SInt32* time, SInt32 scale) {
  if (!text || !time) return -1;
  long f[4] = {0, 0, 0, 0};
  int n = std::sscanf(text, "%ld:%ld:%ld:%ld", &f[0], &f[1], &f[2], &f[3]);
  if (n < 1) {
    *time = 0;
    return -1;
  }
  // Fields are taken from the right: the last one read is frames.
  long hours = 0, minutes = 0, seconds = 0, frames = f[n - 1];
  // For "5:12" n is 2, so f[1] is 12 frames and f[0] is 5 seconds; at scale 600 that makes 240 +
  // 3000 = 3240.
  if (n >= 2) seconds = f[n - 2];
  if (n >= 3) minutes = f[n - 3];
  if (n >= 4) hours = f[n - 4];
  int64_t t = int64_t(frames) * scale / 30 + (int64_t(hours) * 3600 + minutes * 60 + seconds) * scale;
  *time = static_cast<SInt32>(t);
  return 0;
}

SInt16 str_compare_text(const void* text1, const void* text2, SInt16 length1, SInt16 length2) {
  size_t a = length1 > 0 ? size_t(length1) : 0, b = length2 > 0 ? size_t(length2) : 0;
  // Only the length both texts have is compared; a tie there is settled by length, with negative
  // lengths counting as 0.
  int c = std::memcmp(text1, text2, a < b ? a : b);
  if (c == 0) c = a < b ? -1 : a > b ? 1 : 0;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void str_media_kind_name(char* out, SInt16 kind) {
  static const char* const kNames[] = {"(Unknown)", "(Movie)", "(Sound)", "(Audio)", "(Picture)"};
  // A kind outside the table leaves `out` as it was.
  if (kind >= 0 && kind <= 4) std::strcpy(out, kNames[kind]);
}

void str_batch_status_name(char* out, SInt16 status, SInt16* colour) {
  struct row {
    SInt16 status;
    const char* text;
    SInt16 colour;
  };
  static const row kRows[] = {
      {0, "No Setting", 205},  {1, "Ready...", 33},      {2, "Compressing", 341},
      {3, "Analyzed", 341},    {4, "Setting Error", 205}, {5, "Flattening", 341},
      {11, "Suspended", 205},  {12, "Unflattened", 205}, {13, "Done", 341},
      {14, "Error", 205},      {15, "Flattened", 341},
  };
  // These defaults stand for a status without a row, such as 6.
  const char* text = "Unknown";
  SInt16 c = 205;
  for (const row& r : kRows)
    if (r.status == status) {
      text = r.text;
      c = r.colour;
    }
  std::strcpy(out, text);
  if (colour) *colour = c;
}
